#pragma once

#include <string>

namespace tandri {

// A random (version 4) UUID in its 36-character lower-case text form.
std::string new_uuid_v4();

}  // namespace tandri
