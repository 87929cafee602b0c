/*
 * Stores MCP server records in the mcp_servers table: each operation runs one SQL statement inside
 * db.with_connection, and read_server turns rows into MCPServerConfig. The client secret is sealed
 * with protect_secret before a write and opened with unprotect_secret after a read, outside the
 * connection callback. The table exists only once init_table has run.
 */
#include "mcp/storage.h"

#include "database/query.h"
#include "platform/clock.h"
#include "platform/secrets.h"

namespace tandri {
namespace {

// The column order here fixes the indices read_server reads, 0 for id to 7 for updated_at; the
// trailing newline lets a FROM clause be appended directly.
constexpr const char* kServerColumns =
    "SELECT id, name, server_url, oauth_client_id, oauth_client_secret, enabled, created_at, "
    "updated_at\n";

// The time columns are declared TIMESTAMP, whose numeric affinity stores a time text that
// looks like a number as a number: it is read back as text rather than failing the list.
Result<MCPServerConfig, DatabaseError> read_server(const Statement& row) {
  RowReader r(row);
  // enabled is stored as 1 or 0, and any nonzero integer reads back as true.
  MCPServerConfig config{r.text(0),           r.text(1),          r.text(2),
                         r.optional_text(3),  r.optional_text(4), r.integer(5) != 0,
                         r.text_or_number(6), r.text_or_number(7)};
  return r.finish(std::move(config));
}

// Opens the sealed secret once the store's mutex is released. One that cannot be opened
// reads as absent, so the user enters it again (see unprotect_secret).
MCPServerConfig with_clear_secret(MCPServerConfig config) {
  if (config.oauth_client_secret)
    config.oauth_client_secret = unprotect_secret(*config.oauth_client_secret);
  return config;
}

}  // namespace

Status<DatabaseError> McpStorage::init_table(Database& db) {
  return db.with_connection<Unit>([](sqlite3* connection) {
    return execute(connection,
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
  });
}

Result<std::vector<MCPServerConfig>, DatabaseError> McpStorage::list_servers(Database& db) {
  auto servers = db.with_connection<std::vector<MCPServerConfig>>([](sqlite3* connection) {
    return query_rows(connection, std::string(kServerColumns) + "FROM mcp_servers ORDER BY name",
                      read_server);
  });
  // A query error is returned as is, before any secret is opened.
  if (!servers) return servers;
  for (auto& server : *servers) server = with_clear_secret(std::move(server));
  return servers;
}

Result<std::optional<MCPServerConfig>, DatabaseError> McpStorage::get_server(
    Database& db, const std::string& id) {
  // id is the primary key, so the query yields at most one row; none becomes an empty optional,
  // not an error.
  auto servers = db.with_connection<std::vector<MCPServerConfig>>([&id](sqlite3* connection) {
    return query_rows(connection, std::string(kServerColumns) + "FROM mcp_servers WHERE id = ?1",
                      read_server, id);
  });
  if (!servers) return Err(servers.error());
  if (servers->empty()) return std::optional<MCPServerConfig>();
  return std::optional<MCPServerConfig>(with_clear_secret(std::move(servers->front())));
}

Status<DatabaseError> McpStorage::save_server(Database& db, const MCPServerConfig& config) {
  std::optional<std::string> secret;
  if (config.oauth_client_secret) {
    // Sealing runs before the connection is taken; if it fails, the error is returned as an I/O
    // database error and nothing is written.
    auto sealed = protect_secret(*config.oauth_client_secret);
    if (!sealed) return Err(DatabaseError::io(sealed.error()));
    secret = std::move(*sealed);
  }
  return db.with_connection<Unit>([&](sqlite3* connection) {
    // ?5 binds the sealed text held in secret, not the clear secret from config.
    return execute(connection,
                   "INSERT OR REPLACE INTO mcp_servers\n"
                   "(id, name, server_url, oauth_client_id, oauth_client_secret, enabled, "
                   "created_at, updated_at)\n"
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   config.id, config.name, config.server_url, config.oauth_client_id, secret,
                   config.enabled ? 1 : 0, config.created_at, config.updated_at);
  });
}

Status<DatabaseError> McpStorage::delete_server(Database& db, const std::string& id) {
  return db.with_connection<Unit>([&id](sqlite3* connection) {
    return execute(connection, "DELETE FROM mcp_servers WHERE id = ?1", id);
  });
}

Status<DatabaseError> McpStorage::set_enabled(Database& db, const std::string& id, bool enabled) {
  return db.with_connection<Unit>([&](sqlite3* connection) {
    // The timestamp is taken inside the callback, at the moment the update runs; an id with no row
    // matches nothing and changes nothing.
    return execute(connection, "UPDATE mcp_servers SET enabled = ?1, updated_at = ?2 WHERE id = ?3",
                   enabled ? 1 : 0, now_rfc3339(), id);
  });
}

}  // namespace tandri
