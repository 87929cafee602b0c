/*
 * Checks the command dispatcher through an AppFixture. Name lookup must be exact. The command
 * table must hold 27 distinct names, 17 of them inline. Every failure must come back either as a
 * plain JSON string or as an object holding only a message. The CommandCall argument readers are
 * driven by a local create_task-like decoder built directly with null pointers, so their rejection
 * strings can be compared word for word. One test runs in a child process with no spare threads
 * and checks that a command needing a thread of its own is refused with an error.
 */
#include <gtest/gtest.h>

#include <random>

#include <fmt/format.h>

#include "commands/dispatcher.h"
#include "support/app_fixture.h"
#include "support/thread_limit.h"

namespace tandri {
namespace {

using testing::AppFixture;

TEST(Dispatcher, GetPlatformIgnoresArguments) {
  AppFixture app;
  // Object, keyed object, null and array arguments must all give the same platform string, so the
  // command reads none of them.
  for (const json& args : {json::object(), json{{"x", 1}}, json(nullptr), json::array()}) {
    Answer answer = app.call("get_platform", args);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, "linux");
  }
}

TEST(Dispatcher, NearMissNamesAreNotFound) {
  AppFixture app;
  // Changed case, one missing letter, a trailing space or newline, and the empty name are each
  // misses: lookup neither trims nor folds case.
  for (const char* name : {"Get_platform", "get_platform ", "getplatform", "get_platfor", "",
                           "get_platform\n", "GET_PLATFORM"}) {
    // Starts true so the check below proves that app.call cleared it rather than leaving it alone.
    bool found = true;
    Answer answer = app.call(name, json::object(), &found);
    EXPECT_FALSE(found) << name;
    EXPECT_FALSE(answer.ok);
    // The rejection is a bare JSON string built from the name as given, e.g. "Command getplatform
    // not found".
    EXPECT_EQ(answer.value, ordered_json(std::string("Command ") + name + " not found"));
  }
}

TEST(Dispatcher, TableHoldsEveryCommandOnce) {
  const auto& table = command_table();
  EXPECT_EQ(table.size(), 27u);
  int inline_count = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].mode == RunMode::Inline) ++inline_count;
    // Every pair i<j is compared, so with 27 entries that is 351 checks that no name repeats.
    for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].name, table[j].name);
  }
  EXPECT_EQ(inline_count, 17);
}

// A stand-in command to check the argument readers through the real CommandCall.
Answer decode_like_create_task(const CommandCall& call) {
  auto title = call.text("title");
  // Returning the first error means the reading order title, description, projectPath decides the
  // message: an empty object reports title, not description.
  if (!title) return title.error();
  auto description = call.text("description");
  if (!description) return description.error();
  // The result nests two layers: the outer one fails on a wrong type, and the inner optional is
  // empty when the key is absent or null.
  auto project = call.optional_text("projectPath");
  if (!project) return project.error();
  ordered_json out = ordered_json::object();
  out["title"] = *title;
  // An absent projectPath becomes JSON null, while an empty string stays a present value.
  out["project"] = project->has_value() ? ordered_json(**project) : ordered_json(nullptr);
  return resolve(out);
}

Answer call_create_task_reader(const json& args) {
  CommandCall call(nullptr, "create_task", args, nullptr);
  return decode_like_create_task(call);
}

TEST(CommandCall, ArgumentErrorsAreJsonStrings) {
  struct Case {
    json args;
    std::string rejection;
  };
  // Each message names the key and the command, then the JSON kind found: null, integer with its
  // value, floating point, boolean, sequence for an array, map for an object.
  const Case cases[] = {
      {json::object(),
       "invalid args `title` for command `create_task`: command create_task missing required key "
       "title"},
      {{{"title", nullptr}, {"description", "d"}},
       "invalid args `title` for command `create_task`: invalid type: null, expected a string"},
      {{{"title", 5}, {"description", "d"}},
       "invalid args `title` for command `create_task`: invalid type: integer `5`, expected a "
       "string"},
      {{{"title", "t"}},
       "invalid args `description` for command `create_task`: command create_task missing "
       "required key description"},
      {{{"title", "t"}, {"description", "d"}, {"projectPath", 3}},
       "invalid args `projectPath` for command `create_task`: invalid type: integer `3`, expected "
       "a string"},
      {{{"title", "t"}, {"description", "d"}, {"projectPath", {1}}},
       "invalid args `projectPath` for command `create_task`: invalid type: sequence, expected a "
       "string"},
      {{{"title", true}, {"description", "d"}},
       "invalid args `title` for command `create_task`: invalid type: boolean `true`, expected a "
       "string"},
      {{{"title", 1.5}, {"description", "d"}},
       "invalid args `title` for command `create_task`: invalid type: floating point `1.5`, "
       "expected a string"},
      {{{"title", {{"a", 1}}}, {"description", "d"}},
       "invalid args `title` for command `create_task`: invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    Answer answer = call_create_task_reader(c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.value, ordered_json(c.rejection)) << c.args;
  }
}

TEST(CommandCall, OptionalTextMissingOrNullIsAbsent) {
  for (const json& args : {json{{"title", "t"}, {"description", "d"}},
                           json{{"title", "t"}, {"description", "d"}, {"projectPath", nullptr}}}) {
    Answer answer = call_create_task_reader(args);
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value["project"].is_null());
  }
  // An empty path is kept as "" rather than folded into absence like null.
  Answer empty =
      call_create_task_reader({{"title", "t"}, {"description", "d"}, {"projectPath", ""}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value["project"], "");
}

// A command that runs as a task of its own is answered with an error, at once, when the app
// is at its thread limit; the app goes on.
TEST(Dispatcher, ATaskThatCannotStartIsAnsweredWithAnError) {
  if (!testing::thread_limit_binds(0)) GTEST_SKIP() << "no process limit binds here";
  // The threadsafe style re-executes the test binary for the child instead of forking this
  // multithreaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AppFixture app;
  const auto answer = [&] {
    const Answer answer = app.call("get_mcp_server_statuses");
    return fmt::format("{} {}", answer.ok, dump_compact(answer.value));
  };
  // The expected text is the ok flag followed by the compact value, here a CommandError whose
  // message ends with the system text for EAGAIN.
  EXPECT_EXIT(testing::finish_with_spare_threads(
                  0, answer,
                  R"(false {"message":"Cannot start a thread for get_mcp_server_statuses: )"
                  R"(Resource temporarily unavailable"})"),
              ::testing::ExitedWithCode(0), "");
}

TEST(Dispatcher, CommandErrorIsObjectWithMessageOnly) {
  Answer answer = command_error("Lock error");
  EXPECT_FALSE(answer.ok);
  // The compact dump shows the error object has exactly one key.
  EXPECT_EQ(dump_compact(answer.value), R"({"message":"Lock error"})");
}

// Whatever JSON arrives, every registered command answers once with a value, a string
// rejection or a CommandError, and nothing throws.
TEST(Dispatcher, HostileArgumentsNeverCrash) {
  AppFixture app;
  std::mt19937 rng(1234);
  // The samples cover non-object roots, huge and negative numbers, wrongly typed or nested values
  // under keys that commands read, and a title made of two raw bytes.
  const json samples[] = {nullptr,
                          json::object(),
                          json::array(),
                          42,
                          -1,
                          1e300,
                          "text",
                          json{{"id", nullptr}},
                          json{{"id", {{"nested", {1, 2, 3}}}}},
                          json{{"request", json::array({1, 2, 3, 4, 5})}},
                          json{{"request", {{"task_id", "missing"}, {"message", "hi"}}}},
                          json{{"settings", "nope"}},
                          json{{"config", {{"id", 1}}}},
                          json{{"call", {{"server_id", "x"}, {"tool_name", "y"}}}},
                          json{{"title", std::string("\xff\xfe", 2)}, {"description", ""}}};
  for (const auto& spec : command_table()) {
    // Entries without a handler have nothing to call.
    if (spec.handler == nullptr) continue;
    // Commands that start work on the model or the network are covered by their own suites.
    std::string name(spec.name);
    if (name == "run_agent" || name == "run_task_agent" || name == "send_chat_message" ||
        name == "send_chat_with_tools" || name == "test_connection" || name == "connect_mcp_server")
      continue;
    for (const auto& args : samples) {
      Answer answer = app.call(name, args);
      if (!answer.ok) {
        // A failure may be a string or an object whose only key is message; successful answers are
        // not inspected.
        EXPECT_TRUE(answer.value.is_string() ||
                    (answer.value.is_object() && answer.value.size() == 1 &&
                     answer.value.contains("message")))
            << name << " " << args;
      }
      (void)rng;
    }
  }
}

}  // namespace
}  // namespace tandri
