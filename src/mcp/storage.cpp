#include "mcp/storage.h"

namespace tandri {

Status<DatabaseError> McpStorage::init_table(Database& db) {
  return db.with_connection<Unit>([](sqlite3* connection) -> Status<DatabaseError> {
    auto statement = Statement::prepare(connection,
                                        "CREATE TABLE IF NOT EXISTS mcp_servers (\n"
                                        "id TEXT PRIMARY KEY,\n"
                                        "name TEXT NOT NULL,\n"
                                        "server_url TEXT NOT NULL,\n"
                                        "oauth_client_id TEXT,\n"
                                        "oauth_client_secret TEXT,\n"
                                        "enabled BOOLEAN NOT NULL DEFAULT 0,\n"
                                        "created_at TIMESTAMP NOT NULL,\n"
                                        "updated_at TIMESTAMP NOT NULL\n"
                                        ")");
    if (!statement) return Err(statement.error());
    return statement->run();
  });
}

}  // namespace tandri
