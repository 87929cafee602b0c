#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "platform/runtime.h"
#include "tools/builtin_tools.h"
#include "tools/glob_walker.h"
#include "tools/grep_search.h"
#include "tools/read_buffer.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {
namespace {

// Files go to the searching threads in batches, to keep the hand-over cheap; the first
// batches are small so that searching starts at once.
constexpr std::size_t kFirstBatchFiles = 4;
constexpr std::size_t kBatchFiles = 16;
// Batches searched ahead of the one whose hits are being added; bounds what waits in memory.
constexpr std::uint64_t kReadAheadBatches = 64;

FileHits search_file(const std::string& path, const LineSearcher& searcher, ReadBuffer& buffer,
                     std::uint64_t context, std::uint64_t limit, const ProjectPath& project_path) {
  auto text = buffer.read_file(path);
  if (!text) return {};
  return searcher.search(*text, path, project_path, context, limit);
}

// The growing result of one grep call.
class GrepResult {
 public:
  explicit GrepResult(std::uint64_t limit) : limit_(limit) {}

  bool full() const { return elements_ >= limit_; }

  void add(FileHits&& hits) {
    matches_ += hits.matches;
    for (std::size_t i = 0; i < hits.groups.size() && !full(); ++i) {
      if (!text_.empty()) text_ += '\n';
      text_ += hits.groups[i];
      elements_ += hits.group_sizes[i];
    }
  }

  std::string finish(const std::string& pattern) && {
    if (elements_ == 0) return "No matches found for pattern: " + pattern;
    if (matches_ > limit_) {
      fmt::format_to(std::back_inserter(text_), "\n\n[Showing {} of {} matches]", limit_, matches_);
    }
    return std::move(text_);
  }

 private:
  std::uint64_t limit_;
  std::uint64_t elements_ = 0;
  std::uint64_t matches_ = 0;
  std::string text_;
};

// Searches the files of a folder walk on a few threads while handing their hits over in
// walk order. One thread walks, the others read and search ahead; the caller adds the hits
// and stops everything as soon as the result is full.
class FolderSearch {
 public:
  FolderSearch(const GlobPattern& pattern, const LineSearcher& searcher, std::uint64_t context,
               std::uint64_t limit, const ProjectPath& project_path)
      : pattern_(pattern), context_(context), limit_(limit), project_path_(project_path) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    for (unsigned i = 0; i < threads; ++i) searchers_.push_back(searcher.clone());
    walker_ = std::thread([this] { walk(); });
    for (unsigned i = 0; i < threads; ++i) {
      workers_.emplace_back([this, i] { work(searchers_[i]); });
    }
  }

  ~FolderSearch() {
    stop();
    walker_.join();
    for (auto& worker : workers_) worker.join();
  }

  void run(GrepResult& result) {
    for (std::uint64_t next = 0; !result.full(); ++next) {
      std::vector<FileHits> batch;
      {
        std::unique_lock lock(mutex_);
        awaited_ = next;
        result_ready_.wait(lock,
                           [&] { return done_.count(next) > 0 || (walked_ && next >= batches_); });
        auto found = done_.find(next);
        if (found == done_.end()) break;
        batch = std::move(found->second);
        done_.erase(found);
        consumed_ = next + 1;
        if (workers_waiting_ > 0) room_.notify_all();
      }
      for (auto& hits : batch) {
        if (result.full()) break;
        result.add(std::move(hits));
      }
    }
    stop();
  }

 private:
  struct Batch {
    std::uint64_t sequence;
    std::vector<std::string> paths;
  };

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    room_.notify_all();
    result_ready_.notify_all();
    jobs_.close();
  }

  void walk() {
    std::uint64_t sequence = 0;
    std::vector<std::string> paths;
    auto send = [&] {
      if (paths.empty()) return true;
      const bool sent = jobs_.send(Batch{sequence++, std::move(paths)});
      paths.clear();
      return sent;
    };
    pattern_.walk([&](const GlobMatch& match) {
      FileKind kind = match.kind;
      if (kind == FileKind::Unknown) {
        struct stat info {};
        kind = ::stat(match.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                   ? FileKind::RegularFile
                   : FileKind::Other;
      }
      if (kind != FileKind::RegularFile) return true;
      paths.push_back(match.path);
      return paths.size() < (sequence < 4 ? kFirstBatchFiles : kBatchFiles) || send();
    });
    send();
    {
      std::lock_guard lock(mutex_);
      walked_ = true;
      batches_ = sequence;
    }
    result_ready_.notify_all();
    jobs_.close();
  }

  void work(const LineSearcher& searcher) {
    ReadBuffer buffer;
    while (auto batch = jobs_.receive()) {
      {
        std::unique_lock lock(mutex_);
        ++workers_waiting_;
        room_.wait(lock,
                   [&] { return stopped_ || batch->sequence < consumed_ + kReadAheadBatches; });
        --workers_waiting_;
        if (stopped_) return;
      }
      std::vector<FileHits> hits;
      hits.reserve(batch->paths.size());
      for (const auto& path : batch->paths) {
        hits.push_back(search_file(path, searcher, buffer, context_, limit_, project_path_));
      }
      std::lock_guard lock(mutex_);
      done_.emplace(batch->sequence, std::move(hits));
      if (batch->sequence == awaited_) result_ready_.notify_one();
    }
  }

  const GlobPattern& pattern_;
  const std::uint64_t context_;
  const std::uint64_t limit_;
  const ProjectPath& project_path_;

  Channel<Batch> jobs_{64};
  std::mutex mutex_;
  std::condition_variable result_ready_;  // the caller waits for the batch it needs
  std::condition_variable room_;          // searching threads wait to stay within read-ahead
  std::map<std::uint64_t, std::vector<FileHits>> done_;
  std::uint64_t awaited_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t batches_ = 0;
  int workers_waiting_ = 0;
  bool walked_ = false;
  bool stopped_ = false;

  std::vector<LineSearcher> searchers_;
  std::thread walker_;
  std::vector<std::thread> workers_;
};

}  // namespace

ToolDefinition grep_definition() {
  return {
      "grep",
      "Search for a pattern in files. Returns matching lines with file paths and line "
      "numbers. Supports regex patterns.",
      object_schema(
          {
              {"pattern", "string", "The regex pattern to search for"},
              {"path", "string", "File or directory to search in"},
              {"glob", "string", "File pattern to filter (e.g., '*.rs', '*.ts')"},
              {"case_insensitive", "boolean", "Ignore case when matching (default: false)"},
              {"context", "integer", "Number of context lines before and after match (default: 0)"},
              {"limit", "integer", "Maximum number of matches to return (default: 50)"},
          },
          {"pattern"})};
}

ToolResult execute_grep(const json& input, const ProjectPath& project_path) {
  const std::string* pattern = text_param(input, "pattern");
  if (pattern == nullptr) return Err(std::string("Missing 'pattern' parameter"));
  const std::string* path_param = text_param(input, "path");
  const std::string path = path_param ? *path_param : project_path.value_or(".");
  const std::string* glob_param = text_param(input, "glob");
  const std::string glob = glob_param ? *glob_param : "**/*";
  const bool case_insensitive = flag_param(input, "case_insensitive").value_or(false);
  const std::uint64_t context = count_param(input, "context").value_or(0);
  const std::uint64_t limit = count_param(input, "limit").value_or(50);

  auto searcher = LineSearcher::compile(*pattern, case_insensitive);
  if (!searcher) return Err("Invalid regex pattern: " + searcher.error());

  GrepResult result(limit);
  struct stat info {};
  const bool exists = file_status(path, info);
  if (exists && S_ISREG(info.st_mode)) {
    ReadBuffer buffer;
    result.add(search_file(path, *searcher, buffer, context, limit, project_path));
  } else if (exists && S_ISDIR(info.st_mode)) {
    auto files = GlobPattern::compile(path, glob);
    if (!files) return Err("Invalid glob pattern: " + files.error());
    // No name holds NUL: such a glob matches no file.
    if (!result.full() && !holds_nul(glob)) {
      FolderSearch search(*files, *searcher, context, limit, project_path);
      search.run(result);
    }
  } else {
    return Err("Path not found: " + path);
  }
  return std::move(result).finish(*pattern);
}

}  // namespace tandri
