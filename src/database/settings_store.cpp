// The settings rows of the store: one (key, value) row per field.
#include <sqlite3.h>

#include <array>
#include <utility>
#include <vector>

#include "database/database.h"
#include "database/query.h"
#include "platform/secrets.h"

namespace tandri {
namespace {

using SettingsRows = std::vector<std::pair<std::string, std::string>>;

// A "provider_keys" value: a JSON object of strings, or nothing.
std::optional<std::unordered_map<std::string, std::string>> parse_provider_keys(
    const std::string& text) {
  const auto value = parse_json(text);
  if (!value || !value->is_object()) return std::nullopt;
  std::unordered_map<std::string, std::string> keys;
  for (const auto& [provider, key] : value->items()) {
    if (!key.is_string()) return std::nullopt;
    keys[provider] = key.get<std::string>();
  }
  return keys;
}

// Rows under unknown keys are ignored; a number that does not read falls back to its
// default. A key row that cannot be unprotected loads as not set (see unprotect_secret).
void apply_row(Settings& settings, const std::string& key, const std::string& value) {
  if (key == "api_key") {
    settings.api_key = unprotect_secret(value).value_or("");
  } else if (key == "model") {
    settings.model = value;
  } else if (key == "base_url") {
    settings.base_url = value;
  } else if (key == "provider") {
    settings.provider = value;
  } else if (key == "max_tokens") {
    settings.max_tokens = max_tokens_from_text(value).value_or(4096);
  } else if (key == "temperature") {
    settings.temperature = temperature_from_text(value).value_or(0.7f);
  } else if (key == "provider_keys") {
    if (auto clear = unprotect_secret(value)) {
      if (auto keys = parse_provider_keys(*clear)) settings.provider_keys = std::move(*keys);
    }
  }
}

}  // namespace

Result<Settings, DatabaseError> Database::get_settings() {
  // Only the rows are read under the store's mutex; unprotecting the keys reads the key
  // file, which is no business of the lock. One statement reads every row, and SQLite reads
  // a statement in one transaction: a save by another copy of the app is seen whole or not
  // at all.
  auto rows =
      with_connection<SettingsRows>([](sqlite3* connection) -> Result<SettingsRows, DatabaseError> {
        auto statement = Statement::prepare(connection, "SELECT key, value FROM settings");
        if (!statement) return Err(statement.error());
        SettingsRows rows;
        for (;;) {
          auto row = statement->step();
          if (!row) return Err(row.error());
          if (!*row) return rows;
          auto key = statement->text(0);
          if (!key) return Err(key.error());
          auto value = statement->text(1);
          if (!value) return Err(value.error());
          rows.emplace_back(std::move(*key), std::move(*value));
        }
      });
  if (!rows) return Err(rows.error());

  Settings settings;
  for (const auto& [key, value] : *rows) apply_row(settings, key, value);
  if (settings.provider.empty()) settings.provider = infer_provider(settings);
  if (settings.api_key.empty()) {
    if (auto it = settings.provider_keys.find(settings.provider);
        it != settings.provider_keys.end())
      settings.api_key = it->second;
  }
  return settings;
}

Status<DatabaseError> Database::save_settings(const Settings& settings) {
  ordered_json keys = ordered_json::object();
  for (const auto& [provider, key] : settings.provider_keys) keys[provider] = key;
  auto api_key = protect_secret(settings.api_key);
  if (!api_key) return Err(DatabaseError::io(api_key.error()));
  // The empty map holds nothing to hide and is stored as "{}".
  auto provider_keys = keys.empty() ? Result<std::string, std::string>(std::string("{}"))
                                    : protect_secret(dump_compact(keys));
  if (!provider_keys) return Err(DatabaseError::io(provider_keys.error()));

  const std::array<std::pair<const char*, std::string>, 7> rows = {{
      {"api_key", std::move(*api_key)},
      {"model", settings.model},
      {"base_url", settings.base_url},
      {"max_tokens", std::to_string(settings.max_tokens)},
      {"temperature", float32_to_text(settings.temperature)},
      {"provider", infer_provider(settings)},
      {"provider_keys", std::move(*provider_keys)},
  }};
  // One transaction, taken for writing from its start: a save of another running copy of the
  // app lands wholly before or after this one, never between its rows (a key would otherwise
  // go out with another save's provider), and a failure leaves the stored record as it was.
  return with_connection<Unit>([&rows](sqlite3* connection) -> Status<DatabaseError> {
    if (auto begun = execute(connection, "BEGIN IMMEDIATE"); !begun) return begun;
    Status<DatabaseError> written = Unit{};
    for (const auto& [key, value] : rows) {
      written = execute(connection, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                        key, value);
      if (!written) break;
    }
    if (written) written = execute(connection, "COMMIT");
    if (!written) (void)execute(connection, "ROLLBACK");
    return written;
  });
}

}  // namespace tandri
