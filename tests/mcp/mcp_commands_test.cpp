// The MCP commands through the dispatcher, and the start-up connection of stored servers,
// against the SDK peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/startup.h"
#include "mcp/storage.h"
#include "peers/http_peer.h"
#include "peers/mcp_peer.h"
#include "support/app_fixture.h"
#include "support/thread_limit.h"

namespace tandri {
namespace {

using testing::AppFixture;
using testing::McpPeer;
using testing::ScopedEnv;
using namespace std::chrono_literals;

// Builds a record in the shape save_mcp_server takes; both timestamps are fixed, so a later check
// can tell that updated_at was left exactly as saved.
json server(const std::string& id, const std::string& name, const std::string& url, bool enabled) {
  return {{"id", id},
          {"name", name},
          {"server_url", url},
          {"enabled", enabled},
          {"created_at", "2025-01-02T03:04:05.678Z"},
          {"updated_at", "2025-01-02T03:04:05.678Z"}};
}

// Each test gets its own app behind the dispatcher. config_ is declared after app_, so it is built
// after it, which it needs because its value comes from app_.dir(); XDG_CONFIG_HOME then points
// under the test's own directory.
class McpCommands : public ::testing::Test {
 protected:
  // ASSERT_TRUE in a void helper returns from the helper only, not from the test; on failure it
  // prints the answer's value.
  void save(const json& config) {
    Answer answer = app_.call("save_mcp_server", {{"config", config}});
    ASSERT_TRUE(answer.ok) << answer.value;
  }
  // Gives the compact JSON of any answer, whether it succeeded or not, so results and error
  // objects alike are compared as exact strings.
  std::string answer_text(const std::string& name, const json& args) {
    return dump_compact(app_.call(name, args).value);
  }
  json statuses() { return json::parse(answer_text("get_mcp_server_statuses", json::object())); }
  // Reads the store directly and dereferences the lookup without a check, so the id must already
  // have been saved.
  bool stored_enabled(const std::string& id) {
    return (*McpStorage::get_server(*app_.state->db, id))->enabled;
  }

  AppFixture app_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (app_.dir() / "config").c_str()};
};

TEST_F(McpCommands, ConnectCallDisconnectAndDelete) {
  McpPeer peer;
  EXPECT_EQ(answer_text("get_mcp_server_statuses", json::object()), "[]");
  // Stored disabled, as a disconnect leaves it: connecting is still the user's call.
  save(server("s1", "Peer", peer.url(), false));
  // A successful connect answers null and also sets the stored flag, though the record was saved
  // with enabled false.
  EXPECT_EQ(answer_text("connect_mcp_server", {{"id", "s1"}}), "null");
  EXPECT_TRUE(stored_enabled("s1"));

  const json states = statuses();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["status"], "Connected");
  // The peer offers echo, add, fail and sleep in that order, so index 1 is add.
  EXPECT_EQ(states[0]["tools"].size(), 4u);
  EXPECT_EQ(
      dump_compact(states[0]["tools"][1]),
      R"({"description":"Adds two numbers","input_schema":{"$schema":"http://json-schema.org/draft-07/schema#",)"
      R"("properties":{"a":{"type":"number"},"b":{"type":"number"}},"required":["a","b"],"type":"object"},)"
      R"("name":"add","server_id":"s1"})");
  EXPECT_TRUE(states[0]["last_error"].is_null());

  const json call = {{"server_id", "s1"}, {"tool_name", "echo"}, {"parameters", {{"text", "hi"}}}};
  EXPECT_EQ(answer_text("execute_mcp_tool", {{"call", call}}),
            R"({"success":true,"result":{"content":[{"text":"hi","type":"text"}]},"error":null})");
  // Null parameters still make a successful command; the fail tool's own failure lives inside the
  // result.
  const json no_arguments = {{"server_id", "s1"}, {"tool_name", "fail"}, {"parameters", nullptr}};
  EXPECT_EQ(json::parse(answer_text("execute_mcp_tool", {{"call", no_arguments}}))["success"],
            true);
  // A call without tool_name fails while its arguments are read; rfind at 0 checks only that the
  // message starts with this prefix.
  EXPECT_EQ(answer_text("execute_mcp_tool", {{"call", {{"server_id", "s1"}}}})
                .rfind(R"("invalid args `call` for command `execute_mcp_tool`: missing field)", 0),
            0u);

  // Disconnect clears the stored flag, but the server stays listed as Disconnected with no tools.
  EXPECT_EQ(answer_text("disconnect_mcp_server", {{"id", "s1"}}), "null");
  EXPECT_FALSE(stored_enabled("s1"));
  EXPECT_EQ(answer_text("get_mcp_server_statuses", json::object()),
            R"([{"id":"s1","name":"Peer","status":"Disconnected","tools":[],"last_error":null}])");
  EXPECT_EQ(answer_text("execute_mcp_tool", {{"call", call}}),
            R"({"success":false,"result":null,"error":"Server s1 not connected"})");

  // Connects again after a disconnect; deleting the record then drops the connection.
  EXPECT_EQ(answer_text("connect_mcp_server", {{"id", "s1"}}), "null");
  EXPECT_EQ(answer_text("delete_mcp_server", {{"id", "s1"}}), "null");
  // The loop gives the removal up to 10 s to finish after delete answers, polling every 20 ms; the
  // check below fails if the deadline passes first.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!statuses().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(statuses(), json::array());
  EXPECT_TRUE(app_.state->mcp_manager->connected_tools().empty());
  EXPECT_EQ(json::parse(answer_text("execute_mcp_tool", {{"call", call}}))["error"],
            "Server s1 not connected");
}

TEST_F(McpCommands, ConnectFailures) {
  // An unknown id gives an error object and adds no entry to the statuses.
  EXPECT_EQ(answer_text("connect_mcp_server", {{"id", "nope"}}),
            R"({"message":"MCP server not found"})");
  EXPECT_EQ(answer_text("get_mcp_server_statuses", json::object()), "[]");

  // Nothing listens at this address. The error shows /mcp added to it, as mcp_endpoint adds that
  // path.
  const std::string closed = testing::closed_port_url();
  save(server("down", "Down", closed, true));
  EXPECT_EQ(answer_text("connect_mcp_server", {{"id", "down"}}),
            "{\"message\":\"Failed to connect to MCP server: Connection failed: error sending "
            "request for url (" +
                closed + "/mcp)\"}");
  // A failed connect still leaves an entry. Its last_error is the inner message, without the
  // command's "Failed to connect to MCP server: " prefix.
  const json state = statuses().at(0);
  EXPECT_EQ(state["status"], "Error");
  EXPECT_EQ(state["last_error"],
            "Connection failed: error sending request for url (" + closed + "/mcp)");

  // The disconnect of a server never tried still clears its flag.
  EXPECT_EQ(answer_text("disconnect_mcp_server", {{"id", "down"}}), "null");
  EXPECT_FALSE(stored_enabled("down"));
  // Disconnecting an id that was never saved also answers null.
  EXPECT_EQ(answer_text("disconnect_mcp_server", {{"id", "unknown"}}), "null");

  // Once the store is poisoned, each command fails at its store step: connect while reading the
  // config, and disconnect while writing the flag.
  app_.state->db->poison_for_testing();
  EXPECT_EQ(answer_text("connect_mcp_server", {{"id", "down"}}),
            R"({"message":"Failed to get server config: Lock error"})");
  EXPECT_EQ(answer_text("disconnect_mcp_server", {{"id", "down"}}),
            R"({"message":"Failed to update server status: Lock error"})");
}

// Servers b (disabled), a and c (enabled) are tried in name order: a fails, c connects.
TEST(StartupConnection, ConnectsTheEnabledServersInNameOrder) {
  McpPeer peer;
  AppFixture app;
  ScopedEnv config_env("XDG_CONFIG_HOME", (app.dir() / "config").c_str());
  const std::string closed = testing::closed_port_url();
  // Names, ids and save order all disagree, so only the names can give a → b → c. "a down" gets
  // closed + "/mcp", which mcp_endpoint keeps as it is, so the error text below shows a single
  // /mcp.
  for (const auto& config :
       {server("3", "c up", peer.url(), true), server("2", "b off", peer.url(), false),
        server("1", "a down", closed + "/mcp", true)}) {
    ASSERT_TRUE(app.call("save_mcp_server", {{"config", config}}).ok);
  }

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Calling the function directly keeps the work on this thread, so its output can be captured.
  auto_connect_mcp_servers(*app.state->db, *app.state->mcp_manager);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Auto-connected MCP server: c up\n");
  EXPECT_EQ(err,
            "Failed to auto-connect MCP server 'a down': Connection failed: error sending "
            "request for url (" +
                closed + "/mcp)\n");

  // Only the two enabled servers get a status. The first is a's Error and the second is c's
  // Connected.
  const auto states = app.state->mcp_manager->statuses();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].status, McpServerStatus::Error);
  EXPECT_EQ(states[1].status, McpServerStatus::Connected);
  // Nothing is written back.
  EXPECT_TRUE((*McpStorage::get_server(*app.state->db, "1"))->enabled);
  EXPECT_FALSE((*McpStorage::get_server(*app.state->db, "2"))->enabled);
  EXPECT_EQ((*McpStorage::get_server(*app.state->db, "3"))->updated_at, "2025-01-02T03:04:05.678Z");

  // A store that cannot be read ends it without a word.
  McpClientManager untouched;
  app.state->db->poison_for_testing();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto_connect_mcp_servers(*app.state->db, untouched);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(untouched.statuses().empty());
}

// The window's setup hook starts the same work on a thread of its own and returns at once.
TEST(StartupConnection, RunsOnItsOwnThreadAfterSetup) {
  McpPeer peer;
  AppFixture app;
  ScopedEnv config_env("XDG_CONFIG_HOME", (app.dir() / "config").c_str());
  ASSERT_TRUE(app.call("save_mcp_server", {{"config", server("1", "up", peer.url(), true)}}).ok);
  // app_setup returns before the connection is made, so the test polls for up to 30 s until the
  // four tools appear.
  app_setup(app.state);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (app.state->mcp_manager->connected_tools().empty() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(app.state->mcp_manager->connected_tools().size(), 4u);
}

// At the app's thread limit the setup hook says so and returns; the window goes on.
TEST(StartupConnection, SetupWithoutAThreadSaysSoAndReturns) {
  // Runs only where a process thread limit can actually be enforced.
  if (!testing::thread_limit_binds(0)) GTEST_SKIP() << "no process limit binds here";
  // The threadsafe style runs the death test in a freshly executed process, so the thread limit
  // applies only there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AppFixture app;
  const auto setup = [&] {
    ::testing::internal::CaptureStderr();
    app_setup(app.state);
    return ::testing::internal::GetCapturedStderr();
  };
  // The expected message goes to finish_with_spare_threads along with setup; the child must exit
  // with code 0.
  EXPECT_EXIT(testing::finish_with_spare_threads(0, setup,
                                                 "Failed to auto-connect MCP servers: cannot "
                                                 "start a thread: Resource temporarily "
                                                 "unavailable\n"),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tandri
