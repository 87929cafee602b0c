#pragma once

#include "database/database.h"

namespace tandri {

// The mcp_servers table, kept in the store's one file through the same connection.
class McpStorage {
 public:
  static Status<DatabaseError> init_table(Database& db);
};

}  // namespace tandri
