/*
 * Finds the plan block and the step markers that a model writes in its reply text. The RE2
 * patterns are built from TANDRI_WS and TANDRI_DIGIT, so Unicode spaces and digits also match.
 * Every captured number then goes through read_step_number, which accepts only ASCII digits that
 * fit an int32. A marker written with other digits therefore matches but is dropped.
 */
#include "agent/plan_markers.h"

#include <charconv>
#include <string>

#include <re2/re2.h>

#include "platform/text.h"

namespace tandri {
namespace {

// Unicode white space and decimal digits; RE2's \s and \d cover ASCII only.
#define TANDRI_WS "[\\t\\n\\x0B\\f\\r\\x{85}\\p{Z}]"
#define TANDRI_DIGIT "\\p{Nd}"

// A number as the model wrote it, when it is plain ASCII digits that fit.
std::optional<std::int32_t> read_step_number(std::string_view digits) {
  std::int32_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  // This rejects both overflow and a partial parse. For example, "99999999999" fails as out of
  // range, and non-ASCII digits fail because from_chars reads ASCII digits only.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::vector<std::int32_t> find_markers(std::string_view text, const char* pattern) {
  // The pattern is compiled anew on each call.
  const RE2 marker(pattern);
  std::vector<std::int32_t> steps;
  re2::StringPiece rest(text.data(), text.size());
  re2::StringPiece digits;
  // FindAndConsume moves rest past each match, so markers are found left to right without overlap.
  while (RE2::FindAndConsume(&rest, marker, &digits)) {
    if (auto step = read_step_number(std::string_view(digits.data(), digits.size())))
      steps.push_back(*step);
  }
  return steps;
}

}  // namespace

std::optional<std::vector<PlanStepInput>> extract_plan_steps(std::string_view text) {
  // (?s) lets "." cross line feeds, and the lazy group stops at the first "</plan>", so only the
  // first block is read.
  const RE2 block("(?s)<plan>(.*?)</plan>");
  // Without (?s), "(.+)" stops at the line end, so each description is the rest of its line. For
  // example, "1. Read it\n2. Edit it" yields steps 1 and 2.
  const RE2 item("(" TANDRI_DIGIT "+)\\." TANDRI_WS "*(.+)");

  re2::StringPiece body;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), block, &body))
    return std::nullopt;

  std::vector<PlanStepInput> steps;
  re2::StringPiece rest = body;
  re2::StringPiece digits;
  std::string description;
  while (RE2::FindAndConsume(&rest, item, &digits, &description)) {
    auto step = read_step_number(std::string_view(digits.data(), digits.size()));
    // An item whose number does not fit is skipped, and the scan goes on.
    if (!step) continue;
    steps.push_back({*step, std::string(trim_white_space(description))});
  }
  // A block with no readable item counts as no plan.
  if (steps.empty()) return std::nullopt;
  return steps;
}

std::vector<std::int32_t> extract_step_starts(std::string_view text) {
  return find_markers(text, "\\[STEP" TANDRI_WS "*(" TANDRI_DIGIT "+)" TANDRI_WS "*START\\]");
}

std::vector<std::int32_t> extract_step_dones(std::string_view text) {
  return find_markers(text, "\\[STEP" TANDRI_WS "*(" TANDRI_DIGIT "+)" TANDRI_WS "*DONE\\]");
}

}  // namespace tandri
