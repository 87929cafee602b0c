#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace tandri::docker {

// Turns a container's log stream, as the Engine sends it for a container without a terminal,
// into text. The stream is a series of frames: an 8-byte header (byte 0 the stream: 0 stdin,
// 1 stdout, 2 stderr; bytes 1-3 zero; bytes 4-7 the payload length, big-endian) and the
// payload. Frames may be cut anywhere between reads. A stream that does not open with such a
// header is raw output and is taken as it comes.
//
// Standard output and standard error interleave in arrival order with nothing added. Each
// stream has its own incremental UTF-8 decoder, so a character split between two frames
// comes out whole; ill-formed bytes become U+FFFD.
//
// Only the beginning of the text is kept: once `keep_limit` bytes are kept, later text is
// only counted, so a container that writes gigabytes costs no more than the limit.
class LogStreamDecoder {
 public:
  explicit LogStreamDecoder(std::size_t keep_limit = std::string::npos) : text_(keep_limit) {}

  // Feeds the next bytes of the stream.
  void feed(std::string_view bytes);

  // Ends the stream: a character cut short at the end becomes U+FFFD.
  void finish();

  // At least the first `keep_limit` bytes of the text (whole pieces, so possibly more); all
  // of it when it is no longer.
  const std::string& kept() const { return text_.kept(); }
  // The length of the whole text in bytes, kept or not.
  std::uint64_t decoded_length() const { return text_.decoded_length(); }
  // The payload bytes seen so far (headers not counted).
  std::uint64_t payload_bytes() const { return payload_bytes_; }

 private:
  enum class Mode { Undecided, Framed, Raw };

  void emit(std::string_view payload);
  Utf8StreamDecoder& decoder_for(unsigned char stream);

  Mode mode_ = Mode::Undecided;
  std::array<char, 8> header_{};
  std::size_t header_size_ = 0;
  std::uint32_t payload_left_ = 0;
  unsigned char stream_ = 1;
  std::array<Utf8StreamDecoder, 3> decoders_;
  std::uint64_t payload_bytes_ = 0;
  CappedText text_;
};

}  // namespace tandri::docker
