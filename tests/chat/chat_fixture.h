/*
 * Shared helpers for the chat tests. ChatFixture gives each test its own store, its own data and
 * config folders (reached through XDG_DATA_HOME and XDG_CONFIG_HOME), a project folder and an HTTP
 * peer whose URL tests pass to configure. A test saves settings, makes conversations, calls the
 * chat commands through the app fixture, and then reads back the window's events and the stored
 * messages. The free functions parse the event frames waiting in a test-host stream and build the
 * JSON shapes chat events are compared against.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/database.h"
#include "event_hub.h"
#include "peers/http_peer.h"
#include "peers/provider_replies.h"
#include "support/app_fixture.h"
#include "support/raw_sql.h"
#include "support/temp_dir.h"

namespace tandri::testing {

// A store, data and config folders of its own, a project folder and a provider peer.
class ChatFixture : public ::testing::Test {
 protected:
  // Writes the settings straight to the store, so the chat commands that follow use this provider,
  // model, key and URL; max_tokens and temperature are fixed.
  void configure(const std::string& provider, const std::string& model, const std::string& key,
                 const std::string& base_url) {
    Settings settings;
    settings.provider = provider;
    settings.model = model;
    settings.api_key = key;
    settings.base_url = base_url;
    settings.max_tokens = 1024;
    settings.temperature = 0.5f;
    ASSERT_TRUE(db().save_settings(settings).ok());
  }

  std::string new_conversation() {
    // The counter keeps ids unique within one fixture: c-1, c-2 and so on.
    auto created = db().create_conversation("c-" + std::to_string(++conversations_), "New chat");
    EXPECT_TRUE(created.ok());
    return created->id;
  }

  Answer send_chat_message(const std::string& conversation, const std::string& content) {
    return app_.call("send_chat_message", {{"conversationId", conversation}, {"content", content}});
  }

  Answer send_chat_with_tools(const std::string& conversation, const std::string& content,
                              bool enable_tools) {
    return app_.call("send_chat_with_tools", {{"request",
                                               {{"conversation_id", conversation},
                                                {"content", content},
                                                {"project_path", project_.path().string()},
                                                {"enable_tools", enable_tools}}}});
  }

  // The payloads of the events named `name`, in order; fails on any other event name.
  std::vector<ordered_json> events(const std::string& name) const {
    std::vector<ordered_json> out;
    // Every recorded event is checked against name, so calling this also asserts that no other
    // kind of event was emitted.
    for (const auto& [event, payload] : app_.window->events()) {
      EXPECT_EQ(event, name);
      out.push_back(payload);
    }
    return out;
  }

  // Role and content of each stored message, oldest first.
  std::vector<std::pair<std::string, std::string>> stored(const std::string& conversation) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<Message> messages = *db().get_messages(conversation);
    for (const auto& message : messages) out.emplace_back(message.role, message.content);
    return out;
  }

  std::string title(const std::string& conversation) {
    const std::vector<Conversation> conversations = *db().list_conversations();
    for (const auto& c : conversations)
      if (c.id == conversation) return c.title;
    ADD_FAILURE() << "no conversation " << conversation;
    return {};
  }

  Database& db() { return *app_.state->db; }

  // Members are built in declaration order. Each folder exists before its ScopedEnv points a
  // variable at it, and both variables are set before AppFixture is constructed. On teardown they
  // are restored only after the app is gone.
  TempDir data_;
  TempDir config_;
  ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", config_.path().c_str()};
  AppFixture app_;
  TempDir project_;
  HttpPeer peer_;
  int conversations_ = 0;
};

// The events that wait in a stream of the test host's window, as it delivers them: name and
// payload of each, oldest first.
inline std::vector<std::pair<std::string, ordered_json>> delivered(testhost::EventStream& stream) {
  std::vector<std::pair<std::string, ordered_json>> out;
  // A zero timeout takes only what is already waiting and never blocks. If nothing waits, the text
  // is empty and so is the list.
  const std::string frames = stream.next(std::chrono::milliseconds(0)).value_or("");
  constexpr std::string_view kData = "data: ";
  for (std::size_t at = 0; at < frames.size();) {
    const std::size_t end = frames.find("\n\n", at);
    // Each frame must start with "data: " and end with a blank line. Anything else is reported
    // once and parsing stops, keeping the events read so far.
    if (frames.compare(at, kData.size(), kData) != 0 || end == std::string::npos) {
      ADD_FAILURE() << "not an event frame: " << frames.substr(at);
      break;
    }
    const ordered_json frame =
        ordered_json::parse(frames.substr(at + kData.size(), end - at - kData.size()));
    out.emplace_back(frame["event"], frame["payload"]);
    // Steps past the two newlines that close a frame; for "data: {…}\n\ndata: {…}\n\n", the second
    // pass starts right after the first blank line.
    at = end + 2;
  }
  return out;
}

inline ordered_json chunk(const std::string& text, bool done) {
  return {{"text", text}, {"done", done}};
}

inline ordered_json text_event(const std::string& content) {
  // Keys are set one by one so the object keeps them in the order type, then content.
  ordered_json out = ordered_json::object();
  out["type"] = "text";
  out["content"] = content;
  return out;
}

inline ordered_json done_event(const std::string& final_text) {
  ordered_json out = ordered_json::object();
  out["type"] = "done";
  out["final_text"] = final_text;
  return out;
}

}  // namespace tandri::testing
