#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace re2 {
class RE2;
}

namespace tandri {

class RequiredLiterals;
class TextFileReader;
struct TextWindow;

// What a grep answer can still take. The answer joins its groups with "\n": counting each
// group as its size plus one and the cap as one byte more keeps the sums exact.
struct AnswerRoom {
  std::uint64_t elements;  // result elements before the limit is reached
  std::uint64_t bytes;     // what the groups may cost before the answer passes its cap
  // Whether this is the room the answer has, rather than the most it could have.
  bool exact = false;
};

// What one file gives to a grep result.
struct FileHits {
  std::uint64_t matches = 0;  // matching lines in the whole file
  // The printed elements of the first matches, grouped per match: a group's lines joined by
  // "\n" and how many elements it holds. Only groups that could still be printed are built:
  // once the file's own elements reach the room's elements, or the next group would pass
  // its bytes, later matches are only counted.
  std::vector<std::string> groups;
  std::vector<std::uint64_t> group_sizes;
  // The group after the last one built did not fit the room's bytes: an answer that gets
  // to it without being full is too large. In an exact room that is sure, and the text was
  // searched no further (`matches` falls short).
  bool overflows = false;
  // The number of a line longer than the file's reader takes: the file was searched no
  // further, and holds no hits.
  std::optional<std::uint64_t> long_line;
};

// A regular expression tested against each line of a text (lines as split_lines gives
// them). A text is scanned a window at a time and lines are cut out only around candidates,
// so texts without a match cost one pass of the expression engine.
class LineSearcher {
 public:
  // Error: the engine's description of what is wrong with the pattern.
  static Result<LineSearcher, std::string> compile(std::string_view pattern, bool case_insensitive);
  LineSearcher(LineSearcher&&) noexcept;
  LineSearcher& operator=(LineSearcher&&) noexcept;
  ~LineSearcher();

  // A searcher of its own for another thread.
  LineSearcher clone() const;

  // The hits of the file at `path`, read by `file` and shown by its display path, for an
  // answer with `room` left. A file that is not text holds none. Once `stop` (when given)
  // is set, the file is read no further than the window in hand, and holds none either.
  FileHits search(TextFileReader& file, const std::string& path,
                  const std::optional<std::string>& project_path, std::uint64_t context,
                  AnswerRoom room, const std::atomic<bool>* stop = nullptr) const;
  // The same for a file searched alone. One read in pieces is first counted on up to
  // `threads` threads, a stretch each; then only the stretches with matches are read again
  // for their lines, and only while the answer can take more. Without a thread besides the
  // caller's (the system gives none), it is searched as one file in order.
  FileHits search_alone(TextFileReader& file, const std::string& path,
                        const std::optional<std::string>& project_path, std::uint64_t context,
                        AnswerRoom room, unsigned threads) const;
  // The same for the whole text of a file, which is valid UTF-8.
  FileHits search(std::string_view text, const std::string& path,
                  const std::optional<std::string>& project_path, std::uint64_t context,
                  AnswerRoom room) const;

 private:
  class HitCollector;
  struct ScanEnd;
  struct Stretch;

  LineSearcher() = default;
  // Tests the lines of `window` from the line starting at `from`, numbered `number`.
  ScanEnd scan(const TextWindow& window, std::size_t from, std::uint64_t number,
               HitCollector& collector) const;
  // Where a search window by window stands between windows.
  struct Progress {
    std::size_t keep = 0;          // what the next window keeps of the last
    std::size_t from = 0;          // where the search goes on in the next window
    std::uint64_t number = 1;      // the number of the line there
    std::uint64_t end_number = 1;  // the number of the line after the last window
    bool needs_more = false;       // a match waits for its context lines in the next window
  };
  // Searches `window` from where `progress` stands, and moves it on. False once the rest of
  // the file can change nothing: the answer is refused, or the file has ended.
  bool search_window(const TextWindow& window, HitCollector& collector, Progress& progress) const;
  // The hits of a file once its reader gives no further window.
  static FileHits hits_at_end(const TextFileReader& file, FileHits& hits, const Progress& progress);
  // Counts the lines and matches of `stretch`.
  void count(TextFileReader& file, Stretch& stretch) const;
  // search_alone once every stretch is counted.
  FileHits search_stretches(TextFileReader& file, std::vector<Stretch>& stretches,
                            const std::string& path, const std::optional<std::string>& project_path,
                            std::uint64_t context, AnswerRoom room) const;

  std::string pattern_;
  bool case_insensitive_ = false;
  std::unique_ptr<re2::RE2> line_re_;
  std::unique_ptr<RequiredLiterals> literals_;  // when set, only lines holding one are tested
  std::unique_ptr<re2::RE2> text_re_;  // the same expression over a whole text, "^"/"$" at lines
  bool text_scan_ = false;             // whether text_re_ finds every line match
  bool dollar_ = false;                // "$" stops at "\n" only: texts with "\r" go line by line
};

}  // namespace tandri
