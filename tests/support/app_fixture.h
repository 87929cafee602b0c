#pragma once

#include <future>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "support/temp_dir.h"

namespace tandri::testing {

// A window that records every event it is sent.
class RecordingWindow : public WindowEvents {
 public:
  bool emit(std::string_view event, const ordered_json& payload) override;
  std::vector<std::pair<std::string, ordered_json>> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, ordered_json>> events_;
};

// An AppState on a fresh database file in a temporary folder, and a way to call commands
// through the dispatcher and wait for the answer.
class AppFixture {
 public:
  AppFixture();

  std::shared_ptr<AppState> state;
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();

  // Calls a command and waits for its answer; `found` false when no handler serves it.
  Answer call(const std::string& name, const json& args = json::object(), bool* found = nullptr);

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

}  // namespace tandri::testing
