/*
 * Checks, decodes and cuts UTF-8 text. The helper inspect classifies the sequence at a lead byte
 * as one complete character, a maximal ill-formed subpart, or the start of a character that the
 * end of the data cuts off; the validator and both decoders build on it. The stream classes carry
 * at most the bytes of one split character between calls, so pieces may end anywhere. Text in
 * another charset goes through iconv, and falls back to lossy UTF-8 when iconv does not know the
 * name.
 */
#include "platform/utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tandri {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

enum class Step { Complete, Invalid, Unfinished };

// Looks at the sequence starting at data[0]. Complete: `length` bytes form one character.
// Invalid: the first `length` bytes are a maximal ill-formed subpart. Unfinished: every byte
// up to the end is a valid start of a longer character.
Step inspect(const unsigned char* data, std::size_t size, std::size_t& length) {
  const unsigned char lead = data[0];
  if (lead < 0x80) {
    length = 1;
    return Step::Complete;
  }
  std::size_t needed;
  // Only the second byte gets a narrower range: E0 and F0 raise the bottom to shut out overlong
  // forms, ED lowers the top to shut out surrogates, and F4 lowers it so nothing passes U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes 80 to BF can start nothing, so each is one
    // ill-formed byte on its own.
    length = 1;
    return Step::Invalid;
  }
  for (std::size_t i = 1; i < needed; ++i) {
    if (i >= size) {
      length = i;
      return Step::Unfinished;
    }
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    // For E2 82 28 the third byte fails, so length is 2 and both bytes become one U+FFFD; 28 is
    // then read afresh as ASCII.
    if (data[i] < lo || data[i] > hi) {
      length = i;
      return Step::Invalid;
    }
  }
  length = needed;
  return Step::Complete;
}

// Decodes `bytes` into `out`; returns how many trailing bytes form an unfinished character
// (when `hold_unfinished`), which are then not consumed.
std::size_t decode_into(std::string_view bytes, std::string& out, bool hold_unfinished) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // Valid bytes are copied in whole runs, only when an ill-formed or held sequence breaks the run,
  // or at the end.
  std::size_t run_start = 0;  // start of the run of valid bytes not yet copied
  std::size_t i = 0;
  while (i < size) {
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    const Step step = inspect(data + i, size - i, length);
    if (step == Step::Complete) {
      i += length;
      continue;
    }
    out.append(bytes.data() + run_start, i - run_start);
    // The unfinished bytes stay out of `out`: for 61 C3 the caller gets "a" and a return of 1.
    if (step == Step::Unfinished && hold_unfinished) return size - i;
    out.append(kReplacement);
    i += length;
    run_start = i;
  }
  out.append(bytes.data() + run_start, size - run_start);
  return 0;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  Utf8StreamValidator validator;
  return validator.feed(text) && validator.finish();
}

bool Utf8StreamValidator::feed(std::string_view bytes) {
  if (!valid_) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  // First finish the character the last piece began.
  while (held_size_ > 0 && size > 0) {
    // Bytes join the held start one at a time until inspect calls it Complete or Invalid;
    // Unfinished just waits for more.
    held_[held_size_++] = *data++;
    --size;
    std::size_t length = 0;
    const Step step = inspect(held_, held_size_, length);
    // Assigning false makes the failure stick, so every later feed returns false at once.
    if (step == Step::Invalid) return valid_ = false;
    if (step == Step::Complete) held_size_ = 0;
  }
  std::size_t i = 0;
  while (i < size) {
    // memcpy reads the word without any alignment demand; a word with no high bit set is eight
    // ASCII bytes.
    while (i + 8 <= size) {  // ASCII runs, eight bytes at a time
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= size) break;
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    const Step step = inspect(data + i, size - i, length);
    if (step == Step::Invalid) return valid_ = false;
    if (step == Step::Unfinished) {
      // Unfinished leaves at most three bytes, so they fit held_.
      std::memcpy(held_, data + i, size - i);
      held_size_ = size - i;
      break;
    }
    i += length;
  }
  return true;
}

void Utf8StreamDecoder::decode(std::string_view bytes, std::string& out) {
  if (pending_size_ == 0) {
    const std::size_t held = decode_into(bytes, out, true);
    // The held tail is copied because `bytes` need not outlive this call.
    std::copy(bytes.end() - static_cast<std::ptrdiff_t>(held), bytes.end(), pending_);
    pending_size_ = held;
    return;
  }
  // Rare path: a character was split between pieces.
  std::string joined(pending_, pending_size_);
  joined.append(bytes);
  // Cleared before recursing, so the recursive call takes the first path and decodes the joined
  // text in one go.
  pending_size_ = 0;
  decode(joined, out);
}

void Utf8StreamDecoder::finish(std::string& out) {
  if (pending_size_ == 0) return;
  // Without holding back, what is pending is unfinished by definition and becomes one U+FFFD.
  decode_into(std::string_view(pending_, pending_size_), out, false);
  pending_size_ = 0;
}

std::string& CappedText::target() {
  // A piece goes to kept_ whole while kept_ is under the limit, so kept_ can end past it; later
  // pieces go to a freshly cleared scratch string only to be measured.
  if (kept_.size() < keep_limit_) return kept_;
  scratch_.clear();
  return scratch_;
}

void CappedText::decode(Utf8StreamDecoder& decoder, std::string_view bytes) {
  std::string& out = target();
  const std::size_t before = out.size();
  decoder.decode(bytes, out);
  decoded_length_ += out.size() - before;
}

void CappedText::finish(Utf8StreamDecoder& decoder) {
  std::string& out = target();
  const std::size_t before = out.size();
  decoder.finish(out);
  decoded_length_ += out.size() - before;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a starting size: each ill-formed byte grows to three.
  out.reserve(bytes.size());
  decode_into(bytes, out, false);
  return out;
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  // Names are compared case-insensitively, so "UTF-8" also takes the UTF-8 path.
  const std::string name = lower_ascii(charset);
  if (name.empty() || name == "utf-8" || name == "utf8") return decode_utf8_lossy(bytes);
  iconv_t raw = iconv_open("UTF-8", name.c_str());
  if (raw == reinterpret_cast<iconv_t>(-1)) return decode_utf8_lossy(bytes);
  // iconv_close runs on every return from here on.
  std::unique_ptr<void, int (*)(iconv_t)> converter(raw, iconv_close);

  std::string out;
  // iconv takes a non-const input pointer, hence the copy.
  std::string input(bytes);
  char* in = input.data();
  std::size_t in_left = input.size();
  char buffer[4096];
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = iconv(raw, &in, &in_left, &dst, &dst_left);
    out.append(buffer, sizeof buffer - dst_left);
    // Any result but -1 means all input was converted.
    if (rc != static_cast<std::size_t>(-1)) break;
    // E2BIG only means the buffer filled; what fit was appended above, so the loop resumes with an
    // empty buffer.
    if (errno == E2BIG) continue;
    // An invalid or unfinished sequence: one replacement character, then go on after it.
    out.append(kReplacement);
    ++in;
    --in_left;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // Backs up over continuation bytes from the first byte past the cut: for 61 C3 A9 and max_bytes
  // 2, text[2] is A9, so end becomes 1 and the prefix is just 61.
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace tandri
