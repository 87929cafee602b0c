#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/json_util.h"

namespace tandri {

// One parameter of a tool: its JSON type ("string", "integer", "boolean" or "array" of
// strings) and its description for the model.
struct SchemaProperty {
  std::string_view name;
  std::string_view type;
  std::string_view description;
};

// {"type": "object", "properties": {...}, "required": [...]}. The keys come out in byte
// order at every level; `required` keeps its order.
json object_schema(std::initializer_list<SchemaProperty> properties,
                   std::initializer_list<std::string_view> required);

// The same without a "required" key.
json object_schema(std::initializer_list<SchemaProperty> properties);

}  // namespace tandri
