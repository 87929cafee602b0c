#pragma once

#include <string>

#include "platform/result.h"

namespace tandri::docker {

// The unix socket of the local Docker Engine: DOCKER_HOST when it names a unix socket
// ("unix:///path"); otherwise the first of /var/run/docker.sock, the user's runtime folder's
// docker.sock and podman/podman.sock that exists; /var/run/docker.sock when none does.
// DOCKER_HOST of another kind (tcp://, ssh://) is not ours to serve and is passed over.
// Error: "Socket not found: {}" when DOCKER_HOST is "unix://" with no path.
Result<std::string, std::string> find_engine_socket();

}  // namespace tandri::docker
