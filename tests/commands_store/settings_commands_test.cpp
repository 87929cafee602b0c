#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/app_fixture.h"
#include "support/raw_sql.h"

namespace tandri {
namespace {

using testing::AppFixture;
using testing::exec_sql;
using testing::ScopedEnv;

json settings_json(const std::string& key, const std::string& model) {
  return {{"api_key", key},     {"model", model},     {"base_url", "http://localhost:1"},
          {"max_tokens", 1000}, {"temperature", 0.5}, {"provider", ""}};
}

class SettingsCommands : public ::testing::Test {
 protected:
  AppFixture app_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (app_.dir() / "config").c_str()};
};

TEST_F(SettingsCommands, FreshStoreAnswersDefaults) {
  ::testing::internal::CaptureStdout();
  Answer answer = app_.call("get_settings");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[get_settings] api_key length from db: 0\n");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(
      dump_compact(answer.value),
      R"({"api_key":"","model":"claude-sonnet-4-20250514","base_url":")" TANDRI_ANTHROPIC_ORIGIN
      R"(","max_tokens":4096,"temperature":0.7,"provider":"anthropic","provider_keys":{}})");
}

TEST_F(SettingsCommands, SaveLogsLengthsOnlyAndKeyNeverReachesTheFileInClear) {
  const std::string key = "sk-ant-api03-" + std::string(38, 'Q');  // 51 bytes
  ::testing::internal::CaptureStdout();
  Answer saved = app_.call("save_settings", {{"settings", settings_json(key, "gpt-4o")}});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(saved.ok) << saved.value;
  EXPECT_TRUE(saved.value.is_null());
  EXPECT_EQ(printed,
            "[save_settings] model: gpt-4o\n"
            "[save_settings] base_url: http://localhost:1\n"
            "[save_settings] api_key length: 51\n");

  ::testing::internal::CaptureStdout();
  Answer loaded = app_.call("get_settings");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[get_settings] api_key length from db: 51\n");
  EXPECT_EQ(loaded.value["api_key"], key);
  EXPECT_EQ(loaded.value["provider"], "openai");
  EXPECT_EQ(dump_compact(loaded.value["temperature"]), "0.5");

  std::ifstream file(app_.state->db->path(), std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(file), {});
  EXPECT_NE(bytes.find("gpt-4o"), std::string::npos);
  EXPECT_EQ(bytes.find("QQQQQQQQ"), std::string::npos);
}

TEST_F(SettingsCommands, BadArgumentsAreRefusedAndStoreNothing) {
  ::testing::internal::CaptureStdout();
  Answer missing = app_.call("save_settings", json::object());
  Answer wrong = app_.call("save_settings", {{"settings", {{"api_key", 5}}}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `settings` for command `save_settings`: command save_settings missing "
            "required key settings");
  EXPECT_EQ(wrong.value,
            "invalid args `settings` for command `save_settings`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_TRUE(testing::query_column(*app_.state->db, "SELECT key FROM settings").empty());
}

TEST_F(SettingsCommands, StoreFailuresBecomeCommandErrors) {
  exec_sql(*app_.state->db, "PRAGMA query_only = ON");
  ::testing::internal::CaptureStdout();
  Answer saved = app_.call("save_settings", {{"settings", settings_json("k", "m")}});
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(saved.ok);
  EXPECT_EQ(dump_compact(saved.value),
            R"({"message":"SQLite error: attempt to write a readonly database"})");

  app_.state->db->poison_for_testing();
  ::testing::internal::CaptureStdout();
  Answer loaded = app_.call("get_settings");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(dump_compact(loaded.value), R"({"message":"Lock error"})");
}

// Saves and loads from many threads at once: every load sees one whole save, never a mix.
TEST_F(SettingsCommands, ConcurrentSavesAndLoadsNeverTear) {
  ::testing::internal::CaptureStdout();
  std::atomic<int> torn{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int writer = 0; writer < 4; ++writer) {
    threads.emplace_back([&, writer] {
      for (int round = 0; round < 15; ++round) {
        const std::string tag = std::to_string(writer * 100 + round);
        json settings = settings_json("key-" + tag, "model-" + tag);
        settings["base_url"] = "http://" + tag;
        settings["max_tokens"] = writer * 100 + round;
        if (!app_.call("save_settings", {{"settings", settings}}).ok) ++failed;
      }
    });
  }
  for (int reader = 0; reader < 4; ++reader) {
    threads.emplace_back([&] {
      for (int round = 0; round < 30; ++round) {
        Answer answer = app_.call("get_settings");
        if (!answer.ok) {
          ++failed;
          continue;
        }
        const auto& s = answer.value;
        if (s["model"] == "claude-sonnet-4-20250514") continue;  // before the first save
        const std::string tag = s["model"].get<std::string>().substr(6);
        if (s["api_key"] != "key-" + tag || s["base_url"] != "http://" + tag ||
            std::to_string(s["max_tokens"].get<int>()) != tag)
          ++torn;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(failed, 0);
}

}  // namespace
}  // namespace tandri
