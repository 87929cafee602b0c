#include "tools/utf8.h"

#include <cstdint>
#include <cstring>

namespace tandri {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// What stands at the start of `data`: a whole well-formed sequence, an ill-formed one (to be
// replaced as a unit), or a well-formed start that the data cuts short.
struct SequenceCheck {
  std::size_t length;    // > 0: a complete, valid sequence
  std::size_t consumed;  // length == 0: bytes to replace by one U+FFFD
  bool truncated;        // length == 0: data ended inside a valid start
};

SequenceCheck check_sequence(const unsigned char* data, std::size_t size) {
  const unsigned char lead = data[0];
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0x80) return {1, 0, false};
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= size) return {0, i, true};
    const unsigned char byte = data[i];
    const bool ok = i == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
    if (!ok) return {0, i, false};
  }
  return {need, 0, false};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII runs are checked eight bytes at a time.
    while (i + 8 <= size) {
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
    const SequenceCheck check = check_sequence(data + i, size - i);
    if (check.length == 0) return false;
    i += check.length;
  }
  return true;
}

void Utf8LossyDecoder::emit(std::string_view piece) {
  decoded_length_ += piece.size();
  if (kept_.size() < keep_limit_) kept_.append(piece);
}

std::size_t Utf8LossyDecoder::decode(std::string_view text, bool at_end) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  std::size_t run_start = 0;  // start of the valid run not yet emitted
  while (i < size) {
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const SequenceCheck check = check_sequence(data + i, size - i);
    if (check.length > 0) {
      i += check.length;
      continue;
    }
    if (check.truncated && !at_end) {
      emit(text.substr(run_start, i - run_start));
      return i;  // keep the unfinished start for the next piece
    }
    emit(text.substr(run_start, i - run_start));
    emit(kReplacement);
    i += check.consumed;
    run_start = i;
  }
  emit(text.substr(run_start, size - run_start));
  return size;
}

void Utf8LossyDecoder::feed(std::string_view bytes) {
  if (pending_.empty()) {
    const std::size_t used = decode(bytes, false);
    pending_.assign(bytes.substr(used));
    return;
  }
  // A sequence was split between pieces: decode it together with the new bytes.
  std::string joined = pending_ + std::string(bytes);
  const std::size_t used = decode(joined, false);
  pending_ = joined.substr(used);
}

void Utf8LossyDecoder::finish() {
  if (!pending_.empty()) {
    decode(pending_, true);
    pending_.clear();
  }
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  Utf8LossyDecoder decoder;
  decoder.feed(bytes);
  decoder.finish();
  return decoder.kept();
}

std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += !is_continuation(byte);
  return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace tandri
