/*
 * Implements the glob tool. It compiles the pattern against a base folder (the path parameter,
 * else the project root, else "."), then walks the matches. Up to limit display paths are kept one
 * per line, and the rest are only counted so the footer can give the total. If the kept text grows
 * past kMaxToolAnswerBytes, the walk stops and the call fails.
 */
#include <fmt/format.h>

#include "tools/builtin_tools.h"
#include "tools/glob_walker.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {

ToolDefinition glob_definition() {
  return {
      "glob",
      "Find files matching a glob pattern. Returns a list of matching file paths. Use "
      "patterns like '**/*.rs' for recursive search or 'src/*.ts' for specific directories.",
      object_schema(
          {
              {"pattern", "string", "The glob pattern to match (e.g., '**/*.rs', 'src/**/*.ts')"},
              {"path", "string",
               "Base directory to search in (optional, defaults to project root)"},
              {"limit", "integer", "Maximum number of results to return (default: 100)"},
          },
          {"pattern"})};
}

ToolResult execute_glob(const json& input, const ProjectPath& project_path) {
  const std::string* pattern = text_param(input, "pattern");
  if (pattern == nullptr) return Err(std::string("Missing 'pattern' parameter"));
  const std::string* path = text_param(input, "path");
  // The base is used only when the pattern does not stand on its own.
  const std::string base = path ? *path : project_path.value_or(".");
  const std::uint64_t limit = count_param(input, "limit").value_or(100);

  // A pattern that starts at "." or "/" stands on its own.
  const bool stands_alone = !pattern->empty() && ((*pattern)[0] == '.' || (*pattern)[0] == '/');
  auto compiled = GlobPattern::compile(
      stands_alone ? std::nullopt : std::optional<std::string_view>(base), *pattern);
  // The compile runs before the NUL test, so a malformed pattern holding NUL still reports as
  // invalid.
  if (!compiled) return Err("Invalid glob pattern: " + compiled.error());
  // No name holds NUL: such a pattern matches nothing.
  if (holds_nul(*pattern) || (!stands_alone && holds_nul(base))) {
    return "No files found matching pattern: " + *pattern;
  }

  std::uint64_t matches = 0;
  std::string out;
  bool too_large = false;
  // Returning false from the callback stops the walk.
  compiled->walk([&](const GlobMatch& match) {
    // Matches past the limit are still counted but not appended, which is why the walk goes on
    // after the limit is reached.
    if (matches < limit) {
      if (matches > 0) out += '\n';
      out += display_path(match.path, project_path);
      // The answer is refused anyway: counting the rest of the matches would be wasted.
      if (out.size() > kMaxToolAnswerBytes) too_large = true;
    }
    ++matches;
    return !too_large;
  });

  if (too_large) {
    return Err(fmt::format(
        "Glob result too large to return at once: the matching paths exceed {} MiB. Use a "
        "smaller limit (the number of paths to return) or a narrower pattern.",
        kMaxToolAnswerBytes >> 20));
  }
  // A limit of 0 reports no files even when matches exist.
  if (matches == 0 || limit == 0) return "No files found matching pattern: " + *pattern;
  // For example, 250 matches with a limit of 100 give 100 lines and then "[Showing 100 of 250
  // matches]".
  if (matches > limit)
    fmt::format_to(std::back_inserter(out), "\n\n[Showing {} of {} matches]", limit, matches);
  return out;
}

}  // namespace tandri
