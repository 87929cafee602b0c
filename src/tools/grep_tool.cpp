#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
// How far the searching threads may run ahead of the batch whose hits are being added, so
// that a search whose result fills early wastes little work.
constexpr std::uint64_t kReadAheadBatches = 64;
// What the hits searched ahead may hold before searching ahead pauses.
constexpr std::size_t kReadAheadBytes = std::size_t{32} << 20;

// Threads that search at once: a folder's files, or the stretches of a large file.
unsigned search_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// The hits of a file of a folder. One with a line too long to test is skipped, as a file
// that is not text is.
FileHits search_file(const std::string& path, const LineSearcher& searcher, ReadBuffer& buffer,
                     std::uint64_t context, AnswerRoom room, const ProjectPath& project_path,
                     const std::atomic<bool>* stop = nullptr) {
  TextFileReader file(buffer, path);
  FileHits hits = searcher.search(file, path, project_path, context, room, stop);
  if (hits.long_line) return {};
  return hits;
}

// Whether a path the walk found is a regular file (links followed).
bool is_regular_file(const GlobMatch& match) {
  if (match.kind != FileKind::Unknown) return match.kind == FileKind::RegularFile;
  struct stat info {};
  return ::stat(match.path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A file searched alone cannot be skipped silently for a line too long to test: the answer
// would claim there is no match in it.
Err<std::string> long_line_error(const std::string& path, std::uint64_t line) {
  return Err(fmt::format(
      "Cannot search {}: line {} is longer than {} MiB, the longest line grep can test. "
      "read_file with offset and limit can show the lines around it.",
      path, line, kTextPieceBytes >> 20));
}

// The memory a file's hits hold.
std::size_t held_bytes(const FileHits& hits) {
  std::size_t bytes = sizeof(FileHits) + hits.groups.capacity() * sizeof(std::string) +
                      hits.group_sizes.capacity() * sizeof(std::uint64_t);
  for (const auto& group : hits.groups) bytes += group.capacity();
  return bytes;
}

// The growing result of one grep call. Its text never passes the answer cap: the call is
// refused as soon as it would.
class GrepResult {
 public:
  explicit GrepResult(std::uint64_t limit) : limit_(limit) {}

  bool full() const { return elements_ >= limit_; }
  // Nothing further can change the answer.
  bool done() const { return full() || too_large_; }

  AnswerRoom room() const {
    return {full() ? 0 : limit_ - elements_, kMaxToolAnswerBytes + 1 - cost_, true};
  }

  void add(FileHits&& hits) {
    matches_ += hits.matches;
    for (std::size_t i = 0; i < hits.groups.size() && !full(); ++i) {
      std::string& group = hits.groups[i];
      if (cost_ + 1 + group.size() > kMaxToolAnswerBytes + 1) {
        too_large_ = true;
        return;
      }
      cost_ += 1 + group.size();
      if (text_.empty()) {
        text_ = std::move(group);
      } else {
        text_ += '\n';
        text_ += group;
      }
      elements_ += hits.group_sizes[i];
    }
    if (hits.overflows && !full()) too_large_ = true;
  }

  ToolResult finish(const std::string& pattern) && {
    if (too_large_) return too_large_error();
    if (elements_ == 0) return "No matches found for pattern: " + pattern;
    if (matches_ > limit_) {
      const auto tail = fmt::format("\n\n[Showing {} of {} matches]", limit_, matches_);
      if (text_.size() + tail.size() > kMaxToolAnswerBytes) return too_large_error();
      text_ += tail;
    }
    return std::move(text_);
  }

 private:
  static Err<std::string> too_large_error() {
    return Err(fmt::format(
        "Grep result too large to return at once: the matching lines exceed {} MiB. Use a "
        "smaller limit (the number of matches to return), a narrower pattern or glob, or less "
        "context.",
        kMaxToolAnswerBytes >> 20));
  }

  std::uint64_t limit_;
  std::uint64_t elements_ = 0;
  std::uint64_t matches_ = 0;
  std::string text_;
  std::uint64_t cost_ = 0;  // the text's size, plus one once it holds anything (see AnswerRoom)
  bool too_large_ = false;
};

// Searches the files of a folder walk on a few threads while handing their hits over in
// walk order. One thread walks, the others read and search ahead; the caller adds the hits
// and stops everything as soon as the result is done: a file searched ahead is then given
// up within a window, as nothing after the file that completes the answer is counted.
//
// Searching ahead keeps within kReadAheadBytes, except for the batch the caller needs next,
// which is always searched, so that the caller is never left waiting. Each file is searched
// for the room the answer had when the caller last looked, less what the batch's earlier
// files take: whatever else comes before the file in walk order only takes more, so its
// hits hold all it could add, and a file left without room is not searched at all.
//
// With fewer threads than it asks for, it goes on with those the system starts; with none,
// the caller walks and searches in order alone.
class FolderSearch {
 public:
  FolderSearch(const GlobPattern& pattern, const LineSearcher& searcher, std::uint64_t context,
               AnswerRoom room, const ProjectPath& project_path)
      : pattern_(pattern),
        searcher_(searcher),
        context_(context),
        project_path_(project_path),
        answer_room_(room) {
    const unsigned threads = search_threads();
    for (unsigned i = 0; i < threads; ++i) searchers_.push_back(searcher.clone());
    for (unsigned i = 0; i < threads; ++i) {
      auto worker = start_thread([this, i] { work(searchers_[i]); });
      if (!worker) break;
      workers_.push_back(std::move(*worker));
    }
    if (!workers_.empty()) {
      if (auto walker = start_thread([this] { walk(); })) walker_ = std::move(*walker);
    }
    if (!walker_.joinable()) stop();  // the workers that started have nothing to search
  }

  ~FolderSearch() {
    stop();
    if (walker_.joinable()) walker_.join();
    for (auto& worker : workers_) worker.join();
  }

  void run(GrepResult& result) {
    if (!walker_.joinable()) return search_in_order(result);
    for (std::uint64_t next = 0; !result.done(); ++next) {
      SearchedBatch batch;
      {
        std::unique_lock lock(mutex_);
        answer_room_ = result.room();
        result_ready_.wait(lock,
                           [&] { return done_.count(next) > 0 || (walked_ && next >= batches_); });
        auto found = done_.find(next);
        if (found == done_.end()) break;
        batch = std::move(found->second);
        done_.erase(found);
        held_ -= batch.held;
        next_ = next + 1;
        if (workers_waiting_ > 0) may_search_.notify_all();
      }
      for (auto& hits : batch.hits) {
        if (result.done()) break;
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

  struct SearchedBatch {
    std::vector<FileHits> hits;  // one per path; empty for files that cannot reach the answer
    std::size_t held = 0;        // what the hits hold, as counted in held_
  };

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    may_search_.notify_all();
    result_ready_.notify_all();
    jobs_.close();
  }

  // Without threads of its own: files in walk order, up to the one that completes the answer.
  void search_in_order(GrepResult& result) {
    ReadBuffer buffer;
    pattern_.walk([&](const GlobMatch& match) {
      if (!is_regular_file(match)) return true;
      result.add(
          search_file(match.path, searcher_, buffer, context_, result.room(), project_path_));
      return !result.done();
    });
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
      if (stopped_) return false;
      if (!is_regular_file(match)) return true;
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

  // Whether batch `sequence` may be searched further now.
  bool may_search(std::uint64_t sequence) const {
    return sequence == next_ || (sequence < next_ + kReadAheadBatches && held_ < kReadAheadBytes);
  }

  void work(const LineSearcher& searcher) {
    ReadBuffer buffer;
    while (auto batch = jobs_.receive()) {
      SearchedBatch searched;
      searched.hits.resize(batch->paths.size());
      AnswerRoom taken{0, 0};  // what the batch's files so far take from the answer
      std::size_t unsaid = 0;  // bytes held but not yet added to held_
      for (std::size_t i = 0; i < batch->paths.size(); ++i) {
        AnswerRoom room{};
        {
          std::unique_lock lock(mutex_);
          held_ += unsaid;
          unsaid = 0;
          ++workers_waiting_;
          may_search_.wait(lock, [&] { return stopped_ || may_search(batch->sequence); });
          --workers_waiting_;
          if (stopped_) return;
          room.elements = answer_room_.elements - std::min(answer_room_.elements, taken.elements);
          room.bytes = answer_room_.bytes - std::min(answer_room_.bytes, taken.bytes);
          room.exact = false;  // files between the caller and this one may take more
        }
        if (room.elements == 0) break;  // the result is full before this file
        FileHits& hits = searched.hits[i];
        hits = search_file(batch->paths[i], searcher, buffer, context_, room, project_path_,
                           &stopped_);
        for (std::size_t g = 0; g < hits.groups.size(); ++g) {
          taken.elements += hits.group_sizes[g];
          taken.bytes += 1 + hits.groups[g].size();
        }
        const std::size_t bytes = held_bytes(hits);
        searched.held += bytes;
        unsaid += bytes;
        if (hits.overflows) break;  // the answer is refused or full before the next file
      }
      std::lock_guard lock(mutex_);
      held_ += unsaid;
      const std::uint64_t sequence = batch->sequence;
      done_.emplace(sequence, std::move(searched));
      if (sequence == next_) result_ready_.notify_one();
    }
  }

  const GlobPattern& pattern_;
  const LineSearcher& searcher_;
  const std::uint64_t context_;
  const ProjectPath& project_path_;

  Channel<Batch> jobs_{64};
  std::mutex mutex_;
  std::condition_variable result_ready_;  // the caller waits for the batch it needs
  std::condition_variable may_search_;    // searching threads wait to stay within read-ahead
  std::map<std::uint64_t, SearchedBatch> done_;
  AnswerRoom answer_room_;  // the room of the result as the caller last saw it
  std::uint64_t next_ = 0;  // the batch the caller takes next
  std::size_t held_ = 0;    // what the hits in done_ and in the searching threads hold
  std::uint64_t batches_ = 0;
  int workers_waiting_ = 0;
  bool walked_ = false;
  // Set under mutex_ for the waits; read without it by searches that can give up.
  std::atomic<bool> stopped_ = false;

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
    TextFileReader file(buffer, path);
    FileHits hits = searcher->search_alone(file, path, project_path, context, result.room(),
                                           search_threads());
    if (hits.long_line) return long_line_error(path, *hits.long_line);
    result.add(std::move(hits));
  } else if (exists && S_ISDIR(info.st_mode)) {
    auto files = GlobPattern::compile(path, glob);
    if (!files) return Err("Invalid glob pattern: " + files.error());
    // No name holds NUL: such a glob matches no file.
    if (!result.full() && !holds_nul(glob)) {
      FolderSearch search(*files, *searcher, context, result.room(), project_path);
      search.run(result);
    }
  } else {
    return Err("Path not found: " + path);
  }
  return std::move(result).finish(*pattern);
}

}  // namespace tandri
