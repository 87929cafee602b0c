#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <sqlite3.h>
#include <sys/stat.h>

#include "app/run.h"
#include "database/database.h"
#include "mcp/storage.h"
#include "platform/secrets.h"
#include "support/temp_dir.h"

namespace tandri {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::vector<std::string> schema_names(Database& db) {
  auto names = db.with_connection<std::vector<std::string>>(
      [](sqlite3* connection) -> Result<std::vector<std::string>, DatabaseError> {
        auto statement = Statement::prepare(
            connection,
            "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
        if (!statement) return Err(statement.error());
        std::vector<std::string> out;
        for (;;) {
          auto row = statement->step();
          if (!row) return Err(row.error());
          if (!*row) break;
          out.push_back(*statement->text(0));
        }
        return out;
      });
  return *names;
}

TEST(Database, FirstStartCreatesFolderFileAndSchema) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
  auto state = build_app_state();
  ASSERT_TRUE(state) << state.error();
  EXPECT_TRUE(std::filesystem::exists(dir / "quorvel-tandri/quorvel-tandri.db"));
  EXPECT_EQ(schema_names(*(*state)->db),
            (std::vector<std::string>{"conversations", "idx_messages_conversation",
                                      "idx_task_messages_task", "mcp_servers", "messages",
                                      "settings", "task_messages", "tasks"}));
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Task history, conversations and the key to the stored secrets are the user's alone.
TEST(Database, StoreAndSecretsAreReadableByTheirOwnerOnly) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  {
    auto state = build_app_state();
    ASSERT_TRUE(state) << state.error();
    ASSERT_TRUE(protect_secret("sk-test"));
  }
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  EXPECT_EQ(mode_of(dir / "data/quorvel-tandri"), 0700u);
  EXPECT_EQ(mode_of(dir / "data/quorvel-tandri/quorvel-tandri.db"), 0600u);
  EXPECT_EQ(mode_of(dir / "config"), 0700u);
  EXPECT_EQ(mode_of(dir / "config/quorvel-tandri"), 0700u);
  EXPECT_EQ(mode_of(dir / "config/quorvel-tandri/secret.key"), 0600u);

  // A store an earlier version left open to everyone is closed at the next start.
  ASSERT_EQ(::chmod((dir / "data/quorvel-tandri").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "data/quorvel-tandri/quorvel-tandri.db").c_str(), 0644), 0);
  ASSERT_TRUE(build_app_state());
  EXPECT_EQ(mode_of(dir / "data/quorvel-tandri"), 0700u);
  EXPECT_EQ(mode_of(dir / "data/quorvel-tandri/quorvel-tandri.db"), 0600u);
}

std::string task_status(Database& db, const std::string& id) {
  auto task = db.get_task(id);
  EXPECT_TRUE(task && *task);
  return task && *task ? (**task).status : std::string();
}

// A run that no process will ever finish must not stay "running": the first copy of the app
// to start on the store fails it; a copy that starts while another runs leaves it alone.
TEST(Database, StartUpFailsRunsOnlyWhenNoOtherCopyRuns) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
  auto first = build_app_state();
  ASSERT_TRUE(first) << first.error();
  Database& db = *(*first)->db;
  for (const char* id : {"left", "done"}) ASSERT_TRUE(db.create_task(id, "t", "d", std::nullopt));
  ASSERT_TRUE(db.update_task_status("left", "running"));
  ASSERT_TRUE(db.update_task_status("done", "completed"));

  {
    auto second = build_app_state();  // the first copy still runs: its run may be live
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(task_status(db, "left"), "running");
  }
  first->reset();  // the first copy ends without finishing its run
  auto third = build_app_state();
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(task_status(*(*third)->db, "left"), "failed");
  EXPECT_EQ(task_status(*(*third)->db, "done"), "completed");
}

TEST(Database, NoDataFolderIsAnIoError) {
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto state = build_app_state();
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), R"(Failed to initialize database: Io("Could not find data directory"))");
  auto db = Database::open();
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().display(), "IO error: Could not find data directory");
}

TEST(Database, FileThatIsNotADatabaseFails) {
  TempDir dir;
  {
    std::ofstream junk(dir / "bad.db");
    junk << std::string(4096, 'x');
  }
  auto db = Database::open_file(dir / "bad.db");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().display(), "SQLite error: file is not a database");
}

// A data folder whose name is not UTF-8, where the store cannot be opened: the start-up
// message shows the path with U+FFFD for the stray byte.
TEST(Database, StartUpMessageWithAPathThatIsNotUtf8) {
  TempDir dir;
  const auto data = dir / "data\xFF";
  std::filesystem::create_directories(data / "quorvel-tandri/quorvel-tandri.db");  // a folder
  ScopedEnv env("XDG_DATA_HOME", data.c_str());
  auto state = build_app_state();
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().starts_with("Failed to initialize database: Sqlite(\""))
      << state.error();
  EXPECT_NE(state.error().find("data\xEF\xBF\xBD/quorvel-tandri/quorvel-tandri.db"),
            std::string::npos)
      << state.error();
}

TEST(Database, SecondOpenKeepsRows) {
  TempDir dir;
  {
    auto db = Database::open_file(dir / "x.db");
    ASSERT_TRUE(db);
    auto inserted = (*db)->with_connection<Unit>([](sqlite3* c) -> Status<DatabaseError> {
      auto s = Statement::prepare(c, "INSERT INTO settings (key, value) VALUES (?1, ?2)");
      if (!s) return Err(s.error());
      if (auto b = bind_all(*s, std::string("k"), std::string("v")); !b) return b;
      return s->run();
    });
    ASSERT_TRUE(inserted);
  }
  auto db = Database::open_file(dir / "x.db");
  ASSERT_TRUE(db);
  auto count =
      (*db)->with_connection<std::int64_t>([](sqlite3* c) -> Result<std::int64_t, DatabaseError> {
        auto s = Statement::prepare(c, "SELECT COUNT(*) FROM settings");
        if (!s) return Err(s.error());
        (void)s->step();
        return s->integer(0);
      });
  EXPECT_EQ(*count, 1);
}

TEST(Database, ForeignKeysAreEnforced) {
  TempDir dir;
  auto db = Database::open_file(dir / "x.db");
  ASSERT_TRUE(db);
  auto inserted = (*db)->with_connection<Unit>([](sqlite3* c) -> Status<DatabaseError> {
    auto s = Statement::prepare(c,
                                "INSERT INTO task_messages (id, task_id, role, content, timestamp) "
                                "VALUES ('m', 'missing', 'user', 'x', 1)");
    if (!s) return Err(s.error());
    return s->run();
  });
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().display(), "SQLite error: FOREIGN KEY constraint failed");
}

TEST(Database, PoisonedLockFailsEveryOperation) {
  TempDir dir;
  auto db = Database::open_file(dir / "x.db");
  ASSERT_TRUE(db);
  auto thrown = (*db)->with_connection<Unit>(
      [](sqlite3*) -> Status<DatabaseError> { throw std::runtime_error("fault"); });
  EXPECT_FALSE(thrown);
  auto table = McpStorage::init_table(**db);
  ASSERT_FALSE(table);
  EXPECT_EQ(table.error().display(), "Lock error");
}

TEST(Database, WrongStorageClassIsSqliteError) {
  TempDir dir;
  auto db = Database::open_file(dir / "x.db");
  auto value =
      (*db)->with_connection<std::string>([](sqlite3* c) -> Result<std::string, DatabaseError> {
        auto s = Statement::prepare(c, "SELECT 5");
        if (!s) return Err(s.error());
        (void)s->step();
        return s->text(0);
      });
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, DatabaseError::Kind::Sqlite);
}

}  // namespace
}  // namespace tandri
