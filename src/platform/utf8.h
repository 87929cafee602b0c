#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandri {

// Decodes a byte stream as UTF-8 piece by piece. A character whose bytes are split between
// two pieces comes out whole; every ill-formed sequence becomes U+FFFD (one per maximal
// ill-formed subpart, as the Unicode standard recommends).
class Utf8StreamDecoder {
 public:
  // Appends the text of `bytes` to `out`. An unfinished character at the end is held back
  // until the next piece completes it.
  void decode(std::string_view bytes, std::string& out);

  // True while an unfinished character is held back. At the end of the stream such bytes
  // are simply dropped by not calling decode again.
  bool has_pending() const { return pending_size_ != 0; }

 private:
  char pending_[4] = {};
  std::size_t pending_size_ = 0;
};

// The whole of `bytes` as UTF-8 text, ill-formed sequences (an unfinished last character
// included) replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// `bytes` decoded from `charset` (a name as a Content-Type header gives it) into UTF-8.
// UTF-8 is assumed when the charset is empty or unknown.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace tandri
