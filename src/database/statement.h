#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/database_error.h"
#include "platform/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tandri {

// One prepared statement, finalized when it goes out of scope. Parameters are bound by
// position (1-based, matching ?1, ?2, …); columns are read by 0-based index.
class Statement {
 public:
  static Result<Statement, DatabaseError> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status<DatabaseError> bind(int index, std::string_view text);
  Status<DatabaseError> bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Status<DatabaseError> bind(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  Status<DatabaseError> bind(int index, int number) {
    return bind(index, static_cast<std::int64_t>(number));
  }
  Status<DatabaseError> bind(int index, std::int64_t number);
  Status<DatabaseError> bind(int index, const std::optional<std::string>& text);  // NULL when empty
  Status<DatabaseError> bind_null(int index);

  // Advances one row: true when a row is ready, false when done.
  Result<bool, DatabaseError> step();
  // Steps to the end, ignoring rows: for statements that change data.
  Status<DatabaseError> run();

  // Column readers refuse a value of the wrong storage class with an Sqlite error.
  Result<std::string, DatabaseError> text(int column) const;
  Result<std::optional<std::string>, DatabaseError> optional_text(int column) const;
  Result<std::int64_t, DatabaseError> integer(int column) const;
  // Text, or a number as the engine writes it: for columns whose numeric affinity may have
  // turned a text that looks like a number into one.
  Result<std::string, DatabaseError> text_or_number(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  DatabaseError engine_error() const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Binds a list of values to ?1, ?2, … in order.
template <class... Values>
Status<DatabaseError> bind_all(Statement& statement, const Values&... values) {
  [[maybe_unused]] int index = 0;  // unused when there are no values
  std::optional<DatabaseError> failure;
  (
      [&] {
        if (failure) return;
        auto bound = statement.bind(++index, values);
        if (!bound) failure = bound.error();
      }(),
      ...);
  if (failure) return Err(*failure);
  return Unit{};
}

}  // namespace tandri
