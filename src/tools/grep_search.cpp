#include "tools/grep_search.h"

#include <re2/re2.h>

#include <cstring>

#include <fmt/format.h>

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
  const char* end = text.data() + to;
  while (p < end) {
    const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!found) break;
    ++count;
    p = static_cast<const char*>(found) + 1;
  }
  return count;
}

std::uint64_t decimal_digits(std::uint64_t number) {
  std::uint64_t digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

// Builds the printed elements of matches while they fit the answer's room; past it, matches
// are only counted.
class HitCollector {
 public:
  HitCollector(std::string_view text, const std::string& path,
               const std::optional<std::string>& project_path, std::uint64_t context,
               AnswerRoom room, FileHits& hits)
      : text_(text),
        path_(path),
        project_path_(project_path),
        context_(context),
        room_(room),
        hits_(hits) {}

  // Whether the answer is sure to be refused, so that the rest of the text need not be
  // searched: a group did not fit a room that is the answer's own.
  bool refused() const { return hits_.overflows && room_.exact; }

  // The line [start, end) numbered `number` matched.
  void add(std::size_t start, std::size_t end, std::uint64_t number) {
    ++hits_.matches;
    if (closed_) return;
    if (elements_ >= room_.elements) {
      closed_ = true;
      return;
    }
    if (!display_) display_ = display_path(path_, project_path_);

    // The group's lines: up to `context` before the match and as many after it.
    std::size_t first = start;
    std::uint64_t lines = 1;
    for (; lines <= context_ && first > 0; ++lines) first = line_start(text_, 0, first - 1);
    const std::uint64_t first_number = number - (lines - 1);
    std::size_t last_end = end;
    for (std::uint64_t after = 0; after < context_ && last_end + 1 < text_.size(); ++after) {
      last_end = line_end(text_, last_end + 1);
      ++lines;
    }
    auto each_line = [&](auto&& visit) {
      std::size_t at = first;
      for (std::uint64_t k = 0; k < lines; ++k) {
        const std::size_t stop = line_end(text_, at);
        if (!visit(k, line_at(text_, at, stop))) return false;
        at = stop + 1;
      }
      return true;
    };

    // Measured before it is built, so that a group too large for the answer costs nothing.
    const bool separated = context_ > 0;
    std::uint64_t cost = 1 + (separated ? 4 : 0);  // the "\n" joining it, and "\n---"
    const bool fits = each_line([&](std::uint64_t k, std::string_view line) {
      cost += (k > 0) + display_->size() + decimal_digits(first_number + k) + 3 + line.size();
      return bytes_ + cost <= room_.bytes;
    });
    if (!fits) {
      hits_.overflows = true;
      closed_ = true;
      return;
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
  }

 private:
  std::string_view text_;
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

}  // namespace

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

FileHits LineSearcher::search(std::string_view text, const std::string& path,
                              const std::optional<std::string>& project_path, std::uint64_t context,
                              AnswerRoom room) const {
  FileHits hits;
  if (text.empty()) return hits;  // no lines at all
  HitCollector collector(text, path, project_path, context, room, hits);
  const bool ends_with_newline = !text.empty() && text.back() == '\n';

  // Candidates come from the literal or from the expression run over the whole text; the
  // line around each is then tested on its own.
  auto scan = [&](auto&& next_candidate) {
    std::size_t position = 0;  // always the start of a line
    std::uint64_t number = 1;  // the number of the line at `position`
    while (position <= text.size()) {
      const std::size_t at = next_candidate(position);
      if (at == std::string_view::npos) break;
      if (at == text.size() && ends_with_newline) break;  // past the last line
      const std::size_t start = line_start(text, position, at);
      number += count_newlines(text, position, start);
      const std::size_t end = line_end(text, at);
      if (re2::RE2::PartialMatch(line_at(text, start, end), *line_re_)) {
        collector.add(start, end, number);
        if (collector.refused()) break;
      }
      if (end >= text.size()) break;
      position = end + 1;
      ++number;
    }
  };

  if (literals_) {
    RequiredLiterals::Scanner scanner(*literals_, text);
    scan([&](std::size_t from) { return scanner.next(from); });
    return hits;
  }
  if (text_scan_ && !(dollar_ && std::memchr(text.data(), '\r', text.size()))) {
    const re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece found;
    auto next_match = [&](std::size_t from) {
      if (!text_re_->Match(whole, from, text.size(), re2::RE2::UNANCHORED, &found, 1)) {
        return std::string_view::npos;
      }
      return static_cast<std::size_t>(found.data() - text.data());
    };
    scan(next_match);
    return hits;
  }

  std::uint64_t number = 1;
  for (std::size_t start = 0; start < text.size(); ++number) {
    const std::size_t end = line_end(text, start);
    if (re2::RE2::PartialMatch(line_at(text, start, end), *line_re_)) {
      collector.add(start, end, number);
      if (collector.refused()) break;
    }
    start = end + 1;
  }
  return hits;
}

}  // namespace tandri
