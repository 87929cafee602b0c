/*
 * Runs SQL straight on the database's connection through with_connection, bypassing the storage
 * code, so tests can plant rows and read back what was written. Engine errors are reported through
 * ADD_FAILURE instead of a throw, so the test records the failure and keeps running.
 */
#include "support/raw_sql.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace tandri::testing {

void exec_sql(Database& db, const std::string& sql) {
  auto done = db.with_connection<Unit>([&sql](sqlite3* connection) -> Status<DatabaseError> {
    char* message = nullptr;
    // sqlite3_exec runs each statement in the text in turn. The error message it allocates must be
    // copied and then released with sqlite3_free.
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      return Err(DatabaseError::sqlite(text));
    }
    return Unit{};
  });
  if (!done) ADD_FAILURE() << sql << ": " << done.error().display();
}

std::vector<std::optional<std::string>> query_column(Database& db, const std::string& sql) {
  using Column = std::vector<std::optional<std::string>>;
  auto rows =
      db.with_connection<Column>([&sql](sqlite3* connection) -> Result<Column, DatabaseError> {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
          return Err(DatabaseError::sqlite(sqlite3_errmsg(connection)));
        Column out;
        // Only the first column is read. Stepping stops at the first result that is not a row, so
        // an error partway through just ends the list.
        while (sqlite3_step(raw) == SQLITE_ROW) {
          // NULL is kept distinct from empty text by leaving the optional empty.
          if (sqlite3_column_type(raw, 0) == SQLITE_NULL) {
            out.emplace_back();
          } else {
            out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
          }
        }
        sqlite3_finalize(raw);
        return out;
      });
  if (!rows) {
    ADD_FAILURE() << sql << ": " << rows.error().display();
    return {};
  }
  return *rows;
}

std::optional<std::string> settings_row(Database& db, const std::string& key) {
  auto rows = query_column(db, "SELECT value FROM settings WHERE key = '" + key + "'");
  // A missing row and a NULL value both come back as nullopt.
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

}  // namespace tandri::testing
