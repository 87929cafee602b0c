#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "mcp/storage.h"
#include "support/app_fixture.h"
#include "support/raw_sql.h"

namespace tandri {
namespace {

using testing::exec_sql;
using testing::query_column;
using testing::ScopedEnv;

json server(const std::string& id, const std::string& name) {
  return {{"id", id},
          {"name", name},
          {"server_url", "http://127.0.0.1:9/mcp"},
          {"enabled", true},
          {"created_at", "2025-01-02T03:04:05.678Z"},
          {"updated_at", "2025-01-02T03:04:05.678Z"}};
}

class McpServers : public ::testing::Test {
 protected:
  Answer save(const json& config) { return app_.call("save_mcp_server", {{"config", config}}); }
  json list() {
    Answer answer = app_.call("list_mcp_servers");
    EXPECT_TRUE(answer.ok) << answer.value;
    return json::parse(dump_compact(answer.value));
  }

  testing::AppFixture app_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (app_.dir() / "config").c_str()};
  Database& db_ = *app_.state->db;
};

TEST_F(McpServers, EmptyTable) {
  EXPECT_EQ(list(), json::array());
  EXPECT_FALSE(*McpStorage::get_server(db_, "x"));
  EXPECT_TRUE(app_.call("delete_mcp_server", {{"id", "x"}}).value.is_null());
  EXPECT_TRUE(McpStorage::set_enabled(db_, "x", true));
}

TEST_F(McpServers, SaveReplacesWholeRowAndListsInDeclaredOrder) {
  ASSERT_TRUE(save(server("s1", "First")).ok);
  json second = server("s1", "Second");
  second["created_at"] = "2026-01-01T00:00:00.000Z";
  second["enabled"] = false;
  second["unknown"] = 1;
  ASSERT_TRUE(save(second).ok);
  Answer answer = app_.call("list_mcp_servers");
  EXPECT_EQ(dump_compact(answer.value),
            R"([{"id":"s1","name":"Second","server_url":"http://127.0.0.1:9/mcp",)"
            R"("oauth_client_id":null,"oauth_client_secret":null,"enabled":false,)"
            R"("created_at":"2026-01-01T00:00:00.000Z","updated_at":"2025-01-02T03:04:05.678Z"}])");
  EXPECT_EQ(query_column(db_, "SELECT oauth_client_secret FROM mcp_servers").at(0), std::nullopt);
}

TEST_F(McpServers, SecretIsSealedAtRestAndNeverListed) {
  json config = server("s1", "S");
  config["oauth_client_id"] = "client";
  config["oauth_client_secret"] = "hunter2-very-secret";
  ASSERT_TRUE(save(config).ok);

  const auto stored = query_column(db_, "SELECT oauth_client_secret FROM mcp_servers").at(0);
  EXPECT_EQ(stored->rfind("tandri-secret:v1:", 0), 0u);
  std::ifstream file(db_.path(), std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(bytes.find("hunter2"), std::string::npos);

  // The page sees a placeholder; the secret stays on this side.
  EXPECT_EQ(list()[0]["oauth_client_secret"], "********");
  EXPECT_EQ((*McpStorage::get_server(db_, "s1"))->oauth_client_secret, "hunter2-very-secret");
  // Saving the placeholder back, as an edit of another field does, keeps the secret.
  json edited = list()[0];
  edited["name"] = "Renamed";
  ASSERT_TRUE(save(edited).ok);
  EXPECT_EQ((*McpStorage::get_server(db_, "s1"))->oauth_client_secret, "hunter2-very-secret");
  EXPECT_EQ(list()[0]["name"], "Renamed");
  // A placeholder for a server that has no secret stored stands for none.
  json fresh = server("s2", "T");
  fresh["oauth_client_secret"] = "********";
  ASSERT_TRUE(save(fresh).ok);
  EXPECT_EQ((*McpStorage::get_server(db_, "s2"))->oauth_client_secret, std::nullopt);

  // Another user's key cannot open it: the secret reads as not set.
  {
    ScopedEnv other("XDG_CONFIG_HOME", (app_.dir() / "other").c_str());
    EXPECT_TRUE(list()[0]["oauth_client_secret"].is_null());
  }
  // A secret written in the clear reads as itself; saving without one removes it.
  exec_sql(db_, "UPDATE mcp_servers SET oauth_client_secret = 'plain' WHERE id = 's1'");
  EXPECT_EQ((*McpStorage::get_server(db_, "s1"))->oauth_client_secret, "plain");
  config.erase("oauth_client_secret");
  ASSERT_TRUE(save(config).ok);
  EXPECT_TRUE(list()[0]["oauth_client_secret"].is_null());
  EXPECT_EQ(list()[0]["oauth_client_id"], "client");
}

TEST_F(McpServers, ListedByNameInByteOrder) {
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"1", "B"}, {"2", "a"}, {"3", "A"}, {"4", "B"}, {"5", "Ab"}}) {
    ASSERT_TRUE(save(server(id, name)).ok);
  }
  std::vector<std::string> names;
  for (const auto& entry : list()) names.push_back(entry["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Ab", "B", "B", "a"}));

  ASSERT_TRUE(app_.call("delete_mcp_server", {{"id", "1"}}).ok);
  EXPECT_EQ(list().size(), 4u);
}

TEST_F(McpServers, BadConfigIsRefusedBeforeTheStore) {
  json no_created = server("s", "S");
  no_created.erase("created_at");
  EXPECT_EQ(save(no_created).value,
            "invalid args `config` for command `save_mcp_server`: missing field `created_at`");
  json text_enabled = server("s", "S");
  text_enabled["enabled"] = "yes";
  EXPECT_EQ(save(text_enabled).value,
            "invalid args `config` for command `save_mcp_server`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(list(), json::array());
}

TEST_F(McpServers, SetEnabledStampsRfc3339AndKeepsTheRest) {
  ASSERT_TRUE(save(server("s", "S")).ok);
  ASSERT_TRUE(McpStorage::set_enabled(db_, "s", false));
  auto stored = *McpStorage::get_server(db_, "s");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->enabled);
  EXPECT_EQ(stored->created_at, "2025-01-02T03:04:05.678Z");
  EXPECT_TRUE(std::regex_match(
      stored->updated_at,
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << stored->updated_at;
  ASSERT_TRUE(McpStorage::set_enabled(db_, "s", true));
  EXPECT_TRUE((*McpStorage::get_server(db_, "s"))->enabled);
}

TEST_F(McpServers, NumberLikeTimesReadBackAsText) {
  json config = server("s", "S");
  config["created_at"] = "1700000000";
  ASSERT_TRUE(save(config).ok);
  EXPECT_EQ(query_column(db_, "SELECT typeof(created_at) FROM mcp_servers").at(0), "integer");
  EXPECT_EQ(list()[0]["created_at"], "1700000000");
  exec_sql(db_, "UPDATE mcp_servers SET enabled = 'on'");
  Answer answer = app_.call("list_mcp_servers");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value["message"].get<std::string>().rfind(
                "Failed to get MCP servers: SQLite error: ", 0),
            0u);
}

TEST_F(McpServers, StoreFailuresNameTheCommand) {
  exec_sql(db_, "PRAGMA query_only = ON");
  EXPECT_EQ(
      dump_compact(save(server("s", "S")).value),
      R"({"message":"Failed to save MCP server: SQLite error: attempt to write a readonly database"})");
  db_.poison_for_testing();
  EXPECT_EQ(dump_compact(save(server("s", "S")).value),
            R"({"message":"Failed to save MCP server: Lock error"})");
  EXPECT_EQ(dump_compact(app_.call("list_mcp_servers").value),
            R"({"message":"Failed to get MCP servers: Lock error"})");
  EXPECT_EQ(dump_compact(app_.call("delete_mcp_server", {{"id", "s"}}).value),
            R"({"message":"Failed to delete MCP server: Lock error"})");
  EXPECT_EQ(McpStorage::set_enabled(db_, "s", true).error().display(), "Lock error");
  EXPECT_EQ(McpStorage::get_server(db_, "s").error().display(), "Lock error");
}

}  // namespace
}  // namespace tandri
