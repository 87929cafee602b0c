#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "tools/builtin_tools.h"
#include "tools/file_io.h"
#include "tools/text_lines.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {

ToolDefinition read_file_definition() {
  return {"read_file",
          "Read the contents of a file at the specified path. Use this to understand existing "
          "code before making changes.",
          object_schema(
              {
                  {"path", "string",
                   "The path to the file to read (relative to project root or absolute)"},
                  {"offset", "integer", "Line number to start reading from (1-indexed, optional)"},
                  {"limit", "integer", "Maximum number of lines to read (optional)"},
              },
              {"path"})};
}

ToolResult execute_read_file(const json& input, const ProjectPath& project_path) {
  const std::string* path = text_param(input, "path");
  if (path == nullptr) return Err(std::string("Missing 'path' parameter"));
  const std::uint64_t offset = count_param(input, "offset").value_or(0);
  const std::optional<std::uint64_t> limit = count_param(input, "limit");
  const std::uint64_t start = offset > 0 ? offset - 1 : 0;

  auto expanded = expand_home_path(*path);
  if (!expanded) return Err(std::move(expanded.error()));
  auto resolved = resolve_tool_path(*expanded, project_path);
  if (!resolved) return Err(std::move(resolved.error()));

  struct stat info {};
  if (!file_status(*resolved, info)) return Err("File not found: " + *path);
  if (!S_ISREG(info.st_mode)) return Err("Path is not a file: " + *path);

  auto content = read_file_bytes(*resolved);
  if (!content) return Err("Failed to read file: " + content.error());
  if (!is_valid_utf8(*content)) {
    return Err(std::string("Failed to read file: stream did not contain valid UTF-8"));
  }

  const auto lines = split_lines(*content);
  const std::uint64_t total = lines.size();
  if (start >= total) return std::string();
  std::uint64_t end = total;
  if (limit && *limit < total - start) end = start + *limit;

  std::string out;
  for (std::uint64_t i = start; i < end; ++i) {
    if (i > start) out += '\n';
    fmt::format_to(std::back_inserter(out), "{:>6}\t{}", i + 1, lines[i]);
  }
  return out;
}

}  // namespace tandri
