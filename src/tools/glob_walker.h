#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tandri {

// What the walker knows about a found path's type (links followed). Unknown means the walker
// did not need to look; ask the file system when it matters.
enum class FileKind { Directory, RegularFile, Other, Unknown };

struct GlobMatch {
  const std::string& path;
  FileKind kind;
};

// A compiled glob pattern with its own directory walker.
//
// Matching is case-sensitive; "*", "?" and "[...]" (with "!" to negate and "a-z" ranges)
// match within one path component, and wildcards match names that begin with a dot too.
// A component "**" matches any number of folders. Matches come folder by folder, each
// folder's entries in ascending byte order of their names, a folder's contents right after
// the folder; folders that cannot be read are skipped, and "**" walks a folder's contents
// once per search, however many links lead there (cycles included). Below ".", paths are
// given without a "./" prefix.
class GlobPattern {
 public:
  // Compiles `base` + "/" + `pattern`, or `pattern` alone when there is no base. The base is
  // a folder named literally: wildcard characters in it match only themselves.
  // Error: "Pattern syntax error near position {}: {}".
  static Result<GlobPattern, std::string> compile(std::optional<std::string_view> base,
                                                  std::string_view pattern);

  // Calls `visit` for every match in walk order until it returns false.
  void walk(const std::function<bool(const GlobMatch&)>& visit) const;

  struct Token;
  struct Component;

  GlobPattern(GlobPattern&&) noexcept;
  GlobPattern& operator=(GlobPattern&&) noexcept;
  ~GlobPattern();

 private:
  GlobPattern() = default;

  bool absolute_ = false;
  bool require_dir_ = false;  // the pattern ended with "/"
  std::vector<Component> components_;
};

}  // namespace tandri
