#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "mcp/types.h"

namespace tandri {

// The mcp_servers table, kept in the store's one file through the same connection. Each
// operation is one statement under the store's mutex. A client secret is stored sealed
// (platform/secrets.h) and every record handed out carries it in the clear.
class McpStorage {
 public:
  static Status<DatabaseError> init_table(Database& db);
  // Every server, ascending by name (byte order).
  static Result<std::vector<MCPServerConfig>, DatabaseError> list_servers(Database& db);
  static Result<std::optional<MCPServerConfig>, DatabaseError> get_server(Database& db,
                                                                          const std::string& id);
  // Inserts the record or replaces the whole row with its id, created_at included.
  static Status<DatabaseError> save_server(Database& db, const MCPServerConfig& config);
  static Status<DatabaseError> delete_server(Database& db, const std::string& id);
  // Changes `enabled` and stamps updated_at with the current time (RFC 3339).
  static Status<DatabaseError> set_enabled(Database& db, const std::string& id, bool enabled);
};

}  // namespace tandri
