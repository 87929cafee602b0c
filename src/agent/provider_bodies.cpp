/*
 * Translates an agent turn's request, held in Anthropic's message form, into the request bodies of
 * OpenAI Chat Completions and Google Gemini. Both builders first turn each history message into
 * JSON with request_content_json, then walk its content blocks. Text, tool_use and tool_result
 * blocks are mapped to the provider's own shapes, and any other block type is dropped. Tool
 * definitions are rewritten too, with Gemini's schemas pruned by gemini_schema. The Gemini builder
 * first scans the whole history, because a tool result there must carry the name and signature of
 * the call it answers.
 */
#include "agent/provider_bodies.h"

#include <map>
#include <string>

#include "agent/message_builder.h"
#include "claude/messages.h"
#include "llm_client/model_rules.h"

namespace tandri {
namespace {

// A member copied as it is, or null when the block lacks it.
json member_or_null(const json& object, const char* key) {
  const json* value = json_member(object, key);
  return value ? *value : json();
}

}  // namespace

// ---- OpenAI Chat Completions ----

json openai_agent_tools(const std::vector<ToolDefinition>& tools) {
  json out = json::array();
  for (const auto& tool : tools) {
    // Each tool becomes a function tool, and its input schema is passed through unchanged as
    // parameters.
    out.push_back({{"type", "function"},
                   {"function",
                    {{"name", tool.name},
                     {"description", tool.description},
                     {"parameters", tool.input_schema}}}});
  }
  return out;
}

namespace {

// OpenAI takes the arguments as a JSON string, so the input is serialised compactly; a missing
// input becomes "{}". A missing id or name becomes null.
json openai_tool_call(const json& block) {
  const json* input = json_member(block, "input");
  return {{"id", member_or_null(block, "id")},
          {"type", "function"},
          {"function",
           {{"name", member_or_null(block, "name")},
            {"arguments", dump_compact(input ? *input : json::object())}}}};
}

// A history message may become several: tool results each become a "tool" message, and
// the text and tool calls of the message follow as one more.
void append_openai_messages(const std::string& role, const json& content, json& out) {
  // A plain-text message keeps its role and its string content.
  if (content.is_string()) {
    out.push_back({{"role", role}, {"content", content}});
    return;
  }
  // Content that is neither a string nor an array adds no message.
  if (!content.is_array()) return;
  std::vector<std::string> texts;
  json tool_calls = json::array();
  for (const auto& block : content) {
    const std::string* type = json_string_member(block, "type");
    if (!type) continue;
    if (*type == "text") {
      if (const std::string* text = json_string_member(block, "text")) texts.push_back(*text);
    } else if (*type == "tool_use") {
      tool_calls.push_back(openai_tool_call(block));
    } else if (*type == "tool_result") {
      // Results are pushed at once, so they come before the message built from the same blocks'
      // texts and tool calls.
      out.push_back({{"role", "tool"},
                     {"tool_call_id", member_or_null(block, "tool_use_id")},
                     {"content", member_or_null(block, "content")}});
    }
  }
  // A message that held only tool results has nothing more to add.
  if (texts.empty() && tool_calls.empty()) return;
  json message = {{"role", role}};
  if (texts.empty()) {
    // Tool calls with no text give a null content rather than an empty string.
    message["content"] = nullptr;
  } else {
    std::string joined = texts.front();
    // Several text blocks are joined with line feeds: "a" and "b" give "a\nb".
    for (std::size_t i = 1; i < texts.size(); ++i) joined += "\n" + texts[i];
    message["content"] = std::move(joined);
  }
  if (!tool_calls.empty()) message["tool_calls"] = std::move(tool_calls);
  out.push_back(std::move(message));
}

}  // namespace

json build_openai_agent_request(const ClaudeRequest& request) {
  json messages = json::array();
  if (!request.system.empty())
    messages.push_back({{"role", "system"}, {"content", request.system}});
  for (const auto& message : request.messages)
    append_openai_messages(message.role, request_content_json(message.content), messages);

  json body = json::object();
  // Models that is_legacy_gpt_model accepts get "max_tokens"; all others get
  // "max_completion_tokens".
  body[is_legacy_gpt_model(request.model) ? "max_tokens" : "max_completion_tokens"] =
      request.max_tokens;
  body["messages"] = std::move(messages);
  body["model"] = request.model;
  body["stream"] = request.stream;
  // Temperature is sent only when it is set and supports_temperature allows it for this model.
  if (request.temperature && supports_temperature(request.model))
    body["temperature"] = json_widened_float(*request.temperature);
  if (!request.tools.empty()) {
    // tool_choice is sent only when there are tools.
    body["tool_choice"] = "auto";
    body["tools"] = openai_agent_tools(request.tools);
  }
  return body;
}

// ---- Google ----

namespace {

// Gemini refuses an object schema with an empty "properties": such a tool (one that takes
// no parameters) is declared without "parameters".
bool has_parameters(const json& schema) {
  // A non-object schema, or one whose "properties" is absent, not an object or empty, has no
  // parameters. For example, {"type":"object","properties":{}} gives false.
  if (!schema.is_object()) return false;
  const json* properties = json_member(schema, "properties");
  return properties && properties->is_object() && !properties->empty();
}

struct CallInfo {
  std::string name;
  std::optional<std::string> signature;
};

// What the history's tool calls tell about each call id: the function's name (a function
// response must name the function, not the call) and the thought signature to send back.
std::map<std::string, CallInfo> calls_by_id(const std::vector<json>& contents) {
  std::map<std::string, CallInfo> calls;
  for (const auto& content : contents) {
    if (!content.is_array()) continue;
    for (const auto& block : content) {
      const std::string* type = json_string_member(block, "type");
      if (!type || *type != "tool_use") continue;
      const std::string* id = json_string_member(block, "id");
      if (!id) continue;
      // operator[] creates the entry, so an id without a name still gets an entry with an empty
      // name. A later block with the same id overwrites whichever fields it has.
      CallInfo& info = calls[*id];
      if (const std::string* name = json_string_member(block, "name")) info.name = *name;
      if (const std::string* signature = json_string_member(block, "thought_signature"))
        info.signature = *signature;
    }
  }
  return calls;
}

std::optional<json> gemini_part(const json& block, const std::map<std::string, CallInfo>& calls) {
  const std::string* type = json_string_member(block, "type");
  if (!type) return std::nullopt;
  if (*type == "text") {
    const std::string* text = json_string_member(block, "text");
    // A text block without a string text is dropped.
    if (!text) return std::nullopt;
    return json{{"text", *text}};
  }
  if (*type == "tool_use") {
    // A missing name or input becomes null.
    json part = {
        {"functionCall",
         {{"name", member_or_null(block, "name")}, {"args", member_or_null(block, "input")}}}};
    if (const std::string* signature = json_string_member(block, "thought_signature"))
      part["thoughtSignature"] = *signature;
    return part;
  }
  if (*type == "tool_result") {
    const std::string* id = json_string_member(block, "tool_use_id");
    // A result without an id is looked up, and possibly named, as "unknown".
    const std::string call_id = id ? *id : "unknown";
    auto call = calls.find(call_id);
    // When no earlier tool_use names this id, the call id itself is used as the function name.
    const bool named = call != calls.end() && !call->second.name.empty();
    json part = {{"functionResponse",
                  {{"name", named ? call->second.name : call_id},
                   {"response", {{"content", member_or_null(block, "content")}}}}}};
    // The call's signature is repeated on its response part.
    if (call != calls.end() && call->second.signature)
      part["thoughtSignature"] = *call->second.signature;
    return part;
  }
  return std::nullopt;
}

}  // namespace

json gemini_schema(json schema) {
  // Booleans and other non-object schemas are returned unchanged.
  if (!schema.is_object()) return schema;
  // Erasing by key does nothing when the key is absent.
  schema.erase("$schema");
  schema.erase("additionalProperties");
  // Sub-schemas: the members of "properties", "items", and the parts of a combination.
  if (auto properties = schema.find("properties");
      properties != schema.end() && properties->is_object()) {
    for (auto& property : properties->items()) property.value() = gemini_schema(property.value());
  }
  // The recursion leaves a non-object "items" as it is.
  if (auto items = schema.find("items"); items != schema.end()) *items = gemini_schema(*items);
  for (const char* key : {"anyOf", "oneOf", "allOf"}) {
    if (auto parts = schema.find(key); parts != schema.end() && parts->is_array()) {
      for (auto& part : *parts) part = gemini_schema(part);
    }
  }
  return schema;
}

json gemini_agent_function_declarations(const std::vector<ToolDefinition>& tools) {
  json out = json::array();
  for (const auto& tool : tools) {
    json declaration = {{"name", tool.name}, {"description", tool.description}};
    // A tool without parameters is declared with no "parameters" key at all.
    if (has_parameters(tool.input_schema))
      declaration["parameters"] = gemini_schema(tool.input_schema);
    out.push_back(std::move(declaration));
  }
  return out;
}

json build_gemini_agent_request(const ClaudeRequest& request) {
  std::vector<json> contents;
  contents.reserve(request.messages.size());
  for (const auto& message : request.messages)
    contents.push_back(request_content_json(message.content));
  // This map is built over the whole history before any entry, so a result can find its call in
  // any earlier message.
  const auto calls = calls_by_id(contents);

  json entries = json::array();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const std::string& role = request.messages[i].role;
    json parts = json::array();
    if (contents[i].is_string()) {
      // String content becomes a single text part.
      parts.push_back({{"text", contents[i]}});
    } else if (contents[i].is_array()) {
      for (const auto& block : contents[i])
        if (auto part = gemini_part(block, calls)) parts.push_back(std::move(*part));
    }
    // A message whose blocks all fail to map, e.g. one with only unknown block types, is left out
    // rather than sent with empty parts.
    if (parts.empty()) continue;
    // Gemini's name for the assistant role is "model"; every other role passes through.
    entries.push_back(
        {{"role", role == "assistant" ? "model" : role}, {"parts", std::move(parts)}});
  }

  json body = json::object();
  body["contents"] = std::move(entries);
  // Only the token limit goes into generationConfig; the request's temperature is not sent here.
  body["generationConfig"] = {{"maxOutputTokens", request.max_tokens}};
  // The system prompt travels apart from the contents, as one text part.
  if (!request.system.empty())
    body["systemInstruction"] = {{"parts", json::array({{{"text", request.system}}})}};
  if (!request.tools.empty())
    body["tools"] = json::array(
        {{{"functionDeclarations", gemini_agent_function_declarations(request.tools)}}});
  return body;
}

}  // namespace tandri
