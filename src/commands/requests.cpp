/*
 * Builds each command's request record from its JSON argument. Every decode declares its fields in
 * member order and lets decode_record check types and presence. It then reads the returned values
 * by index, so the list order and the indexes used below must match. The helpers convert the
 * already-checked values, with null standing for an absent optional.
 */
#include "commands/requests.h"

#include <array>

#include "commands/record_decoder.h"

namespace tandri {
namespace {

std::optional<std::string> optional_text(const json& value) {
  if (value.is_null()) return std::nullopt;
  // Relies on the decoder having allowed only a string or null here.
  return value.get<std::string>();
}

std::optional<std::uint32_t> optional_u32(const json& value) {
  if (value.is_null()) return std::nullopt;
  // The decoder bounded the number to 4294967295, so narrowing to 32 bits keeps its value.
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

}  // namespace

Result<TaskAgentRequest, std::string> TaskAgentRequest::decode(const json& value) {
  static constexpr std::array<FieldSpec, 4> kFields{{
      {"task_id", FieldType::Text},
      {"message", FieldType::Text},
      {"project_path", FieldType::OptionalText},
      {"max_turns", FieldType::OptionalU32},
  }};
  auto fields = decode_record(value, "TaskAgentRequest", kFields);
  if (!fields) return Err(std::move(fields.error()));
  auto& f = *fields;
  return TaskAgentRequest{f[0].get<std::string>(), f[1].get<std::string>(), optional_text(f[2]),
                          optional_u32(f[3])};
}

Result<AgentRequest, std::string> AgentRequest::decode(const json& value) {
  static constexpr std::array<FieldSpec, 4> kFields{{
      {"message", FieldType::Text},
      {"project_path", FieldType::OptionalText},
      {"system_prompt", FieldType::OptionalText},
      {"max_turns", FieldType::OptionalU32},
  }};
  auto fields = decode_record(value, "AgentRequest", kFields);
  if (!fields) return Err(std::move(fields.error()));
  auto& f = *fields;
  return AgentRequest{f[0].get<std::string>(), optional_text(f[1]), optional_text(f[2]),
                      optional_u32(f[3])};
}

Result<EnhancedChatRequest, std::string> EnhancedChatRequest::decode(const json& value) {
  static constexpr std::array<FieldSpec, 4> kFields{{
      {"conversation_id", FieldType::Text},
      {"content", FieldType::Text},
      {"project_path", FieldType::OptionalText},
      {"enable_tools", FieldType::Boolean},
  }};
  auto fields = decode_record(value, "EnhancedChatRequest", kFields);
  if (!fields) return Err(std::move(fields.error()));
  auto& f = *fields;
  // enable_tools is a Boolean field, not an optional one, so the key must be present even though
  // the struct defaults it to false.
  return EnhancedChatRequest{f[0].get<std::string>(), f[1].get<std::string>(), optional_text(f[2]),
                             f[3].get<bool>()};
}

Result<MCPToolCall, std::string> MCPToolCall::decode(const json& value) {
  static constexpr std::array<FieldSpec, 3> kFields{{
      {"server_id", FieldType::Text},
      {"tool_name", FieldType::Text},
      {"parameters", FieldType::Any},
  }};
  auto fields = decode_record(value, "MCPToolCall", kFields);
  if (!fields) return Err(std::move(fields.error()));
  auto& f = *fields;
  // parameters may be any JSON value, null included, but its key must appear.
  return MCPToolCall{f[0].get<std::string>(), f[1].get<std::string>(), std::move(f[2])};
}

}  // namespace tandri
