#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandri {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Checks a byte stream for well-formed UTF-8 piece by piece, holding nothing but the bytes
// of a character split between two pieces.
class Utf8StreamValidator {
 public:
  // False once the stream so far is not well-formed.
  bool feed(std::string_view bytes);
  // True when the whole stream was well-formed and did not end inside a character.
  bool finish() const { return valid_ && held_size_ == 0; }

 private:
  unsigned char held_[4] = {};
  std::size_t held_size_ = 0;
  bool valid_ = true;
};

// Decodes a byte stream as UTF-8 piece by piece. A character whose bytes are split between
// two pieces comes out whole; every ill-formed sequence becomes U+FFFD (one per maximal
// ill-formed subpart, as the Unicode standard recommends).
class Utf8StreamDecoder {
 public:
  // Appends the text of `bytes` to `out`. An unfinished character at the end is held back
  // until the next piece completes it.
  void decode(std::string_view bytes, std::string& out);

  // Ends the stream: a character cut short at the end becomes one U+FFFD. A reader that
  // drops such bytes simply does not call it.
  void finish(std::string& out);

  // True while an unfinished character is held back.
  bool has_pending() const { return pending_size_ != 0; }

 private:
  char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

// Decoded text that keeps only its beginning: once `keep_limit` bytes are kept, later pieces
// are only counted. The full decoded length is counted regardless, so large streams can be
// measured without being held. Several decoders (one per stream of a source) may feed it.
class CappedText {
 public:
  explicit CappedText(std::size_t keep_limit = std::string::npos) : keep_limit_(keep_limit) {}

  // Adds the text `decoder` makes of `bytes`.
  void decode(Utf8StreamDecoder& decoder, std::string_view bytes);
  // Adds what `decoder` still holds at the stream's end.
  void finish(Utf8StreamDecoder& decoder);

  // At least the first `keep_limit` bytes of the text (whole pieces, so possibly more).
  const std::string& kept() const { return kept_; }
  std::size_t decoded_length() const { return decoded_length_; }

 private:
  // Where the next decoded piece goes: the kept text, or a scratch buffer once full.
  std::string& target();

  std::size_t keep_limit_;
  std::string kept_;
  std::string scratch_;
  std::size_t decoded_length_ = 0;
};

// Decodes a byte stream like Utf8StreamDecoder into a CappedText.
class Utf8CappedDecoder {
 public:
  explicit Utf8CappedDecoder(std::size_t keep_limit = std::string::npos) : text_(keep_limit) {}

  void feed(std::string_view bytes) { text_.decode(decoder_, bytes); }
  // Ends the stream: a sequence cut short at the end becomes one U+FFFD.
  void finish() { text_.finish(decoder_); }

  const std::string& kept() const { return text_.kept(); }
  std::size_t decoded_length() const { return text_.decoded_length(); }

 private:
  Utf8StreamDecoder decoder_;
  CappedText text_;
};

// The whole of `bytes` as UTF-8 text, ill-formed sequences (an unfinished last character
// included) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// `bytes` decoded from `charset` (a name as a Content-Type header gives it) into UTF-8.
// UTF-8 is assumed when the charset is empty or unknown.
std::string decode_text(std::string_view bytes, std::string_view charset);

// The longest prefix of valid UTF-8 `text` that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace tandri
