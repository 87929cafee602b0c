/*
 * Reads and saves the settings record for the page, logging each call's fields to standard output
 * with the key given only by its length.
 */
#include "commands/settings_commands.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/app_state.h"

namespace tandri {
namespace {

// One diagnostic line on standard output. Keys are shown by their length only.
void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

Answer handle_get_settings(const CommandCall& call) {
  auto settings = call.state().db->get_settings();
  if (!settings) return command_error(settings.error().display());
  print_line(fmt::format("[get_settings] api_key length from db: {}", settings->api_key.size()));
  return resolve(to_json(*settings));
}

Answer handle_save_settings(const CommandCall& call) {
  // The argument is decoded whole by Settings::decode; a decode failure answers with the reader's
  // rejection before anything is logged or saved.
  auto settings = call.record<Settings>("settings");
  if (!settings) return std::move(settings.error());
  print_line(fmt::format("[save_settings] model: {}", settings->model));
  print_line(fmt::format("[save_settings] base_url: {}", settings->base_url));
  print_line(fmt::format("[save_settings] api_key length: {}", settings->api_key.size()));
  if (auto saved = call.state().db->save_settings(*settings); !saved)
    return command_error(saved.error().display());
  return resolve(nullptr);
}

}  // namespace tandri
