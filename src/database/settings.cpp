/*
 * Decodes the user's settings from JSON, writes them back as ordered JSON, works out which
 * provider a model name points to, and reads the numeric settings rows back from text. Decoding
 * accepts either an array in field order or an object keyed by name. Both forms route each value
 * by its position in kFieldNames through read_field to a typed reader, which writes straight into
 * the Settings being built and stops at the first error. infer_provider underlies
 * is_local_provider and allows_empty_api_key, so changing its matching order changes all three.
 * The two text readers return nothing rather than guess, leaving the caller's default in place.
 */
#include "database/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "platform/text.h"

namespace tandri {
namespace {

// The infinities and quiet NaN returned by temperature_from_text need an IEEE 754 float, so the
// build stops on any platform where float is otherwise.
static_assert(std::numeric_limits<float>::is_iec559, "temperatures are IEEE 754 floats");

// A name's position here is the index read_field switches on and the order an array form must
// follow; reordering this list without read_field would put values into the wrong fields.
constexpr std::array<std::string_view, 9> kFieldNames = {
    "api_key",       "model",    "base_url",      "max_tokens",
    "temperature",   "provider", "provider_keys", "openai_organization",
    "openai_project"};
// The first five fields must be given; the rest have defaults.
constexpr std::size_t kRequiredFields = 5;

using FieldStatus = Result<Unit, std::string>;

// Assigns only on success; a non-string leaves the field as it was and reports the type error.
FieldStatus read_text(const json& value, std::string& out) {
  if (!value.is_string()) return Err(invalid_type_error(value, "a string"));
  out = value.get<std::string>();
  return Unit{};
}

// A JSON null empties the optional; any other non-string is a type error.
FieldStatus read_optional_text(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return Unit{};
  }
  if (!value.is_string()) return Err(invalid_type_error(value, "a string"));
  out = value.get<std::string>();
  return Unit{};
}

// Only integral JSON numbers pass the type check, so 5.0 stored as a float fails it. The range is
// 0 to 4294967295: a signed -1 or an unsigned 4294967296 both give invalid_value_error.
FieldStatus read_u32(const json& value, std::uint32_t& out) {
  if (!value.is_number_integer()) return Err(invalid_type_error(value, "u32"));
  // A parsed non-negative number is unsigned, one built in code may be signed.
  const bool in_range =
      value.is_number_unsigned()
          ? value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
          : value.get<std::int64_t>() >= 0 &&
                value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!in_range) return Err(invalid_value_error(value, "u32"));
  // Reached only when in_range holds, so the value fits and reading it as uint64 loses nothing.
  out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return Unit{};
}

// Any JSON number, rounded to the nearest float; beyond the float range it becomes an
// infinity of the same sign.
FieldStatus read_f32(const json& value, float& out) {
  // is_number_integer is true for unsigned values too, so the unsigned case must come first; this
  // keeps values above the int64 range from going through a signed read.
  if (value.is_number_unsigned()) {
    out = static_cast<float>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out = static_cast<float>(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    out = static_cast<float>(value.get<double>());
  } else {
    return Err(invalid_type_error(value, "f32"));
  }
  return Unit{};
}

// Builds into a local map and assigns only when every member is a string, so a failure leaves out
// untouched.
FieldStatus read_string_map(const json& value, std::unordered_map<std::string, std::string>& out) {
  if (!value.is_object()) return Err(invalid_type_error(value, "a map"));
  std::unordered_map<std::string, std::string> map;
  for (const auto& [key, member] : value.items()) {
    if (!member.is_string()) return Err(invalid_type_error(member, "a string"));
    map[key] = member.get<std::string>();
  }
  out = std::move(map);
  return Unit{};
}

// decode only passes indices below kFieldNames.size(), and each of those has a case here.
FieldStatus read_field(std::size_t index, const json& value, Settings& out) {
  switch (index) {
    case 0:
      return read_text(value, out.api_key);
    case 1:
      return read_text(value, out.model);
    case 2:
      return read_text(value, out.base_url);
    case 3:
      return read_u32(value, out.max_tokens);
    case 4:
      return read_f32(value, out.temperature);
    case 5:
      return read_text(value, out.provider);
    case 6:
      return read_string_map(value, out.provider_keys);
    case 7:
      return read_optional_text(value, out.openai_organization);
    case 8:
      return read_optional_text(value, out.openai_project);
  }
  return Unit{};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// lower must already be lower case, because only ASCII A to Z in text is folded: "INF" matches
// "inf", but a pattern written as "Inf" would match nothing.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

Result<Settings, std::string> Settings::decode(const json& value) {
  Settings out;
  // The default provider would otherwise survive into inputs that omit it. A 5-element array stops
  // before index 5, so it also leaves provider empty.
  out.provider.clear();  // an absent provider is left to infer_provider
  if (value.is_array()) {
    // Worked cases: a 5-element array fills api_key through temperature and stops at i = 5. A
    // 3-element array fails at i = 3. A 10-element array reads all nine fields and then fails the
    // length check.
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (i >= value.size()) {
        if (i < kRequiredFields)
          return Err(invalid_length_error(i, "struct Settings with 9 elements"));
        break;
      }
      // Stops at the first field that fails to read; the partly filled out is dropped.
      if (auto read = read_field(i, value[i], out); !read) return Err(std::move(read.error()));
    }
    if (value.size() > kFieldNames.size())
      return Err(invalid_length_error(value.size(), "fewer elements in array"));
    return out;
  }
  if (!value.is_object()) return Err(invalid_type_error(value, "struct Settings"));

  std::array<bool, kFieldNames.size()> present{};
  // With several bad fields, the error reported is the first in key order, so max_tokens is
  // reported before model. Unknown keys are skipped without error.
  for (const auto& [key, field_value] : value.items()) {  // ascending key order
    const auto it = std::find(kFieldNames.begin(), kFieldNames.end(), key);
    if (it == kFieldNames.end()) continue;
    const auto index = static_cast<std::size_t>(it - kFieldNames.begin());
    if (auto read = read_field(index, field_value, out); !read) return Err(std::move(read.error()));
    present[index] = true;
  }
  // Runs only after every present field has read, so a type error is reported before a missing
  // field. The first missing field is named in declared order.
  for (std::size_t i = 0; i < kRequiredFields; ++i) {
    if (!present[i]) return Err(missing_field_error(kFieldNames[i]));
  }
  return out;
}

// provider_keys comes from an unordered map, so its keys appear in no fixed order. provider is
// written as stored, even when empty, and the two optional fields are left out when they have no
// value.
ordered_json to_json(const Settings& settings) {
  ordered_json keys = ordered_json::object();
  for (const auto& [provider, key] : settings.provider_keys) keys[provider] = key;
  ordered_json out = ordered_json::object();
  out["api_key"] = settings.api_key;
  out["model"] = settings.model;
  out["base_url"] = settings.base_url;
  out["max_tokens"] = settings.max_tokens;
  out["temperature"] = json_float32(settings.temperature);
  out["provider"] = settings.provider;
  out["provider_keys"] = std::move(keys);
  if (settings.openai_organization) out["openai_organization"] = *settings.openai_organization;
  if (settings.openai_project) out["openai_project"] = *settings.openai_project;
  return out;
}

// The order of the checks settles overlaps. "quorvel-claude" gives "quorvel". "openai/gpt-4o"
// contains "gpt" but also "/", so it falls through to the "openai/" prefix and gives "openrouter".
// "llama3:8b" gives "ollama". Anything unmatched gives "anthropic".
std::string infer_provider(const Settings& settings) {
  if (!settings.provider.empty()) return settings.provider;
  const std::string model = lower_for_matching(settings.model);
  if (starts_with(model, "quorvel")) return "quorvel";
  if (contains(model, "claude")) return "anthropic";
  if ((contains(model, "gpt") || starts_with(model, "o1") || starts_with(model, "o3")) &&
      !contains(model, "/"))
    return "openai";
  if (contains(model, "gemini")) return "google";
  if (contains(model, "minimax")) return "minimax";
  for (std::string_view prefix : {"anthropic/", "openai/", "meta-llama/", "deepseek/"}) {
    if (starts_with(model, prefix)) return "openrouter";
  }
  if (contains(model, ":")) return "ollama";
  return "anthropic";
}

bool is_local_provider(const Settings& settings) {
  static constexpr std::array<std::string_view, 6> kLocal = {"tgi",    "vllm",    "ollama",
                                                             "sglang", "localai", "lm-studio"};
  // An explicitly set provider is returned unchanged by infer_provider, so "Ollama" with a capital
  // does not match this list.
  const std::string provider = infer_provider(settings);
  return std::find(kLocal.begin(), kLocal.end(), provider) != kLocal.end();
}

bool allows_empty_api_key(const Settings& settings) {
  return is_local_provider(settings) || infer_provider(settings) == "custom";
}

// Takes an optional '+' and then digits only: no '-', spaces or point. "+0042" gives 42, while "",
// "+" and "4294967296" give nothing.
std::optional<std::uint32_t> max_tokens_from_text(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit; before the check the value is at most 4294967295 × 10 + 9, which
    // uint64 holds.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Accepts an optional sign, then digits with an optional point and an optional exponent
// (at least one digit before or after the point), or "inf", "infinity" or "nan" in any case.
std::optional<float> temperature_from_text(std::string_view text) {
  // The sign is stripped here and applied by multiplication at the end, so "-0" yields negative
  // zero and the infinity and NaN words take a sign too.
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return sign * std::numeric_limits<float>::infinity();
  if (equals_ignoring_case(text, "nan")) return sign * std::numeric_limits<float>::quiet_NaN();

  // Check the decimal form, noting the position of the first significant digit relative
  // to the point and the exponent: together they tell overflow from underflow.
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  long long order = 0;  // decimal order of the first non-zero digit, before the exponent
  bool nonzero_seen = false;
  // order counts the digits from the first non-zero one. For "123.4" it reaches 3, and the
  // decrement below makes it 2, since 1.234 × 10^2 is 123.4. Leading zeros, as in "007", are not
  // counted.
  for (; i < text.size() && is_digit(text[i]); ++i, ++int_digits) {
    if (text[i] != '0' && !nonzero_seen) nonzero_seen = true;
    if (nonzero_seen) ++order;
  }
  if (nonzero_seen) --order;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      ++frac_digits;
      // The first non-zero digit after the point sets a negative order: in "0.005" it is the third
      // fractional digit, giving -3.
      if (!nonzero_seen && text[i] != '0') {
        nonzero_seen = true;
        order = -static_cast<long long>(frac_digits);
      }
    }
  }
  // Rejects text without any digit, such as "", "." or "e5".
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    // "1e" and "1e-" end after the marker and are rejected. "1ex" has no exponent digits and fails
    // the end check below.
    if (i >= text.size()) return std::nullopt;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // The cap keeps exponent × 10 from overflowing on very long exponents. Only the sign of
      // order + exponent is used later, and a billion is far past any float range.
      exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    }
    if (exponent_negative) exponent = -exponent;
  }
  // Anything left over, such as a space, a second point or a letter, rejects the text.
  if (i != text.size()) return std::nullopt;

  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Out of range is settled by order + exponent. "1e39" gives 0 + 39 ≥ 0, so infinity. "1e-50"
  // gives -50, and "0.001e-45" gives -3 - 45, so both become zero of the parsed sign.
  if (ec == std::errc::result_out_of_range) {
    return order + exponent >= 0 ? sign * std::numeric_limits<float>::infinity() : sign * 0.0f;
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return sign * value;
}

}  // namespace tandri
