#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "tools/builtin_tools.h"
#include "tools/file_io.h"
#include "tools/text_lines.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {

ToolDefinition write_file_definition() {
  return {"write_file",
          "Write content to a file. Creates the file if it doesn't exist, or overwrites if it "
          "does. Use for creating new files or complete rewrites.",
          object_schema(
              {
                  {"path", "string", "The path to the file to write"},
                  {"content", "string", "The content to write to the file"},
              },
              {"path", "content"})};
}

ToolResult execute_write_file(const json& input, const ProjectPath& project_path) {
  const std::string* path = text_param(input, "path");
  if (path == nullptr) return Err(std::string("Missing 'path' parameter"));
  const std::string* content = text_param(input, "content");
  if (content == nullptr) return Err(std::string("Missing 'content' parameter"));

  auto resolved = resolve_tool_path(*path, project_path);
  if (!resolved) return Err(std::move(resolved.error()));

  const auto parent = resolved->parent_path();
  struct stat info {};
  if (!parent.empty() && !file_status(parent, info)) {
    if (holds_nul(parent.native())) {
      return Err("Failed to create directories: " + std::string(kNulInPathText));
    }
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return Err("Failed to create directories: " + ec.message());
  }

  if (auto written = write_file_atomically(*resolved, *content); !written) {
    return Err("Failed to write file: " + written.error());
  }
  return fmt::format("Successfully wrote {} lines to {}", count_lines(*content),
                     path_text(*resolved));
}

}  // namespace tandri
