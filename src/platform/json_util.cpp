#include "platform/json_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <sys/mman.h>

namespace tandri {
namespace {

// Shortest round-trip digits written out positionally, never in exponent form:
// 1e20 -> "100000000000000000000", 1.5e-7 -> "0.00000015".
template <class Float>
std::string positional_shortest(Float value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, end);
  std::string sign;
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const auto e = text.find('e');
  const int exponent = std::stoi(text.substr(e + 1));
  std::string digits = text.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int point = exponent + 1;  // digits before the decimal point
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

// Escapes a string the way a debug print shows it: quotes, backslashes and controls.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Follows the nesting of a text fed in pieces, brackets inside strings not counting, to
// find where it first goes deeper than the limit.
class DepthScan {
 public:
  // Where the text fed so far first goes too deep, as parse_json names it ("recursion limit
  // exceeded at line L column C"); nothing while it does not.
  std::optional<std::string> feed(std::string_view text) {
    for (char c : text) {
      ++column_;
      if (c == '\n') {
        ++line_;
        column_ = 0;
      }
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
        continue;
      }
      if (c == '"') {
        in_string_ = true;
      } else if (c == '[' || c == '{') {
        if (++depth_ > kMaxJsonDepth)
          return fmt::format("recursion limit exceeded at line {} column {}", line_, column_);
      } else if ((c == ']' || c == '}') && depth_ > 0) {
        --depth_;
      }
    }
    return std::nullopt;
  }

 private:
  std::size_t depth_ = 0, line_ = 1, column_ = 0;
  bool in_string_ = false, escaped_ = false;
};

// The code unit of a "\uXXXX" escape starting at text[at] (the backslash); none when the
// text there is no such escape.
std::optional<unsigned> unicode_escape(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  const auto [end, ec] = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
  if (ec != std::errc() || end != text.data() + at + 6) return std::nullopt;
  return unit;
}

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Builds the value as the library's own parser does, but moves each string and key out of
// the reader instead of copying it: a large string in the text (a tool's whole output, say)
// is not held once more while it is parsed.
class MovingValueBuilder {
 public:
  explicit MovingValueBuilder(json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const std::string&) { return put(value); }
  bool string(std::string& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(std::move(value)); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(std::string& name) {
    member_ = &(*open_.back())[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& error) {
    throw error;
  }

 private:
  // Places a value where the text puts it: the root, the member just named, or the end of
  // the innermost array.
  json& place(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(value));
      return open_.back()->back();
    }
    *member_ = std::move(value);
    return *member_;
  }
  bool put(json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    open_.push_back(&place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  std::vector<json*> open_;  // the objects and arrays still open, innermost last
  json* member_ = nullptr;   // the member the next value of an object goes to
};

// The parse of every text from outside, whatever holds it: refused with `too_deep` when the
// text nests too deeply, else built from the characters between `first` and `last`.
template <class Iterator>
Result<json, std::string> parse_outside_text(std::optional<std::string> too_deep, Iterator first,
                                             Iterator last) {
  if (too_deep) return Err(std::move(*too_deep));
  try {
    json value;
    MovingValueBuilder builder(value);
    json::sax_parse(std::move(first), std::move(last), &builder);
    return value;
  } catch (const json::exception& e) {
    return Err(std::string(e.what()));
  }
}

// Reads the characters of JsonPieces once, front to back, freeing each block as soon as
// the reader has moved past it.
class ConsumingReader {
 public:
  ConsumingReader(std::deque<JsonPieces::Block>& blocks, std::size_t block_size, std::size_t size)
      : blocks_(blocks), block_size_(block_size), left_(size) {
    if (left_ > 0) enter_front_block();
  }

  bool at_end() const { return left_ == 0; }
  char current() const { return *at_; }
  void advance() {
    ++at_;
    if (--left_ == 0 || at_ != block_end_) return;
    blocks_.pop_front();
    enter_front_block();
  }

 private:
  void enter_front_block() {
    at_ = blocks_.front().get();
    block_end_ = at_ + std::min(left_, block_size_);
  }

  std::deque<JsonPieces::Block>& blocks_;
  const std::size_t block_size_;
  std::size_t left_;  // characters not yet read
  const char* at_ = nullptr;
  const char* block_end_ = nullptr;
};

// The parser's view of a ConsumingReader: an input iterator, all copies sharing the one
// position; the end is any iterator at the end.
class ConsumingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  explicit ConsumingIterator(ConsumingReader* reader = nullptr) : reader_(reader) {}

  char operator*() const { return reader_->current(); }
  ConsumingIterator& operator++() {
    reader_->advance();
    return *this;
  }
  bool operator==(const ConsumingIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const { return !reader_ || reader_->at_end(); }

  ConsumingReader* reader_;
};

}  // namespace

void JsonPieces::Unmap::operator()(char* block) const {
  munmap(block, size);
}

void JsonPieces::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t used = size_ % block_size_;
    if (used == 0) {
      // Mapped rather than allocated: freed, the block leaves the process at once instead
      // of staying with the allocator.
      void* block =
          mmap(nullptr, block_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) throw std::bad_alloc();
      blocks_.emplace_back(static_cast<char*>(block), Unmap{block_size_});
    }
    const std::size_t taken = std::min(bytes.size(), block_size_ - used);
    std::memcpy(blocks_.back().get() + used, bytes.data(), taken);
    size_ += taken;
    bytes.remove_prefix(taken);
  }
}

void JsonPieces::truncate(std::size_t size) {
  const std::size_t blocks = (size + block_size_ - 1) / block_size_;
  while (blocks_.size() > blocks) blocks_.pop_back();
  size_ = std::min(size, size_);
}

std::string JsonPieces::to_string() const {
  std::string text;
  text.reserve(size_);
  for (const Block& block : blocks_)
    text.append(block.get(), std::min(block_size_, size_ - text.size()));
  return text;
}

std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (!in_string || c != '\\') {
      if (c == '"') in_string = !in_string;
      out += c;
      ++i;
      continue;
    }
    const auto unit = unicode_escape(text, i);
    if (!unit) {  // another escape: copied with the character it escapes
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      if (const auto next = unicode_escape(text, i + 6); next && is_low_surrogate(*next)) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    const bool lone = is_high_surrogate(*unit) || is_low_surrogate(*unit);
    out.append(lone ? std::string_view("\\ufffd") : text.substr(i, 6));
    i += 6;
  }
  return out;
}

Result<json, std::string> parse_json(std::string_view text) {
  return parse_outside_text(json_too_deep(text), text.data(), text.data() + text.size());
}

Result<json, std::string> parse_json(JsonPieces pieces) {
  DepthScan scan;
  std::optional<std::string> too_deep;
  std::size_t left = pieces.size_;
  for (auto block = pieces.blocks_.begin(); block != pieces.blocks_.end() && !too_deep; ++block) {
    const std::size_t size = std::min(left, pieces.block_size_);
    too_deep = scan.feed(std::string_view(block->get(), size));
    left -= size;
  }
  ConsumingReader reader(pieces.blocks_, pieces.block_size_, pieces.size_);
  return parse_outside_text(std::move(too_deep), ConsumingIterator(&reader), ConsumingIterator());
}

std::optional<std::string> json_too_deep(std::string_view text) {
  return DepthScan().feed(text);
}

Result<DepthLimitedJson, std::string> parse_json_within_depth(std::string_view text) {
  DepthLimitedJson out;
  // The parser walks the text without recursing; what it is told to leave out it skips
  // without keeping, so the value never gets deeper than the limit.
  const json::parser_callback_t within_depth = [&out](int depth, json::parse_event_t event, json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (!opens || depth < static_cast<int>(kMaxJsonDepth)) return true;
    out.left_out = true;
    return false;
  };
  try {
    out.value = json::parse(text, within_depth);
  } catch (const json::exception& e) {
    return Err(std::string(e.what()));
  }
  return out;
}

ordered_json json_float32(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // The double nearest to the float's shortest text prints back as that same text.
  return std::strtod(std::string(buffer, end).c_str(), nullptr);
}

json json_widened_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

std::string float32_to_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return positional_shortest(value);
}

std::string dump_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_compact(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string describe_unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: {
      std::string text = positional_shortest(value.get<double>());
      if (text.find('.') == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case json::value_t::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      return "unit value";
  }
  return "unit value";
}

const json* json_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* json_string_member(const json& object, std::string_view key) {
  const json* value = json_member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string json_string_or_empty(const json& object, std::string_view key) {
  const std::string* value = json_string_member(object, key);
  return value ? *value : std::string();
}

std::string invalid_type_error(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(found), expected);
}

std::string invalid_value_error(const json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_unexpected(found), expected);
}

std::string missing_field_error(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

std::string invalid_length_error(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

}  // namespace tandri
