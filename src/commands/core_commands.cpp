/*
 * Names the operating system chosen at compile time: windows, macos, or linux otherwise.
 */
#include "commands/core_commands.h"

namespace tandri {

Answer handle_get_platform(const CommandCall&) {
#if defined(_WIN32)
  return resolve("windows");
#elif defined(__APPLE__)
  return resolve("macos");
#else
  return resolve("linux");
#endif
}

}  // namespace tandri
