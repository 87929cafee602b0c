#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "tools/builtin_tools.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {
namespace {

constexpr std::string_view kFolderMark = "\U0001F4C1 ";
constexpr std::string_view kFileMark = "\U0001F4C4 ";

struct Entry {
  std::string name;  // as text
  std::string raw_name;
  bool is_folder;  // a folder itself; a link to one is not
  std::uint64_t size;
};

// An entry as a listing shows it: one line, or none for an entry the listing leaves out.
using LineOf = std::function<std::string(const Entry&)>;

struct ListError {
  enum Kind { kFolder, kEntry, kTooLarge } kind;
  std::string text;  // the OS error text
};

// The entries of a folder that `line_of` shows, without following links, folders first.
// `listed` is the size of the listing the lines go to so far: reading stops once they would
// take it past kMaxToolAnswerBytes, so a folder of millions of entries is never held whole.
// Error: kTooLarge once past that limit, else the OS error text, tagged with whether the
// folder itself or an entry failed.
Result<std::vector<Entry>, ListError> read_folder(const std::filesystem::path& folder,
                                                  bool skip_bad_entries, std::size_t listed,
                                                  const LineOf& line_of) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Err(ListError{ListError::kFolder, os_error_text(errno)});
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return Err(ListError{ListError::kFolder, os_error_text(error)});
  }
  std::vector<Entry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0 && !skip_bad_entries)
        return Err(ListError{ListError::kEntry, os_error_text(errno)});
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (skip_bad_entries) continue;
      return Err(ListError{ListError::kEntry, os_error_text(errno)});
    }
    Entry item{decode_utf8_lossy(name), std::string(name), S_ISDIR(info.st_mode),
               static_cast<std::uint64_t>(info.st_size)};
    const std::size_t line_size = line_of(item).size();
    if (line_size == 0) continue;
    listed += (listed > 0 ? 1 : 0) + line_size;  // as add_line puts a break between lines
    if (listed > kMaxToolAnswerBytes) return Err(ListError{ListError::kTooLarge, {}});
    entries.push_back(std::move(item));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return a.name < b.name;
  });
  return entries;
}

std::string size_text(std::uint64_t size) {
  constexpr double kKilo = 1024.0, kMega = 1048576.0, kGiga = 1073741824.0;
  if (size < 1024) return fmt::format("{} B", size);
  const auto value = static_cast<double>(size);
  if (size < 1048576) return fmt::format("{:.1f} KB", value / kKilo);
  if (size < 1073741824) return fmt::format("{:.1f} MB", value / kMega);
  return fmt::format("{:.1f} GB", value / kGiga);
}

bool left_out_of_tree(const std::string& name) {
  return name.starts_with('.') || name == "node_modules" || name == "__pycache__" ||
         name == "target";
}

std::string flat_line(const Entry& entry) {
  return entry.is_folder ? fmt::format("{}{}/", kFolderMark, entry.name)
                         : fmt::format("{}{} ({})", kFileMark, entry.name, size_text(entry.size));
}

std::string tree_line(const Entry& entry, std::string_view indent) {
  if (left_out_of_tree(entry.name)) return {};
  return fmt::format("{}{}{}{}", indent, entry.is_folder ? kFolderMark : kFileMark, entry.name,
                     entry.is_folder ? "/" : "");
}

// Appends `line` to the listing `out`, one line after another.
void add_line(std::string& out, std::string_view line) {
  if (!out.empty()) out += '\n';
  out += line;
}

// Appends the tree below `folder` to `out`, each folder's content right after its own line.
// False once the listing has passed kMaxToolAnswerBytes: it is refused, so reading stops.
bool list_dir_recursive(const std::filesystem::path& folder, std::uint64_t depth,
                        std::uint64_t max_depth, std::string& out) {
  if (max_depth < depth) return true;
  const std::string indent(2 * depth, ' ');
  auto entries = read_folder(folder, true, out.size(),
                             [&](const Entry& entry) { return tree_line(entry, indent); });
  if (!entries) return entries.error().kind != ListError::kTooLarge;
  for (const auto& entry : *entries) {
    add_line(out, tree_line(entry, indent));
    if (out.size() > kMaxToolAnswerBytes) return false;
    if (entry.is_folder &&
        !list_dir_recursive(folder / entry.raw_name, depth + 1, max_depth, out)) {
      return false;
    }
  }
  return true;
}

}  // namespace

ToolDefinition list_dir_definition() {
  return {"list_dir",
          "List the contents of a directory. Shows files and subdirectories with their types "
          "and sizes.",
          object_schema(
              {
                  {"path", "string", "The directory path to list (defaults to project root)"},
                  {"recursive", "boolean", "If true, list contents recursively (default: false)"},
                  {"max_depth", "integer", "Maximum depth for recursive listing (default: 3)"},
              },
              {})};
}

ToolResult execute_list_dir(const json& input, const ProjectPath& project_path) {
  const std::string* path_param = text_param(input, "path");
  const std::string path = path_param ? *path_param : project_path.value_or(".");
  const bool recursive = flag_param(input, "recursive").value_or(false);
  const std::uint64_t max_depth = count_param(input, "max_depth").value_or(3);

  auto resolved = resolve_tool_path(path, project_path);
  if (!resolved) return Err(std::move(resolved.error()));
  struct stat info {};
  if (!file_status(*resolved, info)) return Err("Directory not found: " + path);
  if (!S_ISDIR(info.st_mode)) return Err("Path is not a directory: " + path);

  std::string out;
  if (recursive) {
    if (!list_dir_recursive(*resolved, 0, max_depth, out)) {
      return Err(fmt::format(
          "Directory listing too large to return at once: the tree exceeds {} MiB. Use a "
          "smaller max_depth (the number of folder levels to list) or a narrower path.",
          kMaxToolAnswerBytes >> 20));
    }
  } else {
    auto entries = read_folder(*resolved, false, 0, flat_line);
    if (!entries) {
      const auto& error = entries.error();
      if (error.kind == ListError::kTooLarge) {
        return Err(fmt::format(
            "Directory listing too large to return at once: the folder's entries exceed {} "
            "MiB. Use glob with a pattern and a limit (the number of paths to return) to list "
            "part of it.",
            kMaxToolAnswerBytes >> 20));
      }
      return Err((error.kind == ListError::kEntry ? "Failed to read entry: "
                                                  : "Failed to read directory: ") +
                 error.text);
    }
    for (const auto& entry : *entries) add_line(out, flat_line(entry));
  }
  if (out.empty()) return std::string("Directory is empty");
  return out;
}

}  // namespace tandri
