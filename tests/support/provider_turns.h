#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Streamed model replies with tool calls, in each provider's wire format, for scripting the
// test peer turn by turn.
namespace tandri::testing::turns {

struct Call {
  std::string id;  // Google replies carry no id; there it names the thought signature
  std::string name;
  nlohmann::json input;
};

struct Turn {
  std::vector<std::string> pieces;  // the reply text, piece by piece
  std::optional<Call> call;
};

std::string anthropic(const Turn& turn);
std::string openai(const Turn& turn);
std::string google(const Turn& turn);  // lines end in CRLF

}  // namespace tandri::testing::turns
