#include "tools/tool_schema.h"

namespace tandri {

json object_schema(std::initializer_list<SchemaProperty> properties) {
  json schema = json::object();
  schema["type"] = "object";
  json& props = schema["properties"] = json::object();
  for (const auto& property : properties) {
    json entry = {{"type", property.type}, {"description", property.description}};
    if (property.type == "array") entry["items"] = {{"type", "string"}};
    props[std::string(property.name)] = std::move(entry);
  }
  return schema;
}

json object_schema(std::initializer_list<SchemaProperty> properties,
                   std::initializer_list<std::string_view> required) {
  json schema = object_schema(properties);
  json& names = schema["required"] = json::array();
  for (auto name : required) names.push_back(name);
  return schema;
}

}  // namespace tandri
