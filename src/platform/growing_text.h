#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tandri {

// A reply text as its reader writes it: it only grows. The events that show the reply so
// far share it, each naming how much of it was there, so that sending one copies nothing;
// the text is copied out only for an event that is used.
class GrowingText {
 public:
  GrowingText() = default;
  explicit GrowingText(std::string text) : text_(std::move(text)) {}
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  void append(std::string_view piece);
  std::string prefix(std::size_t length) const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The reply so far as one event shows it: a text of its own, or the first `length` bytes of a
// reader's growing text. Copies of it share the characters.
class TextSoFar {
 public:
  TextSoFar(std::string text = {}) : own_(std::make_shared<const std::string>(std::move(text))) {}
  TextSoFar(const char* text) : TextSoFar(std::string(text)) {}
  TextSoFar(std::shared_ptr<const GrowingText> shared, std::size_t length)
      : shared_(std::move(shared)), length_(length) {}

  // The text, copied out.
  std::string str() const { return shared_ ? shared_->prefix(length_) : *own_; }
  bool operator==(const TextSoFar& other) const { return str() == other.str(); }

 private:
  std::shared_ptr<const std::string> own_;
  std::shared_ptr<const GrowingText> shared_;
  std::size_t length_ = 0;
};

}  // namespace tandri
