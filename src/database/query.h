#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/statement.h"

namespace tandri {

// Reads the columns of one row into a record, keeping the first error, so a record is built
// in one expression and checked once:
//   RowReader r(row);
//   Conversation c{r.text(0), r.text(1), r.integer(2), r.integer(3)};
//   return r.finish(std::move(c));
class RowReader {
 public:
  explicit RowReader(const Statement& row) : row_(row) {}

  std::string text(int column) { return take(row_.text(column)); }
  std::optional<std::string> optional_text(int column) { return take(row_.optional_text(column)); }
  std::string text_or_number(int column) { return take(row_.text_or_number(column)); }
  std::int64_t integer(int column) { return take(row_.integer(column)); }
  std::int32_t integer32(int column);

  template <class Record>
  Result<Record, DatabaseError> finish(Record record) {
    if (error_) return Err(std::move(*error_));
    return record;
  }

 private:
  template <class T>
  T take(Result<T, DatabaseError> value) {
    if (!value) {
      if (!error_) error_ = std::move(value.error());
      return T{};
    }
    return std::move(*value);
  }

  const Statement& row_;
  std::optional<DatabaseError> error_;
};

template <class Record>
using RowRead = Result<Record, DatabaseError> (*)(const Statement&);

// Steps through every row, reading each with `read`; the first error fails the whole list.
template <class Record>
Result<std::vector<Record>, DatabaseError> collect_rows(Statement& statement,
                                                        RowRead<Record> read) {
  std::vector<Record> records;
  for (;;) {
    auto row = statement.step();
    if (!row) return Err(row.error());
    if (!*row) return records;
    auto record = read(statement);
    if (!record) return Err(record.error());
    records.push_back(std::move(*record));
  }
}

// Prepares `sql`, binds `values` to ?1, ?2, … and reads every row.
template <class Record, class... Values>
Result<std::vector<Record>, DatabaseError> query_rows(sqlite3* connection, std::string_view sql,
                                                      RowRead<Record> read,
                                                      const Values&... values) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return Err(statement.error());
  if (auto bound = bind_all(*statement, values...); !bound) return Err(bound.error());
  return collect_rows(*statement, read);
}

// Prepares `sql`, binds `values` to ?1, ?2, … and runs it to its end.
template <class... Values>
Status<DatabaseError> execute(sqlite3* connection, std::string_view sql, const Values&... values) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return Err(statement.error());
  if (auto bound = bind_all(*statement, values...); !bound) return bound;
  return statement->run();
}

}  // namespace tandri
