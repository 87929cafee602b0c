#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tandri {

// The whole content of a file. Error: the OS error text.
Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Replaces a file's content, or creates the file. An existing file must be writable itself:
// else the error is the one opening it for writing gives. A regular file (or a new one) is
// written to a temporary file in the same folder and renamed over the target, so a failed
// write leaves the old content whole; the target's permission bits and owner carry over.
// Where the owner cannot (a file of another user's that we may write), or the folder takes
// no new names, the file is written in place. A symbolic link keeps pointing where it did:
// its target file is replaced. Files with several hard links and non-regular files
// (devices, FIFOs) are written in place so every name keeps seeing the new content.
// Error: the OS error text.
Status<std::string> write_file_atomically(const std::filesystem::path& path,
                                          std::string_view content);

}  // namespace tandri
