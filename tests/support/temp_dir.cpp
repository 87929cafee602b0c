/*
 * Implements the scoped test helpers: a temporary folder made by mkdtemp and removed recursively
 * on destruction, and an environment variable set for a scope and then restored or unset.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace tandri::testing {

TempDir::TempDir() {
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern's own buffer holds the new
  // folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "tandri-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing; anything that cannot be removed is
  // simply left behind.
  std::error_code ec;
  // Make read-only leftovers removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adds owner read, write and execute to each entry, so remove_all can enter and delete folders
    // a test made read-only.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // The old value is copied into a string before setenv runs, since the pointer getenv returned
  // may not stay valid.
  if (const char* old = std::getenv(name_.c_str())) {
    had_value_ = true;
    old_value_ = old;
  }
  if (value) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace tandri::testing
