/*
 * Covers Settings in layers: provider inference from model names, the JSON decode and encode forms
 * with their exact error messages, and the text forms of the numeric rows. The SettingsStore
 * fixture then opens a real database file in a temporary folder, with XDG_CONFIG_HOME pointed
 * inside it, for saving and loading. Keys are stored sealed under a prefix and unsealed on load,
 * and both depend on that config folder. Changing or clearing the folder in a case decides whether
 * a key can be sealed or read back. The concurrent case opens the same file through several
 * Database objects to check that each save is read whole.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "database/database.h"
#include "support/raw_sql.h"
#include "support/temp_dir.h"

namespace tandri {
namespace {

using testing::exec_sql;
using testing::ScopedEnv;
using testing::settings_row;
using testing::TempDir;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Settings with only provider and model changed; an empty provider leaves inference to the
// functions under test.
Settings with_model(std::string provider, std::string model) {
  Settings s;
  s.provider = std::move(provider);
  s.model = std::move(model);
  return s;
}

TEST(InferProvider, ModelNameRules) {
  // With no provider set, the provider comes from the model name compared without case, including
  // full Unicode lowering. A slash prefix picks its own provider for some names and a shared
  // routing provider for others, and a colon tag picks the local provider except for one listed
  // model. Any name no rule matches, the empty one included, gets the same default as 'o4-mini'.
  const std::pair<const char*, const char*> cases[] = {
      {"Claude-3-Opus", "anthropic"},
      {"gpt-4o", "openai"},
      {"O1-preview", "openai"},
      {"o3-mini", "openai"},
      {"o4-mini", "anthropic"},
      {"openai/gpt-4o", "openrouter"},
      {"anthropic/claude-3.5-sonnet", "anthropic"},
      {"google/gemini-pro", "google"},
      {"meta-llama/llama-3-70b", "openrouter"},
      {"deepseek/deepseek-chat", "openrouter"},
      {"deepseek-chat", "anthropic"},
      {"llama3:8b", "ollama"},
      {"gpt-oss:20b", "openai"},
      {"MiniMax-M1", "minimax"},
      {"Quorvel-AI", "quorvel"},
      {"my-quorvel", "anthropic"},
      {"", "anthropic"},
      // Unicode lower-casing: U+0130 becomes "i" plus a combining dot.
      {"GEMIN\xC4\xB0", "google"},
  };
  for (const auto& [model, provider] : cases) {
    EXPECT_EQ(infer_provider(with_model("", model)), provider) << model;
  }
  // A provider already set is returned as given, capitals and all, whatever the model would infer.
  EXPECT_EQ(infer_provider(with_model("Groq", "gpt-4o")), "Groq");
}

TEST(InferProvider, LocalAndKeylessProviders) {
  // Provider names are matched case-sensitively, so the capitalized form is not local.
  EXPECT_FALSE(is_local_provider(with_model("Ollama", "x")));
  EXPECT_TRUE(is_local_provider(with_model("ollama", "x")));
  EXPECT_TRUE(is_local_provider(with_model("", "qwen2.5:7b")));
  // A local provider, here inferred from the colon tag, may have an empty API key. 'custom' may
  // too though it is not local, while the hosted providers may not.
  EXPECT_TRUE(allows_empty_api_key(with_model("", "qwen2.5:7b")));
  EXPECT_FALSE(is_local_provider(with_model("custom", "x")));
  EXPECT_TRUE(allows_empty_api_key(with_model("custom", "x")));
  EXPECT_FALSE(allows_empty_api_key(with_model("openai", "x")));
  for (const char* local : {"tgi", "vllm", "sglang", "localai", "lm-studio"})
    EXPECT_TRUE(is_local_provider(with_model(local, "x"))) << local;
}

TEST(SettingsJson, DecodesObjectAndArrayForms) {
  // Settings::decode takes an object keyed by field name or a positional array. Unknown keys are
  // ignored, and fields past temperature are optional, with null read as absent for
  // openai_project.
  auto object = Settings::decode(json::parse(
      R"({"api_key":"k","model":"m","base_url":"u","max_tokens":4294967295,"temperature":1,
          "openai_project":null,"extra":[1]})"));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->provider, "");
  EXPECT_TRUE(object->provider_keys.empty());
  // max_tokens takes the full unsigned 32-bit range, up to 4294967295.
  EXPECT_EQ(object->max_tokens, 4294967295u);
  EXPECT_EQ(object->temperature, 1.0f);
  EXPECT_FALSE(object->openai_project);

  // 1e39 is past float range, so temperature decodes to infinity; since JSON has no infinity,
  // to_json writes it as null.
  auto huge = Settings::decode(json::parse(
      R"({"api_key":"k","model":"m","base_url":"u","max_tokens":1,"temperature":1e39})"));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->temperature, kInf);
  EXPECT_EQ(dump_compact(to_json(*huge)["temperature"]), "null");

  // The array form needs at least the first five fields. Missing trailing fields come out empty,
  // not as the defaults a plain Settings has, so provider is ''.
  auto five = Settings::decode(json::parse(R"(["k","m","u",5,0.5])"));
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(five->provider, "");
  EXPECT_FALSE(five->openai_organization);

  // Nine elements fill every field in order: provider, provider_keys as a map, then organization
  // and project.
  auto nine = Settings::decode(json::parse(R"(["k","m","u",5,0.5,"p",{"a":"b"},"org","proj"])"));
  ASSERT_TRUE(nine) << nine.error();
  EXPECT_EQ(nine->provider_keys.at("a"), "b");
  EXPECT_EQ(nine->openai_project, "proj");
}

TEST(SettingsJson, RefusalsUseReaderMessages) {
  // Each refusal must match the reader's wording exactly. u32 refuses any float form and values
  // outside 0 to 4294967295, a present provider may not be null, and provider_keys must be a map
  // of strings. An array needs five to nine items, and a bare string is not a Settings.
  const std::string base = R"("api_key":"k","model":"m","base_url":"u")";
  const std::pair<std::string, std::string> cases[] = {
      {"{" + base + R"(,"max_tokens":4096.0,"temperature":1})",
       "invalid type: floating point `4096.0`, expected u32"},
      {"{" + base + R"(,"max_tokens":-1,"temperature":1})",
       "invalid value: integer `-1`, expected u32"},
      {"{" + base + R"(,"max_tokens":4294967296,"temperature":1})",
       "invalid value: integer `4294967296`, expected u32"},
      {"{" + base + R"(,"max_tokens":1,"temperature":"hot"})",
       "invalid type: string \"hot\", expected f32"},
      {"{" + base + R"(,"max_tokens":1,"temperature":1,"provider":null})",
       "invalid type: null, expected a string"},
      {"{" + base + R"(,"max_tokens":1,"temperature":1,"provider_keys":{"a":5}})",
       "invalid type: integer `5`, expected a string"},
      {"{" + base + R"(,"max_tokens":1,"temperature":1,"provider_keys":[]})",
       "invalid type: sequence, expected a map"},
      {"{" + base + R"(,"temperature":1})", "missing field `max_tokens`"},
      {R"({"model":"m"})", "missing field `api_key`"},
      {R"(["k","m","u",5])", "invalid length 4, expected struct Settings with 9 elements"},
      {R"(["k","m","u",5,1,"p",{},null,null,"x"])",
       "invalid length 10, expected fewer elements in array"},
      {R"("settings")", "invalid type: string \"settings\", expected struct Settings"},
  };
  for (const auto& [input, message] : cases) {
    auto decoded = Settings::decode(json::parse(input));
    ASSERT_FALSE(decoded) << input;
    EXPECT_EQ(decoded.error(), message) << input;
  }
}

TEST(SettingsJson, WritesDeclaredOrderAndLeavesOutAbsentOpenAiFields) {
  Settings s;
  // Defaults are written in field order, and the organization and project fields are left out
  // while absent rather than written as null, so only seven keys appear.
  EXPECT_EQ(
      dump_compact(to_json(s)),
      R"({"api_key":"","model":"claude-sonnet-4-20250514","base_url":")" TANDRI_ANTHROPIC_ORIGIN
      R"(","max_tokens":4096,"temperature":0.7,"provider":"anthropic","provider_keys":{}})");
  s.temperature = 1.0f;
  s.openai_project = "p";
  const auto written = to_json(s);
  // Setting the project adds it as an eighth key, placed last.
  EXPECT_EQ(written.size(), 8u);
  EXPECT_EQ(written.items().begin().key(), "api_key");
  EXPECT_EQ((--written.end()).key(), "openai_project");
  // A whole-number temperature is written as 1.0 in JSON, while the stored settings row writes it
  // as 1.
  EXPECT_EQ(dump_compact(written["temperature"]), "1.0");
}

TEST(SettingsText, NumberRowsReadLikeTheirTypes) {
  // max_tokens text allows a leading plus but no spaces, and refuses '-0', any fraction and
  // anything above 4294967295.
  EXPECT_EQ(max_tokens_from_text("4096"), 4096u);
  EXPECT_EQ(max_tokens_from_text("+5"), 5u);
  EXPECT_EQ(max_tokens_from_text("4294967295"), 4294967295u);
  for (const char* bad : {"abc", " 5", "5 ", "", "+", "-0", "4294967296", "1.0"})
    EXPECT_FALSE(max_tokens_from_text(bad)) << bad;

  // temperature text takes decimal and exponent forms with digits missing on either side of the
  // point, and infinity and NaN in either case. It rounds overflow to infinity and underflow to
  // zero, and refuses spaces, hex floats, NaN payloads and incomplete exponents.
  EXPECT_EQ(temperature_from_text("0.7"), 0.7f);
  EXPECT_EQ(temperature_from_text("-1e-3"), -0.001f);
  EXPECT_EQ(temperature_from_text(".5"), 0.5f);
  EXPECT_EQ(temperature_from_text("2."), 2.0f);
  EXPECT_EQ(temperature_from_text("INFINITY"), kInf);
  EXPECT_EQ(temperature_from_text("-inf"), -kInf);
  EXPECT_EQ(temperature_from_text("1e39"), kInf);
  EXPECT_EQ(temperature_from_text("1e-60"), 0.0f);
  EXPECT_TRUE(std::isnan(*temperature_from_text("NaN")));
  for (const char* bad : {"abc", "", " 1", "1 ", "1e", ".", "0x1p3", "nan(1)", "--1", "1e+"})
    EXPECT_FALSE(temperature_from_text(bad)) << bad;

  // Written text reads back as the same float.
  for (float value : {0.7f, 1.0f, 1e-7f, -0.0f, 3.4028235e38f, 1e-45f}) {
    // float32_to_text never uses exponent notation, e.g. 1e-7f writes as 0.0000001, and its text
    // reads back to the same float, down to 1e-45f.
    const std::string text = float32_to_text(value);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    EXPECT_EQ(*temperature_from_text(text), value) << text;
  }
  EXPECT_EQ(float32_to_text(1e-7f), "0.0000001");
  EXPECT_EQ(float32_to_text(-0.0f), "-0");
  EXPECT_EQ(float32_to_text(1.0f), "1");
}

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each case opens its own file in its own temporary folder, so stored rows never carry over
    // between cases.
    auto opened = Database::open_file(dir_ / "store.db");
    ASSERT_TRUE(opened) << opened.error().display();
    db_ = std::move(*opened);
  }

  // A failed load is recorded as a test failure but returns defaults, so the case goes on and its
  // later checks fail on those values.
  Settings load() {
    auto loaded = db_->get_settings();
    EXPECT_TRUE(loaded) << loaded.error().display();
    return loaded ? *loaded : Settings{};
  }

  TempDir dir_;
  // dir_ is declared first, so its path exists when this is built; keys are sealed against the
  // config folder this variable points to.
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  std::unique_ptr<Database> db_;
};

TEST_F(SettingsStore, FreshFileGivesDefaults) {
  // A freshly opened file holds no settings rows, so every field takes its default.
  const Settings s = load();
  EXPECT_EQ(s.provider, "anthropic");
  EXPECT_EQ(s.api_key, "");
  EXPECT_EQ(s.model, "claude-sonnet-4-20250514");
  EXPECT_EQ(s.base_url, TANDRI_ANTHROPIC_ORIGIN);
  EXPECT_EQ(s.max_tokens, 4096u);
  EXPECT_EQ(s.temperature, 0.7f);
  EXPECT_TRUE(s.provider_keys.empty());
  EXPECT_FALSE(s.openai_organization || s.openai_project);
}

TEST_F(SettingsStore, SaveWritesSevenRowsAndInfersProvider) {
  Settings s = with_model("", "gpt-4o");
  s.api_key = "sk-secret-value";
  s.provider_keys = {{"openai", "sk-other"}};
  s.openai_organization = "org";
  ASSERT_TRUE(db_->save_settings(s));

  // The provider row holds the inferred value, not the empty one passed in, and both key rows
  // start with the sealing prefix instead of the clear text.
  EXPECT_EQ(settings_row(*db_, "provider"), "openai");
  EXPECT_EQ(settings_row(*db_, "max_tokens"), "4096");
  EXPECT_EQ(settings_row(*db_, "temperature"), "0.7");
  EXPECT_EQ(settings_row(*db_, "model"), "gpt-4o");
  EXPECT_EQ(settings_row(*db_, "api_key")->rfind("tandri-secret:v1:", 0), 0u);
  EXPECT_EQ(settings_row(*db_, "provider_keys")->rfind("tandri-secret:v1:", 0), 0u);

  const Settings loaded = load();
  EXPECT_EQ(loaded.provider, "openai");
  EXPECT_EQ(loaded.api_key, "sk-secret-value");
  EXPECT_EQ(loaded.provider_keys, s.provider_keys);
  // Seven rows are written and none holds the organization, so it loads as absent.
  EXPECT_FALSE(loaded.openai_organization);

  s.temperature = 1.0f;
  s.provider_keys.clear();
  ASSERT_TRUE(db_->save_settings(s));
  // Row text for 1.0 is '1', and an empty key map is stored as plain {} rather than sealed.
  EXPECT_EQ(settings_row(*db_, "temperature"), "1");
  EXPECT_EQ(settings_row(*db_, "provider_keys"), "{}");
}

TEST_F(SettingsStore, EmptyKeyFallsBackToTheProvidersKey) {
  Settings s = with_model("", "gpt-4o");
  s.provider_keys = {{"openai", "sk-openai"}};
  ASSERT_TRUE(db_->save_settings(s));
  // With api_key empty, load takes the key stored for the inferred provider, while the api_key row
  // itself stays empty.
  EXPECT_EQ(load().api_key, "sk-openai");
  EXPECT_EQ(settings_row(*db_, "api_key"), "");

  s.provider = "openai";
  s.provider_keys = {{"anthropic", "sk-ant"}};
  ASSERT_TRUE(db_->save_settings(s));
  // With no entry for the provider, here named outright, api_key stays empty.
  EXPECT_EQ(load().api_key, "");
}

TEST_F(SettingsStore, OddRowsLoadAsDefaultsOrAreIgnored) {
  // Unparsable max_tokens rows load as the default 4096 instead of failing the load; '+5' is
  // accepted as 5.
  const std::pair<const char*, std::uint32_t> tokens[] = {
      {"abc", 4096}, {" 5", 4096}, {"4294967296", 4096}, {"+5", 5}};
  for (const auto& [text, expected] : tokens) {
    exec_sql(*db_,
             std::string("INSERT OR REPLACE INTO settings VALUES ('max_tokens', '") + text + "')");
    EXPECT_EQ(load().max_tokens, expected) << text;
  }
  exec_sql(*db_, "INSERT OR REPLACE INTO settings VALUES ('temperature', 'abc')");
  // Bad temperature text falls back to 0.7, while 'inf' is accepted as infinity.
  EXPECT_EQ(load().temperature, 0.7f);
  exec_sql(*db_, "INSERT OR REPLACE INTO settings VALUES ('temperature', 'inf')");
  EXPECT_EQ(load().temperature, kInf);

  // A provider_keys row that is not a JSON object of strings loads as an empty map.
  for (const char* keys : {"[\"a\"]", "{\"openai\":5}", "not json"}) {
    exec_sql(*db_, std::string("INSERT OR REPLACE INTO settings VALUES ('provider_keys', '") +
                       keys + "')");
    EXPECT_TRUE(load().provider_keys.empty()) << keys;
  }
  // Rows written in the clear still read; an emptied provider is inferred on load.
  exec_sql(*db_,
           "INSERT OR REPLACE INTO settings VALUES ('provider_keys', '{\"ollama\":\"k1\"}'),"
           "('provider', ''), ('model', 'llama3:8b'), ('api_key', ''), ('unknown', 'x')");
  // The empty provider is inferred from the colon-tagged model, and the empty api_key is filled
  // from that provider's entry in the clear key map. The unknown row is skipped.
  const Settings s = load();
  EXPECT_EQ(s.provider, "ollama");
  EXPECT_EQ(s.api_key, "k1");
}

TEST_F(SettingsStore, NonTextValueFailsTheLoad) {
  exec_sql(*db_, "INSERT INTO settings VALUES ('max_tokens', X'35')");  // a blob stays a blob
  auto loaded = db_->get_settings();
  ASSERT_FALSE(loaded);
  // Unlike unparsable text, a non-text value fails the whole load with a SQLite error.
  EXPECT_EQ(loaded.error().kind, DatabaseError::Kind::Sqlite);
}

TEST_F(SettingsStore, SaveFailingHalfWayKeepsTheRecordAsItWas) {
  Settings old = with_model("anthropic", "old-model");
  old.api_key = "old-key";
  old.max_tokens = 100;
  ASSERT_TRUE(db_->save_settings(old));
  // The trigger aborts the insert of the max_tokens row, so the save fails partway. Every field
  // checked below must still hold its old value, so the rows of one save are written together or
  // not at all.
  exec_sql(*db_,
           "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'max_tokens' "
           "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");

  Settings next = with_model("openai", "new-model");
  next.api_key = "new-key";
  next.base_url = "http://new";
  next.max_tokens = 200;
  auto saved = db_->save_settings(next);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "SQLite error: disk on fire");

  const Settings s = load();
  EXPECT_EQ(s.api_key, "old-key");
  EXPECT_EQ(s.model, "old-model");
  EXPECT_EQ(s.base_url, old.base_url);
  EXPECT_EQ(s.max_tokens, 100u);
  EXPECT_EQ(s.provider, "anthropic");
  // The failed save left no transaction open behind it.
  exec_sql(*db_, "DROP TRIGGER refuse");
  // With the trigger gone, the same save goes through.
  ASSERT_TRUE(db_->save_settings(next));
  EXPECT_EQ(load().model, "new-model");
}

// Two running copies of the app save at the same time: every record read is one save whole,
// never one save's model and address with the other's key.
TEST_F(SettingsStore, ConcurrentSavesFromTwoCopiesNeverMix) {
  // Two more Database objects on the same file act as the other copies: second saves, third only
  // reads.
  auto second = Database::open_file(dir_ / "store.db");
  auto third = Database::open_file(dir_ / "store.db");
  ASSERT_TRUE(second && third);
  const auto settings_of = [](const std::string& name) {
    Settings s = with_model("openai", "model-" + name);
    s.api_key = "key-" + name;
    s.base_url = "http://" + name;
    return s;
  };
  // Saving 'a' first means the reader never meets the default model, which does not start with
  // 'model-'.
  ASSERT_TRUE(db_->save_settings(settings_of("a")));
  std::atomic<bool> stop = false;
  // torn counts reads whose fields come from different saves; failed counts any refused save or
  // read.
  std::atomic<int> torn = 0, failed = 0;
  const auto save_often = [&](Database& db, const Settings& s) {
    for (int i = 0; i < 150; ++i)
      if (!db.save_settings(s)) ++failed;
  };
  std::thread reader([&] {
    while (!stop) {
      auto read = (*third)->get_settings();
      if (!read) {
        ++failed;
        continue;
      }
      // substr(6) drops 'model-' to get the save's name, which api_key and base_url must carry
      // too.
      const std::string name = read->model.substr(6);
      if (read->api_key != "key-" + name || read->base_url != "http://" + name) ++torn;
    }
  });
  std::thread a([&] { save_often(*db_, settings_of("a")); });
  std::thread b([&] { save_often(**second, settings_of("b")); });
  a.join();
  b.join();
  // The reader stops only after both writers are done, so it reads throughout the saves.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // No save or read may fail either, even while another connection is writing the file.
  EXPECT_EQ(failed, 0);
}

TEST_F(SettingsStore, PoisonedLockAndReadOnlyStore) {
  exec_sql(*db_,
           "PRAGMA query_only = ON");  // the engine refuses every write, as on a read-only file
  // With every write refused, the save reports SQLite's read-only error while reading still works.
  auto saved = db_->save_settings(Settings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "SQLite error: attempt to write a readonly database");
  EXPECT_TRUE(db_->get_settings());

  // Once poisoned, the lock error comes first for reads and writes alike, even though reads worked
  // a moment ago.
  db_->poison_for_testing();
  EXPECT_EQ(db_->get_settings().error().display(), "Lock error");
  EXPECT_EQ(db_->save_settings(Settings{}).error().display(), "Lock error");
}

TEST_F(SettingsStore, NoPlaceForTheKeyRefusesToStoreOneInTheClear) {
  // Unsetting both variables leaves no config folder to find, and sealing a key needs one.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  ASSERT_TRUE(db_->save_settings(with_model("", "m1")));  // no key: nothing to seal
  Settings s = with_model("", "m2");
  s.api_key = "sk-never-in-clear";
  auto saved = db_->save_settings(s);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "IO error: Could not find config directory");
  // The refused save wrote no row, so model still reads m1.
  EXPECT_EQ(settings_row(*db_, "model"), "m1");
}

TEST_F(SettingsStore, KeyThatCannotBeUnprotectedLoadsAsNotSet) {
  Settings s;
  s.api_key = "sk-one";
  s.provider_keys = {{"anthropic", "sk-two"}};
  ASSERT_TRUE(db_->save_settings(s));
  // Another user's key: the stored values stay sealed.
  ScopedEnv other("XDG_CONFIG_HOME", (dir_ / "other-user").c_str());
  const Settings loaded = load();
  // Keys that cannot be unsealed load as empty rather than failing the load or showing sealed
  // text.
  EXPECT_EQ(loaded.api_key, "");
  EXPECT_TRUE(loaded.provider_keys.empty());
}

}  // namespace
}  // namespace tandri
