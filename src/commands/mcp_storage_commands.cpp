/*
 * Saves, lists and deletes MCP server records in the database while keeping client secrets on the
 * storage side. Listing masks any stored secret, and saving swaps a returned mask for the stored
 * value. Deleting removes the record before dropping its connection through the manager.
 */
#include "commands/mcp_storage_commands.h"

#include <fmt/format.h>

#include "app/app_state.h"
#include "mcp/storage.h"
#include "platform/runtime.h"

namespace tandri {

Answer handle_save_mcp_server(const CommandCall& call) {
  auto config = call.record<MCPServerConfig>("config");
  if (!config) return std::move(config.error());
  Database& db = *call.state().db;
  if (config->oauth_client_secret == kStoredSecretPlaceholder) {
    auto stored = McpStorage::get_server(db, config->id);
    if (!stored)
      return command_error(fmt::format("Failed to save MCP server: {}", stored.error().display()));
    // For an id with no stored record, the placeholder becomes an absent secret rather than being
    // saved as text.
    config->oauth_client_secret =
        *stored ? (*stored)->oauth_client_secret : std::optional<std::string>();
  }
  if (auto saved = McpStorage::save_server(db, *config); !saved)
    return command_error(fmt::format("Failed to save MCP server: {}", saved.error().display()));
  return resolve(nullptr);
}

Answer handle_list_mcp_servers(const CommandCall& call) {
  auto servers = McpStorage::list_servers(*call.state().db);
  if (!servers)
    return command_error(fmt::format("Failed to get MCP servers: {}", servers.error().display()));
  ordered_json list = ordered_json::array();
  for (auto& server : *servers) {
    // Only a set secret is masked; an absent one stays absent, so the page can tell the two apart.
    if (server.oauth_client_secret) server.oauth_client_secret = kStoredSecretPlaceholder;
    list.push_back(to_json(server));
  }
  return resolve(std::move(list));
}

Answer handle_delete_mcp_server(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  // The record goes first; if deleting it fails, the connection is left alone.
  if (auto deleted = McpStorage::delete_server(*call.state().db, *id); !deleted)
    return command_error(fmt::format("Failed to delete MCP server: {}", deleted.error().display()));
  // Dropping the client waits for the tool calls running on any server; the page need not,
  // unless no thread can be had to wait on.
  const auto forget = [manager = call.state().mcp_manager, id = std::move(*id)] {
    manager->forget_server(id);
  };
  if (!spawn(forget)) forget();
  return resolve(nullptr);
}

}  // namespace tandri
