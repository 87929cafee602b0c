/*
 * Converts MCP records between JSON and their structs: MCPServerConfig is decoded through
 * decode_record's field table, and each type has a to_json that writes an ordered_json with its
 * keys in a fixed order. Absent optional texts are JSON null in both directions, through
 * optional_json and optional_text.
 */
#include "mcp/types.h"

#include <array>

#include "commands/record_decoder.h"

namespace tandri {
namespace {

ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

std::optional<std::string> optional_text(const json& value) {
  // A JSON null becomes absent; any other value is read as a string.
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

Result<MCPServerConfig, std::string> MCPServerConfig::decode(const json& value) {
  // The positions in this table are the indices f[0] to f[7] below, and they follow
  // MCPServerConfig's member order.
  static constexpr std::array<FieldSpec, 8> kFields{{
      {"id", FieldType::Text},
      {"name", FieldType::Text},
      {"server_url", FieldType::Text},
      {"oauth_client_id", FieldType::OptionalText},
      {"oauth_client_secret", FieldType::OptionalText},
      {"enabled", FieldType::Boolean},
      {"created_at", FieldType::Text},
      {"updated_at", FieldType::Text},
  }};
  auto fields = decode_record(value, "MCPServerConfig", kFields);
  if (!fields) return Err(std::move(fields.error()));
  auto& f = *fields;
  return MCPServerConfig{f[0].get<std::string>(), f[1].get<std::string>(), f[2].get<std::string>(),
                         optional_text(f[3]),     optional_text(f[4]),     f[5].get<bool>(),
                         f[6].get<std::string>(), f[7].get<std::string>()};
}

ordered_json to_json(const MCPServerConfig& config) {
  ordered_json out = ordered_json::object();
  out["id"] = config.id;
  out["name"] = config.name;
  out["server_url"] = config.server_url;
  out["oauth_client_id"] = optional_json(config.oauth_client_id);
  // The secret is written as the config holds it; records handed out by McpStorage hold it in the
  // clear.
  out["oauth_client_secret"] = optional_json(config.oauth_client_secret);
  out["enabled"] = config.enabled;
  out["created_at"] = config.created_at;
  out["updated_at"] = config.updated_at;
  return out;
}

const char* status_text(McpServerStatus status) {
  switch (status) {
    case McpServerStatus::Connected:
      return "Connected";
    case McpServerStatus::Disconnected:
      return "Disconnected";
    case McpServerStatus::Connecting:
      return "Connecting";
    case McpServerStatus::Error:
      return "Error";
  }
  // Reached only for a value outside the four named enumerators, which then reads as "Error".
  return "Error";
}

ordered_json to_json(const McpTool& tool) {
  ordered_json out = ordered_json::object();
  out["server_id"] = tool.server_id;
  out["name"] = tool.name;
  out["description"] = tool.description;
  out["input_schema"] = tool.input_schema;
  return out;
}

ordered_json to_json(const McpServerState& state) {
  ordered_json tools = ordered_json::array();
  // Each tool is nested as its own object, in the order of state.tools.
  for (const auto& tool : state.tools) tools.push_back(to_json(tool));
  ordered_json out = ordered_json::object();
  out["id"] = state.id;
  out["name"] = state.name;
  out["status"] = status_text(state.status);
  out["tools"] = std::move(tools);
  out["last_error"] = optional_json(state.last_error);
  return out;
}

ordered_json to_json(const McpToolResult& result) {
  ordered_json out = ordered_json::object();
  out["success"] = result.success;
  out["result"] = result.result;
  out["error"] = optional_json(result.error);
  return out;
}

}  // namespace tandri
