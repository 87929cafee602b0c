#include "tools/grep_search.h"

#include <re2/re2.h>

#include <atomic>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "platform/runtime.h"
#include "tools/read_buffer.h"
#include "tools/required_literal.h"
#include "tools/tool_paths.h"

namespace tandri {
namespace {

re2::RE2::Options engine_options(bool case_insensitive) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!case_insensitive);
  return options;
}

// Whether a scan of the whole text (in multi-line mode) is sure to find a match in every
// line that matches alone. It is not when the pattern anchors at the very start or end of
// the text ("\A", "\z") or turns multi-line mode off again; such patterns go line by line.
bool text_scan_is_exact(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos) return false;
  if (pattern.find("\\z") != std::string_view::npos) return false;
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos;
       at = pattern.find("(?", at + 2)) {
    bool negative = false;
    for (std::size_t i = at + 2; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (c == '-') {
        negative = true;
      } else if (c == 'm' && negative) {
        return false;
      } else if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z')) {
        break;
      }
    }
  }
  return true;
}

// A line of `text` spanning [start, end), "end" being its "\n" or the end of the text.
std::string_view line_at(std::string_view text, std::size_t start, std::size_t end) {
  if (end < text.size() && end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

std::size_t line_end(std::string_view text, std::size_t from) {
  const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
               : text.size();
}

std::size_t line_start(std::string_view text, std::size_t floor, std::size_t at) {
  const void* found = at > floor ? ::memrchr(text.data() + floor, '\n', at - floor) : nullptr;
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1
               : floor;
}

std::size_t count_newlines(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  const char* p = text.data() + from;
  const char* const end = text.data() + to;
#if defined(__SSE2__)
  // Sixteen bytes at a time, in byte-wide sums that are added up before they can overflow:
  // a whole window is counted at memory speed however short its lines.
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const auto blocks = std::min<std::size_t>(static_cast<std::size_t>(end - p) / 16, 255);
    __m128i sums = _mm_setzero_si128();
    for (std::size_t i = 0; i < blocks; ++i, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4));
  }
#endif
  for (; p < end; ++p) count += *p == '\n';
  return count;
}

std::uint64_t decimal_digits(std::uint64_t number) {
  std::uint64_t digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

}  // namespace

// Builds the printed elements of matches while they fit the answer's room; past it, matches
// are only counted. A text read in windows shows the collector one window at a time: a
// match whose context lines run past the window waits for the next one.
class LineSearcher::HitCollector {
 public:
  enum class Added { kDone, kNeedsMoreText };

  HitCollector(const std::string& path, const std::optional<std::string>& project_path,
               std::uint64_t context, AnswerRoom room, FileHits& hits)
      : path_(path), project_path_(project_path), context_(context), room_(room), hits_(hits) {}

  void set_window(const TextWindow& window) { window_ = window; }

  // Whether the answer is sure to be refused, so that the rest of the text need not be
  // searched: a group did not fit a room that is the answer's own.
  bool refused() const { return hits_.overflows && room_.exact; }

  // The line [start, end) of the window, numbered `number`, matched. Nothing is counted when
  // the match must be shown again with more text.
  Added add(std::size_t start, std::size_t end, std::uint64_t number) {
    if (!open()) {
      ++hits_.matches;
      return Added::kDone;
    }
    const std::string_view text = window_.text;

    // The group's lines: up to `context` before the match and as many after it.
    std::size_t first = start;
    std::uint64_t lines = 1;
    for (; lines <= context_ && first > 0; ++lines) first = line_start(text, 0, first - 1);
    // Lines before the window were left behind only when no group could show them.
    const bool lines_left_behind = lines <= context_ && !window_.file_start();
    std::size_t last_end = end;
    std::uint64_t after = 0;
    for (; after < context_ && last_end + 1 < text.size(); ++after) {
      last_end = line_end(text, last_end + 1);
      ++lines;
    }
    const bool cut_short = after < context_ && !window_.file_end;
    // A group is at least as long as its lines in the file.
    if (cut_short && !lines_left_behind && text.size() - first <= room_left()) {
      return Added::kNeedsMoreText;
    }
    ++hits_.matches;
    if (lines_left_behind || cut_short) {
      overflow();
      return Added::kDone;
    }
    if (!display_) display_ = display_path(path_, project_path_);

    auto each_line = [&](auto&& visit) {
      std::size_t at = first;
      for (std::uint64_t k = 0; k < lines; ++k) {
        const std::size_t stop = line_end(text, at);
        if (!visit(k, line_at(text, at, stop))) return false;
        at = stop + 1;
      }
      return true;
    };

    // Measured before it is built, so that a group too large for the answer costs nothing.
    const std::uint64_t first_number = number - (lines - after - 1);
    const bool separated = context_ > 0;
    std::uint64_t cost = 1 + (separated ? 4 : 0);  // the "\n" joining it, and "\n---"
    const bool fits = each_line([&](std::uint64_t k, std::string_view line) {
      cost += (k > 0) + display_->size() + decimal_digits(first_number + k) + 3 + line.size();
      return bytes_ + cost <= room_.bytes;
    });
    if (!fits) {
      overflow();
      return Added::kDone;
    }

    std::string group;
    group.reserve(cost - 1);
    const std::uint64_t match = number - first_number;
    each_line([&](std::uint64_t k, std::string_view line) {
      if (k > 0) group += '\n';
      fmt::format_to(std::back_inserter(group), "{}:{}{} {}", *display_, first_number + k,
                     k == match ? '>' : ':', line);
      return true;
    });
    if (separated) group += "\n---";
    const std::uint64_t group_size = lines + (separated ? 1 : 0);
    bytes_ += cost;
    elements_ += group_size;
    hits_.groups.push_back(std::move(group));
    hits_.group_sizes.push_back(group_size);
    return Added::kDone;
  }

  // Whether groups may still be built.
  bool open() const { return !closed_ && elements_ < room_.elements; }
  // What the next group may cost.
  std::uint64_t room_left() const { return room_.bytes - bytes_; }

  // Where the next window must begin for the matches from `resume` on to have their context
  // lines: `context` lines back, but no further than any group could still show.
  std::size_t carry_start(std::size_t resume) const {
    if (!open()) return resume;
    std::size_t first = resume;
    for (std::uint64_t lines = 0; lines < context_ && first > 0; ++lines) {
      const std::size_t previous = line_start(window_.text, 0, first - 1);
      if (resume - previous > room_left()) break;
      first = previous;
    }
    return first;
  }

 private:
  void overflow() {
    hits_.overflows = true;
    closed_ = true;
  }

  TextWindow window_{};
  const std::string& path_;
  const std::optional<std::string>& project_path_;
  std::optional<std::string> display_;
  std::uint64_t context_;
  AnswerRoom room_;
  FileHits& hits_;
  std::uint64_t elements_ = 0;
  std::uint64_t bytes_ = 0;
  bool closed_ = false;  // no further group is built
};

struct LineSearcher::ScanEnd {
  std::size_t position;     // the start of the first line not searched
  std::uint64_t number;     // its number
  bool needs_more = false;  // it matched, and its context lines run past the window
};

LineSearcher::LineSearcher(LineSearcher&&) noexcept = default;
LineSearcher& LineSearcher::operator=(LineSearcher&&) noexcept = default;
LineSearcher::~LineSearcher() = default;

Result<LineSearcher, std::string> LineSearcher::compile(std::string_view pattern,
                                                        bool case_insensitive) {
  LineSearcher searcher;
  searcher.pattern_ = std::string(pattern);
  searcher.case_insensitive_ = case_insensitive;
  const auto options = engine_options(case_insensitive);
  searcher.line_re_ = std::make_unique<re2::RE2>(pattern, options);
  if (!searcher.line_re_->ok()) return Err(searcher.line_re_->error());
  if (auto literals = RequiredLiterals::find(*searcher.line_re_)) {
    searcher.literals_ = std::make_unique<RequiredLiterals>(std::move(*literals));
    return searcher;
  }
  if (text_scan_is_exact(pattern)) {
    searcher.text_re_ = std::make_unique<re2::RE2>("(?m)" + std::string(pattern), options);
    searcher.text_scan_ = searcher.text_re_->ok();
    searcher.dollar_ = pattern.find('$') != std::string_view::npos;
  }
  return searcher;
}

LineSearcher LineSearcher::clone() const {
  LineSearcher copy;
  copy.pattern_ = pattern_;
  copy.case_insensitive_ = case_insensitive_;
  copy.line_re_ = std::make_unique<re2::RE2>(pattern_, line_re_->options());
  if (literals_) copy.literals_ = std::make_unique<RequiredLiterals>(*literals_);
  if (text_re_)
    copy.text_re_ = std::make_unique<re2::RE2>(text_re_->pattern(), text_re_->options());
  copy.text_scan_ = text_scan_;
  copy.dollar_ = dollar_;
  return copy;
}

LineSearcher::ScanEnd LineSearcher::scan(const TextWindow& window, std::size_t from,
                                         std::uint64_t number, HitCollector& collector) const {
  using Added = HitCollector::Added;
  const std::string_view text = window.text;
  if (text.empty()) return {0, number};  // no lines at all
  const bool ends_with_newline = text.back() == '\n';

  // Candidates come from the literal or from the expression run over the whole text; the
  // line around each is then tested on its own.
  auto scan_candidates = [&](auto&& next_candidate) -> ScanEnd {
    std::size_t position = from;  // always the start of a line, numbered `number`
    while (position <= text.size()) {
      const std::size_t at = next_candidate(position);
      if (at == std::string_view::npos) break;
      if (at == text.size() && ends_with_newline) break;  // past the last line
      const std::size_t start = line_start(text, position, at);
      number += count_newlines(text, position, start);
      position = start;
      const std::size_t end = line_end(text, at);
      if (re2::RE2::PartialMatch(line_at(text, start, end), *line_re_)) {
        if (collector.add(start, end, number) == Added::kNeedsMoreText) {
          return {start, number, true};
        }
        if (collector.refused()) break;
      }
      if (end >= text.size()) break;
      position = end + 1;
      ++number;
    }
    return {position, number};
  };

  if (literals_) {
    RequiredLiterals::Scanner scanner(*literals_, text);
    return scan_candidates([&](std::size_t at) { return scanner.next(at); });
  }
  if (text_scan_ && !(dollar_ && std::memchr(text.data(), '\r', text.size()))) {
    const re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece found;
    return scan_candidates([&](std::size_t at) {
      if (!text_re_->Match(whole, at, text.size(), re2::RE2::UNANCHORED, &found, 1)) {
        return std::string_view::npos;
      }
      return static_cast<std::size_t>(found.data() - text.data());
    });
  }

  std::size_t start = from;
  for (; start < text.size(); ++number) {
    const std::size_t end = line_end(text, start);
    if (re2::RE2::PartialMatch(line_at(text, start, end), *line_re_)) {
      if (collector.add(start, end, number) == Added::kNeedsMoreText) {
        return {start, number, true};
      }
      if (collector.refused()) break;
    }
    start = end + 1;
  }
  return {std::min(start, text.size()), number};
}

bool LineSearcher::search_window(const TextWindow& window, HitCollector& collector,
                                 Progress& progress) const {
  collector.set_window(window);
  const ScanEnd end = scan(window, progress.from, progress.number, collector);
  if (collector.refused() || window.file_end) return false;
  const std::size_t size = window.text.size();
  progress.end_number = end.number + count_newlines(window.text, end.position, size);
  const std::size_t resume = end.needs_more ? end.position : size;
  progress.number = end.needs_more ? end.number : progress.end_number;
  progress.keep = collector.carry_start(resume);
  progress.from = resume - progress.keep;
  progress.needs_more = end.needs_more;
  return true;
}

FileHits LineSearcher::hits_at_end(const TextFileReader& file, FileHits& hits,
                                   const Progress& progress) {
  switch (file.outcome()) {
    case TextFileReader::Outcome::kLineTooLong: {
      FileHits none;
      none.long_line = progress.end_number;
      return none;
    }
    case TextFileReader::Outcome::kSkipped:
      return {};
    default:
      return std::move(hits);
  }
}

FileHits LineSearcher::search(TextFileReader& file, const std::string& path,
                              const std::optional<std::string>& project_path, std::uint64_t context,
                              AnswerRoom room, const std::atomic<bool>* stop) const {
  FileHits hits;
  HitCollector collector(path, project_path, context, room, hits);
  Progress progress;
  while (const auto window = file.next(progress.keep)) {
    if (!search_window(*window, collector, progress)) return hits;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return {};
  }
  return hits_at_end(file, hits, progress);
}

FileHits LineSearcher::search(std::string_view text, const std::string& path,
                              const std::optional<std::string>& project_path, std::uint64_t context,
                              AnswerRoom room) const {
  FileHits hits;
  HitCollector collector(path, project_path, context, room, hits);
  const TextWindow whole{text, 0, true};
  collector.set_window(whole);
  scan(whole, 0, 1, collector);
  return hits;
}

// A stretch of a file searched alone, from one line start to another, counted on its own.
struct LineSearcher::Stretch {
  std::uint64_t begin;
  std::uint64_t end;
  std::uint64_t first_line = 1;  // the number of its first line, once all before it are counted
  std::uint64_t newlines = 0;
  std::uint64_t matches = 0;
  std::optional<std::uint64_t> long_line;  // counted from its own first line
  bool text = true;

  // Whether reading it again may add to the answer.
  bool holds_anything() const { return matches > 0 || long_line; }
};

void LineSearcher::count(TextFileReader& file, Stretch& stretch) const {
  static const std::string kNoPath;
  FileHits counted;
  HitCollector counter(kNoPath, std::nullopt, 0, AnswerRoom{0, 0}, counted);
  file.seek(stretch.begin, stretch.begin);
  file.stop_at(stretch.end);
  Progress progress;
  while (const auto window = file.next(progress.keep)) {
    if (!search_window(*window, counter, progress)) break;  // the last stretch
  }
  stretch.matches = counted.matches;
  stretch.newlines = progress.end_number - 1;
  if (file.outcome() == TextFileReader::Outcome::kLineTooLong) {
    stretch.long_line = progress.end_number;
  }
  stretch.text = file.outcome() != TextFileReader::Outcome::kSkipped;
}

FileHits LineSearcher::search_alone(TextFileReader& file, const std::string& path,
                                    const std::optional<std::string>& project_path,
                                    std::uint64_t context, AnswerRoom room,
                                    unsigned threads) const {
  if (!file.in_pieces() || threads < 2) return search(file, path, project_path, context, room);

  // Stretches of half a piece, each from the first line start after its nominal start. A
  // line longer than a piece ends the planning: the last stretch holds it, and reports it.
  std::vector<Stretch> stretches;
  const std::uint64_t step = std::max<std::uint64_t>(file.piece_bytes() / 2, 1);
  std::uint64_t begin = 0;
  for (std::uint64_t nominal = step; nominal < file.size(); nominal += step) {
    const auto start = file.line_start_from(nominal);
    if (!start) break;
    if (*start <= begin || *start >= file.size()) continue;
    stretches.push_back({begin, *start});
    begin = *start;
  }
  stretches.push_back({begin, file.size()});

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&](const LineSearcher& searcher) {
    ReadBuffer buffer;
    TextFileReader reader(buffer, file);
    if (reader.outcome() != TextFileReader::Outcome::kReading) {
      failed = true;
      return;
    }
    for (std::size_t i = next++; i < stretches.size(); i = next++) {
      searcher.count(reader, stretches[i]);
      if (!stretches[i].text) next = stretches.size();  // the file is not text: done
    }
  };
  {
    // This thread counts too, with this searcher; the others with searchers of their own,
    // as many as the system will start.
    const auto helpers = std::min<std::size_t>(threads, stretches.size()) - 1;
    std::vector<LineSearcher> searchers;
    for (std::size_t i = 0; i < helpers; ++i) searchers.push_back(clone());
    std::vector<std::thread> workers;
    for (const auto& searcher : searchers) {
      auto worker = start_thread([&work, &searcher] { work(searcher); });
      if (!worker) break;
      workers.push_back(std::move(*worker));
    }
    // Counting first pays only when shared: alone, one pass in order reads less.
    if (workers.empty()) return search(file, path, project_path, context, room);
    work(*this);
    for (auto& worker : workers) worker.join();
  }
  if (failed) return search(file, path, project_path, context, room);
  for (const auto& stretch : stretches) {
    if (!stretch.text) return {};
  }
  std::uint64_t first_line = 1;
  for (auto& stretch : stretches) {
    stretch.first_line = first_line;
    first_line += stretch.newlines;
  }
  return search_stretches(file, stretches, path, project_path, context, room);
}

FileHits LineSearcher::search_stretches(TextFileReader& file, std::vector<Stretch>& stretches,
                                        const std::string& path,
                                        const std::optional<std::string>& project_path,
                                        std::uint64_t context, AnswerRoom room) const {
  FileHits hits;
  HitCollector collector(path, project_path, context, room, hits);
  // The stretches from `k` on, as counted: nothing more can be shown.
  auto counted_from = [&](std::size_t k) {
    for (; k < stretches.size(); ++k) {
      if (const auto& long_line = stretches[k].long_line) {
        FileHits none;
        none.long_line = stretches[k].first_line + *long_line - 1;
        return none;
      }
      hits.matches += stretches[k].matches;
    }
    return std::move(hits);
  };

  std::size_t k = 0;  // the stretch the search is in
  for (;;) {
    // Stretches that hold nothing are not read again.
    while (k < stretches.size() && !stretches[k].holds_anything()) ++k;
    if (k == stretches.size()) return hits;
    if (!collector.open()) return counted_from(k);

    // Read from the start of stretch `k`, with the lines before it that a group could show.
    const Stretch& first = stretches[k];
    const std::uint64_t start =
        context > 0 ? file.lines_back(first.begin, context, collector.room_left()) : first.begin;
    file.seek(start, first.begin);
    std::size_t stop = k;  // the stretch at whose end windows stop
    file.stop_at(first.end);
    Progress progress;
    progress.from = static_cast<std::size_t>(first.begin - start);
    progress.number = progress.end_number = first.first_line;
    for (;;) {
      const auto window = file.next(progress.keep);
      if (!window) return hits_at_end(file, hits, progress);
      if (!search_window(*window, collector, progress)) return hits;

      auto stop_at_end_of = [&](std::size_t i) {
        if (i <= stop || i >= stretches.size()) return;
        stop = i;
        file.stop_at(stretches[i].end);
      };
      if (progress.needs_more) {
        // Its context lines run on into the next stretch.
        if (window->end_offset() == stretches[stop].end) stop_at_end_of(stop + 1);
        continue;
      }
      const std::uint64_t resume_at = window->offset + progress.keep + progress.from;
      while (k < stretches.size() && stretches[k].end <= resume_at) ++k;
      if (k == stretches.size()) return hits;
      // A stretch begun is read to its end, for its count; one not begun only for its lines.
      const bool begun = resume_at > stretches[k].begin;
      if (stretches[k].holds_anything() && (begun || collector.open())) {
        stop_at_end_of(k);
        continue;
      }
      if (begun) ++k;  // the rest of it holds nothing
      break;  // go on from stretch `k`, reading again only what holds anything
    }
  }
}

}  // namespace tandri
