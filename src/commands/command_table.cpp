/*
 * Lists each command the page can name, with whether it runs inline on the caller's thread or as a
 * spawned task, and the handler that serves it. invoke() scans this list front to back and takes
 * the first entry whose name matches, so a repeated name would shadow its later copies. Store
 * reads and writes, skills and settings reads run inline. Work that talks to a network, a model or
 * an MCP server, and saving settings, runs as a task so the caller does not wait.
 */
#include "commands/agent_commands.h"
#include "commands/chat_commands.h"
#include "commands/connection_commands.h"
#include "commands/core_commands.h"
#include "commands/dispatcher.h"
#include "commands/mcp_connection_commands.h"
#include "commands/mcp_storage_commands.h"
#include "commands/settings_commands.h"
#include "commands/skills_commands.h"
#include "commands/store_commands.h"
#include "commands/task_commands.h"

namespace tandri {

// Every command the page may call. A null handler belongs to a subsystem not yet built;
// such a name answers "Command {} not found" like any unknown one.
const std::vector<CommandSpec>& command_table() {
  // A function-local static is built once, on the first call, and lives for the rest of the
  // program, so the returned reference stays valid for the whole run.
  static const std::vector<CommandSpec> table = {
      {"get_platform", RunMode::Inline, handle_get_platform},
      {"get_settings", RunMode::Inline, handle_get_settings},
      {"save_settings", RunMode::Task, handle_save_settings},
      {"test_connection", RunMode::Task, handle_test_connection},
      {"get_skills_list", RunMode::Inline, handle_get_skills_list},
      {"list_tasks", RunMode::Inline, handle_list_tasks},
      {"get_task", RunMode::Inline, handle_get_task},
      {"create_task", RunMode::Inline, handle_create_task},
      {"delete_task", RunMode::Inline, handle_delete_task},
      {"get_task_messages", RunMode::Inline, handle_get_task_messages},
      {"run_agent", RunMode::Task, handle_run_agent},
      {"run_task_agent", RunMode::Task, handle_run_task_agent},
      {"list_mcp_servers", RunMode::Inline, handle_list_mcp_servers},
      {"save_mcp_server", RunMode::Inline, handle_save_mcp_server},
      {"delete_mcp_server", RunMode::Inline, handle_delete_mcp_server},
      {"connect_mcp_server", RunMode::Task, handle_connect_mcp_server},
      {"disconnect_mcp_server", RunMode::Task, handle_disconnect_mcp_server},
      {"get_mcp_server_statuses", RunMode::Task, handle_get_mcp_server_statuses},
      {"execute_mcp_tool", RunMode::Task, handle_execute_mcp_tool},
      {"list_conversations", RunMode::Inline, handle_list_conversations},
      {"create_conversation", RunMode::Inline, handle_create_conversation},
      {"update_conversation_title", RunMode::Inline, handle_update_conversation_title},
      {"delete_conversation", RunMode::Inline, handle_delete_conversation},
      {"get_messages", RunMode::Inline, handle_get_messages},
      {"add_message", RunMode::Inline, handle_add_message},
      {"send_chat_message", RunMode::Task, handle_send_chat_message},
      {"send_chat_with_tools", RunMode::Task, handle_send_chat_with_tools},
  };
  return table;
}

}  // namespace tandri
