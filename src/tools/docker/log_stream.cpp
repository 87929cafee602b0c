#include "tools/docker/log_stream.h"

#include <algorithm>

namespace tandri::docker {
namespace {

constexpr std::size_t kHeaderSize = 8;

// Whether `byte`, at `index` of the first 4 bytes, fits a frame header.
bool fits_header(std::size_t index, unsigned char byte) {
  return index == 0 ? byte <= 2 : byte == 0;
}

}  // namespace

void LogStreamDecoder::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    if (mode_ == Mode::Raw) {
      emit(bytes);
      return;
    }
    if (payload_left_ > 0) {
      const std::size_t take = std::min<std::size_t>(payload_left_, bytes.size());
      emit(bytes.substr(0, take));
      payload_left_ -= static_cast<std::uint32_t>(take);
      bytes.remove_prefix(take);
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(bytes.front());
    if (mode_ == Mode::Undecided && !fits_header(header_size_, byte)) {
      // Not a frame header: everything so far was raw output.
      mode_ = Mode::Raw;
      stream_ = 1;
      emit(std::string_view(header_.data(), header_size_));
      header_size_ = 0;
      continue;
    }
    header_[header_size_++] = static_cast<char>(byte);
    bytes.remove_prefix(1);
    if (mode_ == Mode::Undecided && header_size_ == 4) mode_ = Mode::Framed;
    if (header_size_ == kHeaderSize) {
      stream_ = static_cast<unsigned char>(header_[0]);
      payload_left_ = 0;
      for (std::size_t i = 4; i < kHeaderSize; ++i) {
        payload_left_ = (payload_left_ << 8) | static_cast<unsigned char>(header_[i]);
      }
      header_size_ = 0;
    }
  }
}

void LogStreamDecoder::finish() {
  // A stream too short to tell was raw output; a header cut short carries no payload.
  if (mode_ == Mode::Undecided && header_size_ > 0) {
    stream_ = 1;
    emit(std::string_view(header_.data(), header_size_));
  }
  header_size_ = 0;
  for (unsigned char stream : {1, 2, 0}) text_.finish(decoder_for(stream));
}

void LogStreamDecoder::emit(std::string_view payload) {
  payload_bytes_ += payload.size();
  text_.decode(decoder_for(stream_), payload);
}

Utf8StreamDecoder& LogStreamDecoder::decoder_for(unsigned char stream) {
  return decoders_[stream <= 2 ? stream : 1];
}

}  // namespace tandri::docker
