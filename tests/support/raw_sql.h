#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/database.h"

namespace tandri::testing {

// Runs SQL on the store's connection behind the code under test, for setting up odd rows
// and looking at what was written. Fails the test on an engine error.
void exec_sql(Database& db, const std::string& sql);

// The first column of every row, as text (NULL as nothing).
std::vector<std::optional<std::string>> query_column(Database& db, const std::string& sql);

// The value of one settings row, or nothing when there is no such row.
std::optional<std::string> settings_row(Database& db, const std::string& key);

}  // namespace tandri::testing
