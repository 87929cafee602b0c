/*
 * Wraps one SQLite prepared statement: prepare compiles SQL on a connection, bind fills positional
 * parameters, step or run executes it, and the column readers copy values out of the current row
 * after checking its storage class. The object owns the sqlite3_stmt and finalizes it on
 * destruction or move-assignment; a moved-from object holds a null statement, which
 * sqlite3_finalize ignores. The connection pointer is kept only to fetch the engine's latest error
 * message, so the connection must outlive the statement. Column readers are meaningful only after
 * step has returned true.
 */
#include "database/statement.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace tandri {

Result<Statement, DatabaseError> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the length lets the view lack a terminating NUL. Only the first statement in the text
  // is compiled, since the tail is not requested.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_finalize accepts a null statement, so this call is harmless whether or not prepare
    // produced one.
    sqlite3_finalize(stmt);
    return Err(DatabaseError::sqlite(sqlite3_errmsg(db)));
  }
  return Statement(db, stmt);
}

// db_ is copied, not cleared; only the cleared stmt_ matters, since the destructor finalizes
// nothing for it.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this guard, self-assignment would finalize the statement and then keep the dead
  // pointer.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// Reads the connection's most recent error, so it must be called straight after the failing call,
// before anything else runs on that connection.
DatabaseError Statement::engine_error() const {
  return DatabaseError::sqlite(sqlite3_errmsg(db_));
}

Status<DatabaseError> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the view may point at a temporary that is
  // gone before step. An index outside the statement's parameters fails here.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    return Err(engine_error());
  return Unit{};
}

Status<DatabaseError> Statement::bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) return Err(engine_error());
  return Unit{};
}

Status<DatabaseError> Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind_null(index);
  return bind(index, std::string_view(*text));
}

Status<DatabaseError> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return Err(engine_error());
  return Unit{};
}

// Any result other than ROW or DONE, such as a busy database or a constraint failure, becomes an
// error carrying the connection's message.
Result<bool, DatabaseError> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Err(engine_error());
}

Status<DatabaseError> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return Err(row.error());
    if (!*row) return Unit{};
  }
}

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// A NULL, number or blob is refused rather than converted. The copy uses the byte count, so
// embedded NULs are kept and the result outlives the next step.
Result<std::string, DatabaseError> Statement::text(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_TEXT)
    return Err(DatabaseError::sqlite(fmt::format("Invalid column type {} at index: {}, name: {}",
                                                 storage_class_name(type), column,
                                                 sqlite3_column_name(stmt_, column))));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// NULL gives an empty optional; any other non-text value still fails through text.
Result<std::optional<std::string>, DatabaseError> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return Err(value.error());
  return std::optional<std::string>(std::move(*value));
}

// Example: text "42" written to a numeric-affinity column comes back as INTEGER 42, and this
// returns "42" again. NULL and blob values go to text and fail.
Result<std::string, DatabaseError> Statement::text_or_number(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return text(column);
  // The type is read before sqlite3_column_text because that call converts a number to text, after
  // which the reported type is no longer dependable.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// Only INTEGER passes; a REAL or text holding digits is refused, not converted.
Result<std::int64_t, DatabaseError> Statement::integer(int column) const {
  int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER)
    return Err(DatabaseError::sqlite(fmt::format("Invalid column type {} at index: {}, name: {}",
                                                 storage_class_name(type), column,
                                                 sqlite3_column_name(stmt_, column))));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

}  // namespace tandri
