/*
 * Each method holds the mutex, so one thread can append while others copy a prefix.
 */
#include "platform/growing_text.h"

namespace tandri {

void GrowingText::append(std::string_view piece) {
  std::lock_guard lock(mutex_);
  text_.append(piece);
}

std::string GrowingText::prefix(std::size_t length) const {
  std::lock_guard lock(mutex_);
  return text_.substr(0, length);
}

}  // namespace tandri
