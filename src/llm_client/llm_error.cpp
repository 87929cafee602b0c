/*
 * Renders an LlmError as its text behind a prefix chosen by its kind.
 */
#include "llm_client/llm_error.h"

#include <fmt/format.h>

namespace tandri {

std::string LlmError::display() const {
  switch (kind) {
    case Kind::Http:
      return fmt::format("HTTP error: {}", text);
    case Kind::Api:
      return fmt::format("API error: {}", text);
    case Kind::Parse:
      return fmt::format("Parse error: {}", text);
    case Kind::UnsupportedProvider:
      return fmt::format("Unsupported provider: {}", text);
  }
  // A kind outside the enumerators returns the carried text without a prefix.
  return text;
}

}  // namespace tandri
