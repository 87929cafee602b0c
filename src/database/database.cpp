#include "database/database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "database/query.h"
#include "platform/json_util.h"
#include "platform/paths.h"

namespace tandri {
namespace {

constexpr const char* kDatabaseFileName = "quorvel-tandri.db";

// Run at every start; IF NOT EXISTS leaves existing tables and rows untouched.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "                key TEXT PRIMARY KEY,\n"
    "                value TEXT NOT NULL\n"
    "            )",
    "CREATE TABLE IF NOT EXISTS conversations (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                title TEXT NOT NULL,\n"
    "                created_at INTEGER NOT NULL,\n"
    "                updated_at INTEGER NOT NULL\n"
    "            )",
    "CREATE TABLE IF NOT EXISTS messages (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                conversation_id TEXT NOT NULL,\n"
    "                role TEXT NOT NULL,\n"
    "                content TEXT NOT NULL,\n"
    "                timestamp INTEGER NOT NULL,\n"
    "                FOREIGN KEY (conversation_id) REFERENCES conversations(id) ON DELETE "
    "CASCADE\n"
    "            )",
    "CREATE INDEX IF NOT EXISTS idx_messages_conversation\n"
    "             ON messages(conversation_id)",
    "CREATE TABLE IF NOT EXISTS tasks (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                title TEXT NOT NULL,\n"
    "                description TEXT NOT NULL,\n"
    "                status TEXT NOT NULL DEFAULT 'planning',\n"
    "                plan TEXT,\n"
    "                current_step INTEGER NOT NULL DEFAULT 0,\n"
    "                project_path TEXT,\n"
    "                created_at INTEGER NOT NULL,\n"
    "                updated_at INTEGER NOT NULL\n"
    "            )",
    "CREATE TABLE IF NOT EXISTS task_messages (\n"
    "                id TEXT PRIMARY KEY,\n"
    "                task_id TEXT NOT NULL,\n"
    "                role TEXT NOT NULL,\n"
    "                content TEXT NOT NULL,\n"
    "                timestamp INTEGER NOT NULL,\n"
    "                FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE\n"
    "            )",
    "CREATE INDEX IF NOT EXISTS idx_task_messages_task\n"
    "             ON task_messages(task_id)",
};

// Creates the store's file for its owner alone (0600), or narrows an existing one of ours
// that others may read. SQLite would create it readable by everyone, and its journals take
// the file's mode. When this fails, opening the store reports the reason.
void create_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0 &&
      info.st_uid == ::geteuid())
    (void)::fchmod(fd, info.st_mode & 07700);
  ::close(fd);
}

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using OwnedConnection = std::unique_ptr<sqlite3, ConnectionCloser>;

}  // namespace

std::string DatabaseError::display() const {
  switch (kind) {
    case Kind::Sqlite:
      return "SQLite error: " + message;
    case Kind::Io:
      return "IO error: " + message;
    case Kind::Lock:
      return "Lock error";
  }
  return "Lock error";
}

// The message is quoted as a JSON string; bytes that are not UTF-8 (a path, say) become
// U+FFFD rather than stop the quoting.
std::string DatabaseError::diagnostic() const {
  switch (kind) {
    case Kind::Sqlite:
      return "Sqlite(" + dump_compact(json(message)) + ")";
    case Kind::Io:
      return "Io(" + dump_compact(json(message)) + ")";
    case Kind::Lock:
      return "Lock";
  }
  return "Lock";
}

Result<std::unique_ptr<Database>, DatabaseError> Database::open() {
  auto data_dir = user_data_dir();
  if (!data_dir) return Err(DatabaseError::io("Could not find data directory"));
  const std::filesystem::path folder = *data_dir / kAppDirName;
  if (auto made = ensure_private_folder(folder); !made) return Err(DatabaseError::io(made.error()));
  return open_file(folder / kDatabaseFileName);
}

Result<std::unique_ptr<Database>, DatabaseError> Database::open_file(
    const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    if (auto made = create_private_folders(file.parent_path()); !made)
      return Err(DatabaseError::io(made.error()));
  }
  const std::string path_text = file.string();
  if (path_text.find('\0') != std::string::npos)
    return Err(DatabaseError::sqlite("path contains a NUL character"));
  create_private_file(path_text);

  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path_text.c_str(), &raw, flags, nullptr);
  OwnedConnection connection(raw);
  if (rc != SQLITE_OK) {
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    if (rc == SQLITE_CANTOPEN) message += ": " + path_text;
    return Err(DatabaseError::sqlite(message));
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  if (auto on = execute(raw, "PRAGMA foreign_keys = ON"); !on) return Err(on.error());
  // One transaction: a new store is written and synced to disk once rather than per table.
  // On failure, closing the connection rolls it back.
  if (auto begun = execute(raw, "BEGIN"); !begun) return Err(begun.error());
  for (const char* sql : kSchema) {
    if (auto done = execute(raw, sql); !done) return Err(done.error());
  }
  if (auto committed = execute(raw, "COMMIT"); !committed) return Err(committed.error());
  return std::unique_ptr<Database>(new Database(connection.release(), file));
}

Database::~Database() {
  sqlite3_close_v2(connection_);
}

}  // namespace tandri
