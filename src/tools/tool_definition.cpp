#include "tools/tool_definition.h"

namespace tandri {

ordered_json to_json(const ToolDefinition& tool) {
  ordered_json out = ordered_json::object();
  out["name"] = tool.name;
  out["description"] = tool.description;
  out["input_schema"] = tool.input_schema;
  return out;
}

}  // namespace tandri
