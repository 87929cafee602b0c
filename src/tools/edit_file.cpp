/*
 * Implements the edit_file tool. It checks the path, old_string and new_string parameters, reads
 * the file and requires valid UTF-8. It then counts the occurrences of old_string and replaces
 * either the single one or all of them, writing the result back through write_file_atomically.
 * Several matches without replace_all are an error, so a single replacement never has to pick
 * among equal matches.
 */
#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "tools/builtin_tools.h"
#include "tools/file_io.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {
namespace {

// Non-overlapping occurrences, left to right.
std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  // The search resumes after the whole match, so "aa" in "aaaa" counts 2, not 3. The needle must
  // be non-empty, because an empty one would be found at the same place forever; execute_edit_file
  // handles that case before calling.
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

std::string replace_occurrences(std::string_view text, std::string_view needle,
                                std::string_view replacement, bool all) {
  std::string out;
  std::size_t from = 0;
  // The search restarts at from, past each replacement, so inserted text is never searched again.
  // "a-b-a" with "a" replaced by "x" gives "x-b-x" when all is true and "x-b-a" when it is false.
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, from)) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + needle.size();
    if (!all) break;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

ToolDefinition edit_file_definition() {
  return {"edit_file",
          "Make targeted edits to a file by replacing specific text. The old_string must match "
          "exactly (including whitespace and indentation). Use this for small, precise changes.",
          object_schema(
              {
                  {"path", "string", "The path to the file to edit"},
                  {"old_string", "string",
                   "The exact text to find and replace (must be unique in the file)"},
                  {"new_string", "string", "The text to replace it with"},
                  {"replace_all", "boolean",
                   "If true, replace all occurrences. Default is false (replace first only)"},
              },
              {"path", "old_string", "new_string"})};
}

ToolResult execute_edit_file(const json& input, const ProjectPath& project_path) {
  const std::string* path = text_param(input, "path");
  if (path == nullptr) return Err(std::string("Missing 'path' parameter"));
  const std::string* old_string = text_param(input, "old_string");
  if (old_string == nullptr) return Err(std::string("Missing 'old_string' parameter"));
  const std::string* new_string = text_param(input, "new_string");
  if (new_string == nullptr) return Err(std::string("Missing 'new_string' parameter"));
  // An absent replace_all means false.
  const bool replace_all = flag_param(input, "replace_all").value_or(false);

  auto resolved = resolve_tool_path(*path, project_path);
  if (!resolved) return Err(std::move(resolved.error()));

  struct stat info {};
  // Any failure of file_status is reported as "File not found".
  if (!file_status(*resolved, info)) return Err("File not found: " + *path);

  auto content = read_file_bytes(*resolved);
  if (!content) return Err("Failed to read file: " + content.error());
  // A file that is not valid UTF-8 is refused and left untouched.
  if (!is_valid_utf8(*content)) {
    return Err(std::string("Failed to read file: stream did not contain valid UTF-8"));
  }

  std::size_t count;
  std::string updated;
  if (old_string->empty()) {
    // An empty old_string would match between every two characters of a non-empty file.
    if (!content->empty()) {
      return Err(fmt::format(
          "The old_string is empty, but {} is not. Provide the exact text to replace, or use "
          "write_file to rewrite the whole file.",
          *path));
    }
    // Only an empty file reaches this point: new_string becomes its whole content, reported as one
    // replacement.
    count = 1;
    updated = *new_string;
  } else {
    count = count_occurrences(*content, *old_string);
    if (count == 0) {
      return Err(fmt::format(
          "Could not find the specified text in {}. Make sure the old_string matches exactly, "
          "including whitespace.",
          *path));
    }
    // Several matches without replace_all are refused, so this step never chooses among them.
    if (count > 1 && !replace_all) {
      return Err(fmt::format(
          "Found {} occurrences of the text. Use replace_all: true to replace all, or provide "
          "more context to make the match unique.",
          count));
    }
    updated = replace_occurrences(*content, *old_string, *new_string, replace_all);
  }

  if (auto written = write_file_atomically(*resolved, updated); !written) {
    return Err("Failed to write file: " + written.error());
  }
  // Reports 1 unless replace_all is set; with replace_all the reported figure is the real count.
  return fmt::format("Successfully replaced {} occurrence(s) in {}", replace_all ? count : 1,
                     path_text(*resolved));
}

}  // namespace tandri
