/*
 * Lists the Engine's containers and images as tab-separated text tables for the docker_list and
 * docker_images tools. Each entry point builds a request, and list sends it through send_json and
 * hands the decoded reply to a table function. Each table function first checks that the reply is
 * an array of objects, then reads each summary's members. The first member of the wrong type fails
 * the whole listing with a JSON error, which reaches the caller as text naming the listing that
 * failed.
 */
#include <cstdint>

#include <fmt/format.h>

#include "platform/json_util.h"
#include "tools/docker/docker_tools.h"

namespace tandri::docker {
namespace {

using Decoded = Result<std::string, EngineError>;

// A summary member that may be absent or null; any other value than a string is a reply we
// cannot read.
Result<std::optional<std::string>, EngineError> optional_string(const json& summary,
                                                                std::string_view key) {
  // An absent member and a null one both read as no value, which the table prints as "-".
  const json* value = json_member(summary, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return Err(EngineError::json(invalid_type_error(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

// An array of strings, or null (which reads as no array at all).
Result<std::optional<std::vector<std::string>>, EngineError> optional_strings(
    const json& summary, std::string_view key) {
  // One element that is not a string fails the whole array; it is never skipped.
  const json* value = json_member(summary, key);
  if (value == nullptr || value->is_null()) return std::optional<std::vector<std::string>>();
  if (!value->is_array()) return Err(EngineError::json(invalid_type_error(*value, "a sequence")));
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return Err(EngineError::json(invalid_type_error(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

// The separator is chosen by comparing addresses with the front element, so equal strings later in
// the list still get ", " before them: {"a","a"} gives "a, a", and an empty vector gives "".
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (&item != &items.front()) out += ", ";
    out += item;
  }
  return out;
}

// The first `count` characters (not bytes) of UTF-8 `text`.
std::string first_characters(const std::string& text, std::size_t count) {
  // Each step passes one lead byte, then every continuation byte (10xxxxxx) after it. For "héllo"
  // with count 2: 'h' takes end to 1, and 'é' is two bytes, taking end to 3, giving "hé".
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

// Returns the reply itself once every element is known to be an object, so callers iterate the
// reply directly.
Result<const json*, EngineError> summaries(const json& reply) {
  if (!reply.is_array()) return Err(EngineError::json(invalid_type_error(reply, "a sequence")));
  for (const auto& item : reply) {
    if (!item.is_object()) return Err(EngineError::json(invalid_type_error(item, "a map")));
  }
  return &reply;
}

Decoded container_table(const json& reply) {
  auto list = summaries(reply);
  if (!list) return Err(std::move(list).error());
  // An empty array gives a message rather than a table with only its header row.
  if (reply.empty()) return std::string("No containers found");
  std::string text = "CONTAINER ID\tIMAGE\tSTATUS\tNAMES\n";
  for (const auto& container : reply) {
    // All four members are read before any is checked, but the error returned is the first in the
    // order Id, Image, Status, Names.
    auto id = optional_string(container, "Id");
    auto image = optional_string(container, "Image");
    auto status = optional_string(container, "Status");
    auto names = optional_strings(container, "Names");
    if (!id) return Err(std::move(id).error());
    if (!image) return Err(std::move(image).error());
    if (!status) return Err(std::move(status).error());
    if (!names) return Err(std::move(names).error());
    // The Id is cut to its first 12 characters; each absent member prints as "-".
    text += fmt::format("{}\t{}\t{}\t{}\n", id->has_value() ? first_characters(**id, 12) : "-",
                        image->value_or("-"), status->value_or("-"),
                        names->has_value() ? join(**names) : "-");
  }
  return text;
}

// The members an image summary must carry, and what each must hold.
enum class Expect { String, Integer, Strings, Labels };
struct Member {
  std::string_view key;
  Expect expect;
};
// Every image summary must carry all nine members, although the table shows only RepoTags and
// Size; one absent member fails the whole listing.
constexpr Member kImageMembers[] = {
    {"Id", Expect::String},           {"ParentId", Expect::String}, {"RepoTags", Expect::Strings},
    {"RepoDigests", Expect::Strings}, {"Created", Expect::Integer}, {"Size", Expect::Integer},
    {"SharedSize", Expect::Integer},  {"Labels", Expect::Labels},   {"Containers", Expect::Integer},
};

Status<EngineError> check_image_summary(const json& image) {
  for (const auto& [key, expect] : kImageMembers) {
    const json* value = json_member(image, key);
    // Absence always fails, but null passes for Strings and Labels; for String and Integer, null
    // fails the type test.
    if (value == nullptr) return Err(EngineError::json(missing_field_error(key)));
    switch (expect) {
      case Expect::String:
        if (!value->is_string())
          return Err(EngineError::json(invalid_type_error(*value, "a string")));
        break;
      case Expect::Integer:
        // An Integer member must read through json_int64.
        if (!json_int64(*value)) return Err(EngineError::json(invalid_type_error(*value, "i64")));
        break;
      case Expect::Strings: {
        // Reuses optional_strings, so a null RepoTags or RepoDigests passes and any non-string
        // element fails.
        auto strings = optional_strings(image, key);
        if (!strings) return Err(std::move(strings).error());
        break;
      }
      case Expect::Labels:
        // Labels must be null or an object whose every value is a string.
        if (!value->is_null() && !value->is_object()) {
          return Err(EngineError::json(invalid_type_error(*value, "a map")));
        }
        if (!value->is_object()) break;
        for (const auto& label : *value) {
          if (!label.is_string())
            return Err(EngineError::json(invalid_type_error(label, "a string")));
        }
        break;
    }
  }
  return Unit{};
}

Decoded image_table(const json& reply) {
  auto list = summaries(reply);
  if (!list) return Err(std::move(list).error());
  if (reply.empty()) return std::string("No images found");
  std::string text = "REPOSITORY:TAG\tSIZE\n";
  for (const auto& image : reply) {
    // The check comes first because the next lines dereference tags and read Size with at and get,
    // relying on both already having passed.
    if (auto checked = check_image_summary(image); !checked) return Err(std::move(checked).error());
    auto tags = optional_strings(image, "RepoTags");
    const std::string joined = join(tags->value_or(std::vector<std::string>{}));
    if (joined.empty() || joined == "<none>:<none>") continue;
    const std::int64_t size = image.at("Size").get<std::int64_t>();
    // Integer division truncates: 1,499,999 bytes prints as "1MB", and anything under 1,000,000
    // prints as "0MB".
    text += fmt::format("{}\t{}MB\n", joined, size / 1000000);
  }
  return text;
}

Decoded list(EngineClient& engine, EngineRequest request, Decoded (*table)(const json&)) {
  auto reply = engine.send_json(request);
  if (!reply) return Err(std::move(reply).error());
  return table(*reply);
}

}  // namespace

Result<std::string, std::string> execute_docker_list(EngineClient& engine, const ToolUse& call) {
  const json* all = json_member(call.input, "all");
  // Only a JSON boolean true turns "all" on; an absent member, the string "true" or any other
  // value means false.
  const bool show_all = all != nullptr && all->is_boolean() && all->get<bool>();
  EngineRequest request;
  request.path = "/containers/json";
  request.query = {{"all", show_all ? "true" : "false"}, {"size", "false"}, {"filters", "{}"}};
  auto text = list(engine, std::move(request), container_table);
  if (!text) return Err(fmt::format("Failed to list containers: {}", text.error().display()));
  return std::move(*text);
}

Result<std::string, std::string> execute_docker_images(EngineClient& engine) {
  EngineRequest request;
  request.path = "/images/json";
  auto text = list(engine, std::move(request), image_table);
  if (!text) return Err(fmt::format("Failed to list images: {}", text.error().display()));
  return std::move(*text);
}

}  // namespace tandri::docker
