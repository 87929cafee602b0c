#pragma once

#include <string>

#include "platform/json_util.h"

namespace tandri {

// One tool offered to the model.
struct ToolDefinition {
  std::string name;
  std::string description;
  json input_schema;  // a JSON Schema object; keys in ascending byte order
};

// {"name", "description", "input_schema"} in that order.
ordered_json to_json(const ToolDefinition& tool);

}  // namespace tandri
