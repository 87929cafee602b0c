#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <tuple>

#include "agent/agent_runs.h"
#include "agent/config.h"
#include "app/app_state.h"
#include "database/database.h"
#include "peers/http_peer.h"
#include "peers/provider_replies.h"
#include "skills/skills.h"
#include "support/app_fixture.h"
#include "tools/builtin_tools.h"

namespace tandri {
namespace {

using testing::AppFixture;
using testing::HttpPeer;
using testing::PeerReply;
using testing::ScopedEnv;
using testing::TempDir;
namespace replies = testing::replies;

// The same task in every format: plan, write a file, read it back, answer.
const std::string kRequest = "Write a greeting";
const std::string kText1 =
    "<plan>\n1. Write the greeting\n2. Read it back\n</plan>\n[STEP 1 START] Writing.";
const std::string kText2 = "[STEP 1 DONE] [STEP 2 START]";
const std::string kText3 = "[STEP 2 DONE] The file says Grüße!";
const json kWriteInput = {{"path", "greeting.txt"}, {"content", "Grüße!\n"}};
const json kReadInput = {{"path", "greeting.txt"}};

std::vector<replies::Turn> script() {
  return {
      {{"<plan>\n1. Write the greeting\n2. Read it ", "back\n</plan>\n[STEP 1 START] Wri", "ting."},
       replies::ToolCall{"call_1", "write_file", kWriteInput}},
      {{"[STEP 1 DONE]", " [STEP 2 START]"}, replies::ToolCall{"call_2", "read_file", kReadInput}},
      {{"[STEP 2 DONE] The file says Gr\xC3\xBC",
        "\xC3\x9F"
        "e!"},
       std::nullopt},
  };
}

// Settings, skills and secrets live in temporary folders; the model is the test peer.
class AgentRunTest : public ::testing::Test {
 protected:
  AgentRunTest() {
    const auto skills = data_ / "quorvel-tandri" / "skills";
    std::filesystem::create_directories(skills / "demo");
    std::ofstream(skills / "demo" / "SKILL.md") << "---\nname: demo\ndescription: Demo\n---\n";
  }

  void configure(const std::string& provider, const std::string& model, const std::string& key,
                 const std::string& base_url) {
    Settings settings;
    settings.provider = provider;
    settings.model = model;
    settings.api_key = key;
    settings.base_url = base_url;
    settings.max_tokens = 2048;
    settings.temperature = 0.7f;
    ASSERT_TRUE(app_.state->db->save_settings(settings).ok());
  }

  std::string create_task(const std::optional<std::string>& project = std::nullopt) {
    json args = {{"title", "Greeting"}, {"description", kRequest}};
    if (project) args["projectPath"] = *project;
    Answer answer = app_.call("create_task", args);
    EXPECT_TRUE(answer.ok);
    return answer.value["id"].get<std::string>();
  }

  Answer run_task(const std::string& task_id, std::optional<std::uint32_t> max_turns = 50,
                  const std::optional<std::string>& project = std::nullopt) {
    json request = {{"task_id", task_id}, {"message", kRequest}};
    request["project_path"] = project ? json(*project) : json(project_.path().string());
    if (max_turns) request["max_turns"] = *max_turns;
    return app_.call("run_task_agent", {{"request", request}});
  }

  Task stored_task(const std::string& id) { return **app_.state->db->get_task(id); }
  std::vector<TaskMessage> stored_messages(const std::string& id) {
    return *app_.state->db->get_task_messages(id);
  }

  std::vector<ordered_json> events() const {
    std::vector<ordered_json> out;
    for (const auto& [name, payload] : app_.window->events()) {
      EXPECT_EQ(name, "agent-event");
      out.push_back(payload);
    }
    return out;
  }

  std::string system_prompt() const {
    return agent_base_prompt() +
           skills_prompt_section((data_ / "quorvel-tandri" / "skills").string(),
                                 {{"demo", "Demo"}});
  }

  std::string read_project_file(const std::string& name) const {
    std::ifstream file(project_ / name);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }

  TempDir data_;
  TempDir config_;
  ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", config_.path().c_str()};
  AppFixture app_;
  TempDir project_;
  HttpPeer peer_;
};

ordered_json event(std::initializer_list<std::pair<const std::string, ordered_json>> members) {
  ordered_json out = ordered_json::object();
  for (const auto& [key, value] : members) out[key] = value;
  return out;
}
ordered_json text_event(const std::string& text) {
  return event({{"type", "text"}, {"content", text}});
}

// What the page sees of the scripted run; `leading_empty` for the OpenAI role chunk, whose
// empty content is a text piece of its own. Tool results are the ones the run reported.
std::vector<ordered_json> expected_events(bool leading_empty, const std::string& result1,
                                          const std::string& result2) {
  std::vector<ordered_json> out;
  auto pieces = [&](std::initializer_list<std::string> texts) {
    if (leading_empty) out.push_back(text_event(""));
    for (const auto& text : texts) out.push_back(text_event(text));
  };
  pieces({"<plan>\n1. Write the greeting\n2. Read it ",
          "<plan>\n1. Write the greeting\n2. Read it back\n</plan>\n[STEP 1 START] Wri", kText1});
  ordered_json steps = ordered_json::array();
  steps.push_back(event({{"step", 1}, {"description", "Write the greeting"}}));
  steps.push_back(event({{"step", 2}, {"description", "Read it back"}}));
  out.push_back(event({{"type", "plan"}, {"steps", steps}}));
  out.push_back(event({{"type", "step_start"}, {"step", 1}}));
  out.push_back(text_event(kText1));
  out.push_back(event({{"type", "tool_start"}, {"tool", "write_file"}, {"input", kWriteInput}}));
  out.push_back(event(
      {{"type", "tool_end"}, {"tool", "write_file"}, {"result", result1}, {"success", true}}));
  out.push_back(event({{"type", "turn_complete"}, {"turn", 1}}));

  pieces({"[STEP 1 DONE]", kText2});
  out.push_back(event({{"type", "step_start"}, {"step", 2}}));
  out.push_back(event({{"type", "step_done"}, {"step", 1}}));
  out.push_back(text_event(kText2));
  out.push_back(event({{"type", "tool_start"}, {"tool", "read_file"}, {"input", kReadInput}}));
  out.push_back(
      event({{"type", "tool_end"}, {"tool", "read_file"}, {"result", result2}, {"success", true}}));
  out.push_back(event({{"type", "turn_complete"}, {"turn", 2}}));

  pieces({"[STEP 2 DONE] The file says Gr\xC3\xBC", kText3});
  out.push_back(event({{"type", "step_done"}, {"step", 2}}));
  out.push_back(text_event(kText3));
  out.push_back(event({{"type", "done"}, {"total_turns", 3}}));
  return out;
}

// The tool results as the run reported them, in order.
std::vector<std::string> tool_results(const std::vector<ordered_json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e["type"] == "tool_end") out.push_back(e["result"].get<std::string>());
  return out;
}

std::vector<ToolDefinition> default_tools() {
  return get_tool_definitions(AgentConfig::defaults().tools);
}

// Checks what every format shares once a run is over: events, files and records.
class CompletedRun : public AgentRunTest {
 public:
  void check(const Answer& answer, const std::string& task_id, bool leading_empty) {
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, "Task completed successfully");

    const auto seen = events();
    const auto results = tool_results(seen);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_NE(results[1].find("Grüße!"), std::string::npos) << results[1];
    EXPECT_EQ(seen, expected_events(leading_empty, results[0], results[1]));

    EXPECT_EQ(read_project_file("greeting.txt"), "Grüße!\n");

    const Task task = stored_task(task_id);
    EXPECT_EQ(task.status, "completed");
    EXPECT_EQ(task.current_step, 2);
    ASSERT_TRUE(task.plan.has_value());
    ASSERT_EQ(task.plan->size(), 2u);
    EXPECT_EQ((*task.plan)[0].description, "Write the greeting");
    EXPECT_EQ((*task.plan)[0].status, "completed");
    EXPECT_EQ((*task.plan)[1].step, 2);
    EXPECT_EQ((*task.plan)[1].status, "completed");

    const auto messages = stored_messages(task_id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].role, "user");
    EXPECT_EQ(messages[0].content, kRequest);
    EXPECT_EQ(messages[1].role, "assistant");
    EXPECT_EQ(messages[1].content, kText3);
  }

  // Queues the script's turns in `format`, each body cut into small pieces so that lines
  // and characters straddle the pieces.
  template <class Format>
  void enqueue_script(const std::string& path, Format format) {
    for (const auto& turn : script())
      peer_.enqueue(path, PeerReply::stream(replies::split_every(format(turn), 7)));
  }
};

TEST_F(CompletedRun, Anthropic) {
  configure("anthropic", "claude-sonnet-4-20250514", "sk-ant-test", peer_.url() + "///");
  enqueue_script("/v1/messages", replies::anthropic_turn);
  const std::string id = create_task();
  const Answer answer = run_task(id);
  check(answer, id, false);

  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto results = tool_results(events());

  ordered_json tools = ordered_json::array();
  for (const auto& tool : default_tools()) tools.push_back(to_json(tool));
  ASSERT_EQ(tools.size(), 10u);
  ordered_json messages = ordered_json::array();
  messages.push_back(ordered_json::parse(R"({"role":"user","content":"Write a greeting"})"));
  auto body = [&] {
    ordered_json out = ordered_json::object();
    out["model"] = "claude-sonnet-4-20250514";
    out["max_tokens"] = 2048;
    out["system"] = system_prompt();
    out["messages"] = messages;
    out["tools"] = tools;
    out["temperature"] = json_float32(0.7f);
    out["stream"] = true;
    return dump_compact(out);
  };
  auto add_turn = [&](const std::string& text, const std::string& id, const std::string& name,
                      const json& input, const std::string& result) {
    json call = {{"id", id}, {"input", input}, {"name", name}, {"type", "tool_use"}};
    messages.push_back(
        {{"role", "assistant"}, {"content", {json{{"text", text}, {"type", "text"}}, call}}});
    messages.push_back(
        {{"role", "user"},
         {"content", {json{{"content", result}, {"tool_use_id", id}, {"type", "tool_result"}}}}});
  };

  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), "sk-ant-test");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(requests[0].body, body());
  EXPECT_NE(requests[0].body.find("\"temperature\":0.7,"), std::string::npos);
  add_turn(kText1, "call_1", "write_file", kWriteInput, results[0]);
  EXPECT_EQ(requests[1].body, body());
  add_turn(kText2, "call_2", "read_file", kReadInput, results[1]);
  EXPECT_EQ(requests[2].body, body());
}

// The OpenAI form of the history after each tool turn.
void add_openai_turn(json& messages, const std::string& text, const std::string& id,
                     const std::string& name, const json& input, const std::string& result) {
  messages.push_back(
      {{"role", "assistant"},
       {"content", text},
       {"tool_calls",
        json::array({{{"id", id},
                      {"type", "function"},
                      {"function", {{"name", name}, {"arguments", input.dump()}}}}})}});
  messages.push_back({{"role", "tool"}, {"tool_call_id", id}, {"content", result}});
}

json openai_tools() {
  json tools = json::array();
  for (const auto& tool : default_tools()) {
    tools.push_back({{"type", "function"},
                     {"function",
                      {{"name", tool.name},
                       {"description", tool.description},
                       {"parameters", tool.input_schema}}}});
  }
  return tools;
}

TEST_F(CompletedRun, OpenAi) {
  configure("openai", "gpt-4o", "sk-openai", peer_.url() + "/v1/");
  enqueue_script("/v1/chat/completions", replies::openai_turn);
  const std::string id = create_task();
  check(run_task(id), id, true);

  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto results = tool_results(events());
  json messages = {{{"role", "system"}, {"content", system_prompt()}},
                   {{"role", "user"}, {"content", kRequest}}};
  auto body = [&] {
    return json{{"max_completion_tokens", 2048},
                {"messages", messages},
                {"model", "gpt-4o"},
                {"stream", true},
                {"temperature", json_widened_float(0.7f)},
                {"tool_choice", "auto"},
                {"tools", openai_tools()}};
  };
  for (const auto& request : requests) {
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-openai");
    EXPECT_NE(request.body.find("\"temperature\":0.699999988079071"), std::string::npos);
  }
  EXPECT_EQ(json::parse(requests[0].body), body());
  add_openai_turn(messages, kText1, "call_1", "write_file", kWriteInput, results[0]);
  EXPECT_EQ(json::parse(requests[1].body), body());
  add_openai_turn(messages, kText2, "call_2", "read_file", kReadInput, results[1]);
  EXPECT_EQ(json::parse(requests[2].body), body());
}

TEST_F(CompletedRun, OpenAiCompatibleLocalServerWithoutKey) {
  configure("ollama", "llama3.1:8b", "", peer_.url());
  enqueue_script("/v1/chat/completions", replies::openai_turn);
  const std::string id = create_task();
  check(run_task(id), id, true);

  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto results = tool_results(events());
  json messages = {{{"role", "system"}, {"content", system_prompt()}},
                   {{"role", "user"}, {"content", kRequest}}};
  add_openai_turn(messages, kText1, "call_1", "write_file", kWriteInput, results[0]);
  add_openai_turn(messages, kText2, "call_2", "read_file", kReadInput, results[1]);
  EXPECT_EQ(json::parse(requests[2].body), (json{{"max_completion_tokens", 2048},
                                                 {"messages", messages},
                                                 {"model", "llama3.1:8b"},
                                                 {"stream", true},
                                                 {"temperature", json_widened_float(0.7f)},
                                                 {"tool_choice", "auto"},
                                                 {"tools", openai_tools()}}));
  for (const auto& request : requests) EXPECT_FALSE(request.header("Authorization").has_value());
}

TEST_F(CompletedRun, Google) {
  configure("google", "gemini-2.5-pro", "g-key", peer_.url());
  enqueue_script("/v1beta/models/gemini-2.5-pro:streamGenerateContent", replies::google_turn);
  const std::string id = create_task();
  check(run_task(id), id, false);

  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto results = tool_results(events());

  json declarations = json::array();
  for (const auto& tool : default_tools()) {
    json declaration = {{"name", tool.name}, {"description", tool.description}};
    // A tool without parameters is declared without them.
    if (tool.name != "docker_images") declaration["parameters"] = tool.input_schema;
    declarations.push_back(declaration);
  }
  json contents = json::array({{{"role", "user"}, {"parts", {{{"text", kRequest}}}}}});
  auto body = [&] {
    return json{{"contents", contents},
                {"generationConfig", {{"maxOutputTokens", 2048}}},
                {"systemInstruction", {{"parts", {{{"text", system_prompt()}}}}}},
                {"tools", {{{"functionDeclarations", declarations}}}}};
  };
  auto add_turn = [&](const std::string& text, const std::string& id, const std::string& name,
                      const json& input, const std::string& result) {
    const std::string signature = "sig-" + id;
    contents.push_back({{"role", "model"},
                        {"parts",
                         {{{"text", text}},
                          {{"functionCall", {{"name", name}, {"args", input}}},
                           {"thoughtSignature", signature}}}}});
    contents.push_back(
        {{"role", "user"},
         {"parts",
          {{{"functionResponse", {{"name", name}, {"response", {{"content", result}}}}},
            {"thoughtSignature", signature}}}}});
  };

  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/v1beta/models/gemini-2.5-pro:streamGenerateContent?alt=sse");
    EXPECT_EQ(request.header("x-goog-api-key"), "g-key");
    EXPECT_EQ(request.body.find("temperature"), std::string::npos);
  }
  EXPECT_EQ(json::parse(requests[0].body), body());
  add_turn(kText1, "call_1", "write_file", kWriteInput, results[0]);
  EXPECT_EQ(json::parse(requests[1].body), body());
  add_turn(kText2, "call_2", "read_file", kReadInput, results[1]);
  EXPECT_EQ(json::parse(requests[2].body), body());
}

std::vector<std::string> event_types(const std::vector<ordered_json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["type"].get<std::string>());
  return out;
}

TEST_F(AgentRunTest, TurnLimitZeroMakesNoCall) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  const std::string id = create_task();
  const Answer answer = run_task(id, 0);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "Task completed successfully");
  EXPECT_TRUE(peer_.requests().empty());
  EXPECT_EQ(events(), (std::vector<ordered_json>{
                          event({{"type", "error"}, {"message", "Reached maximum turns (0)"}})}));
  EXPECT_EQ(stored_task(id).status, "completed");
  const auto messages = stored_messages(id);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].role, "user");
}

TEST_F(AgentRunTest, TurnLimitEndsAfterTheToolsOfTheLastTurn) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  for (const auto& turn : script())
    peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn(turn)}));
  const std::string id = create_task();
  const Answer answer = run_task(id, 2);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(peer_.requests().size(), 2u);
  const auto seen = events();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[seen.size() - 2], event({{"type", "turn_complete"}, {"turn", 2}}));
  EXPECT_EQ(seen.back(), event({{"type", "error"}, {"message", "Reached maximum turns (2)"}}));
  // Both tools ran; the latest text is stored; the run counts as completed.
  EXPECT_EQ(read_project_file("greeting.txt"), "Grüße!\n");
  const Task task = stored_task(id);
  EXPECT_EQ(task.status, "completed");
  EXPECT_EQ((*task.plan)[0].status, "completed");
  EXPECT_EQ((*task.plan)[1].status, "running");
  EXPECT_EQ(stored_messages(id).back().content, kText2);
}

// A model call that fails mid-run fails the task with the error text and keeps everything
// stored so far.
class FailedModelCall : public AgentRunTest {
 protected:
  void expect_failed(const Answer& answer, const std::string& error, const std::string& id,
                     const std::string& last_text) {
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, (ordered_json{{"message", error}}));
    const Task task = stored_task(id);
    EXPECT_EQ(task.status, "failed");
    ASSERT_TRUE(task.plan.has_value());
    EXPECT_EQ((*task.plan)[0].status, "running");
    EXPECT_EQ(read_project_file("greeting.txt"), "Grüße!\n");
    const auto messages = stored_messages(id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].content, kRequest);
    EXPECT_EQ(messages[1].role, "assistant");
    EXPECT_EQ(messages[1].content, last_text);
    // No event reports the failure: the last one closes the first turn.
    const auto types = event_types(events());
    EXPECT_NE(std::find(types.begin(), types.end(), "turn_complete"), types.end());
    EXPECT_EQ(std::count(types.begin(), types.end(), "error"), 0);
    EXPECT_EQ(std::count(types.begin(), types.end(), "done"), 0);
  }

  std::string start(const std::string& provider, const std::string& model, const std::string& path,
                    std::string (*format)(const replies::Turn&)) {
    configure(provider, model, "k", peer_.url());
    peer_.enqueue(path, PeerReply::stream({format(script()[0])}));
    return create_task();
  }
};

TEST_F(FailedModelCall, ErrorStatus) {
  const std::string id =
      start("anthropic", "claude-sonnet-4-20250514", "/v1/messages", replies::anthropic_turn);
  peer_.enqueue("/v1/messages", PeerReply::json(500, std::string(replies::kAnthropicAuthError)));
  expect_failed(run_task(id), "API error: " + std::string(replies::kAnthropicAuthError), id,
                kText1);
}

TEST_F(FailedModelCall, StreamCutOff) {
  const std::string id = start("openai", "gpt-4o", "/v1/chat/completions", replies::openai_turn);
  const std::string second = replies::openai_turn(script()[1]);
  PeerReply cut = PeerReply::stream({second.substr(0, second.find("[STEP 2")), ""});
  cut.cut_off = true;
  peer_.enqueue("/v1/chat/completions", cut);
  const Answer answer = run_task(id);
  ASSERT_FALSE(answer.ok);
  const std::string error = answer.value["message"].get<std::string>();
  EXPECT_EQ(error.rfind("Stream error: ", 0), 0u) << error;
  // The text that streamed before the cut is the latest reply text.
  expect_failed(answer, error, id, "[STEP 1 DONE]");
}

// A connection that closes mid-reply on a clean message boundary: the body ends normally,
// but the reply never reached its end marker. That is no answer, let alone a success.
TEST_F(FailedModelCall, ReplyThatEndsEarlyFailsTheTask) {
  struct Case {
    const char* provider;
    const char* model;
    const char* path;
    std::string (*format)(const replies::Turn&);
  };
  const Case cases[] = {
      {"openai", "gpt-4o", "/v1/chat/completions", replies::openai_turn},
      {"google", "gemini-2.5-pro", "/v1beta/models/gemini-2.5-pro:streamGenerateContent",
       replies::google_turn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    std::filesystem::remove(project_ / "greeting.txt");
    const std::string id = start(c.provider, c.model, c.path, c.format);
    const std::string second = c.format(script()[1]);
    const auto cut = second.find('\n', second.find("STEP 1 DONE")) + 1;
    peer_.enqueue(c.path, PeerReply::stream({second.substr(0, cut)}));
    const Answer answer = run_task(id);
    expect_failed(answer, "Stream error: the reply ended before it was complete", id,
                  "[STEP 1 DONE]");
  }
}

TEST_F(FailedModelCall, ErrorInsideASuccessfulStream) {
  struct Case {
    const char* provider;
    const char* model;
    const char* path;
    std::string (*format)(const replies::Turn&);
    std::string_view error;
  };
  const Case cases[] = {
      {"anthropic", "claude-sonnet-4-20250514", "/v1/messages", replies::anthropic_turn,
       replies::kAnthropicStreamError},
      {"openai", "gpt-4o", "/v1/chat/completions", replies::openai_turn,
       replies::kOpenAIStreamError},
      {"google", "gemini-2.5-pro", "/v1beta/models/gemini-2.5-pro:streamGenerateContent",
       replies::google_turn, replies::kGoogleStreamError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    TempDir project;
    const std::string id = start(c.provider, c.model, c.path, c.format);
    peer_.enqueue(c.path, PeerReply::stream({replies::sse_event(c.error)}));
    const Answer answer = run_task(id, 50, project.path().string());
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["message"], "API error: " + std::string(c.error));
    EXPECT_EQ(stored_task(id).status, "failed");
  }
}

TEST_F(AgentRunTest, AFailedToolDoesNotFailTheRun) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  peer_.enqueue("/v1/messages",
                PeerReply::stream({replies::anthropic_turn(
                    {{}, replies::ToolCall{"c1", "read_file", {{"path", "missing.txt"}}}})}));
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn({{"Not there."}, {}})}));
  const std::string id = create_task();
  ASSERT_TRUE(run_task(id).ok);
  const auto seen = events();
  EXPECT_EQ(event_types(seen), (std::vector<std::string>{"tool_start", "tool_end", "turn_complete",
                                                         "text", "text", "done"}));
  EXPECT_EQ(seen[1]["success"], false);
  // The model sees the failure as an error result.
  const json second = json::parse(peer_.requests()[1].body);
  const json& result = second["messages"][2]["content"][0];
  EXPECT_EQ(result["is_error"], true);
  EXPECT_EQ(result["content"], seen[1]["result"]);
  // A reply with only a tool call holds only that call.
  EXPECT_EQ(second["messages"][1]["content"].size(), 1u);
  EXPECT_EQ(stored_task(id).status, "completed");
}

// A tool input nested far too deep once took the whole app down while it was copied. Too
// deep to read, it is answered with the reason, without running the tool (list_dir, given
// no path, would list the project folder); the run goes on.
TEST_F(AgentRunTest, ToolInputNestedTooDeepIsAnsweredWithoutRunningTheTool) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string call =
      replies::sse_event(
          R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"c1","name":"list_dir","input":{}}})") +
      replies::sse_event(
          R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":)" +
          json(deep).dump() + "}}") +
      replies::sse_event(R"({"type":"content_block_stop","index":0})") +
      replies::sse_event(R"({"type":"message_stop"})");
  peer_.enqueue("/v1/messages", PeerReply::stream({call}));
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn({{"Done."}, {}})}));
  const std::string id = create_task();
  const Answer answer = run_task(id);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto seen = events();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1]["type"], "tool_end");
  EXPECT_EQ(seen[1]["result"], "Invalid tool input: recursion limit exceeded at line 1 column 257");
  EXPECT_EQ(seen[1]["success"], false);
  EXPECT_EQ(event_types(seen).back(), "done");
  // The model's next turn sees the reason as the call's error result.
  const auto requests = peer_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json second = json::parse(requests[1].body);
  const json& result = second["messages"][2]["content"][0];
  EXPECT_EQ(result["is_error"], true);
  EXPECT_EQ(result["content"], seen[1]["result"]);
  EXPECT_EQ(stored_task(id).status, "completed");
}

// Whatever ends a run once its task is "running", a returned error or a thrown one, the
// task ends "failed": nothing else would ever end it.
TEST_F(AgentRunTest, ARunThatThrowsLeavesItsTaskFailed) {
  const std::string id = create_task();
  Database& db = *app_.state->db;
  const auto fail_with = [](auto thrown) {
    return [thrown]() -> Result<std::string, std::string> { throw thrown; };
  };
  struct Case {
    std::function<Result<std::string, std::string>()> run;
    std::string answer;
  };
  const Case cases[] = {
      {fail_with(std::bad_alloc()), "Internal error: std::bad_alloc"},
      {fail_with(std::runtime_error("broken")), "Internal error: broken"},
      {fail_with(42), "Internal error"},
      {[] { return Result<std::string, std::string>(Err(std::string("HTTP error: x"))); },
       "HTTP error: x"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db.update_task_status(id, "running").ok());
    auto outcome = finish_task_run(db, id, c.run);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.answer);
    EXPECT_EQ(stored_task(id).status, "failed") << c.answer;
  }
  ASSERT_TRUE(db.update_task_status(id, "running").ok());
  EXPECT_EQ(*finish_task_run(db, id, [] { return Result<std::string, std::string>("ok"); }), "ok");
  EXPECT_EQ(stored_task(id).status, "completed");
}

TEST_F(AgentRunTest, RefusalsStoreNothing) {
  configure("anthropic", "claude-sonnet-4-20250514", "", peer_.url());
  const std::string id = create_task();
  Answer answer = run_task(id);
  EXPECT_EQ(answer.value, (ordered_json{{"message", "API key not configured"}}));
  EXPECT_EQ(stored_task(id).status, "planning");
  EXPECT_TRUE(stored_messages(id).empty());

  configure("custom", "my-model", "", peer_.url());
  peer_.enqueue("/v1/chat/completions", PeerReply::stream({replies::openai_turn({{"Hi"}, {}})}));
  EXPECT_TRUE(run_task(id).ok);

  configure("minimax", "minimax-m1", "k", peer_.url());
  answer = run_task(id);
  EXPECT_EQ(answer.value, (ordered_json{{"message", "Unsupported API format: Minimax"}}));
  EXPECT_EQ(stored_task(id).status, "failed");

  answer =
      app_.call("run_task_agent", {{"request", {{"task_id", "no-such-task"}, {"message", "x"}}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value.contains("message"));
  EXPECT_EQ(peer_.requests().size(), 1u);
}

TEST_F(AgentRunTest, ContinuedTaskReplaysEarlierMessages) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  peer_.enqueue("/v1/messages",
                PeerReply::stream({replies::anthropic_turn({{"First answer"}, {}})}));
  peer_.enqueue("/v1/messages",
                PeerReply::stream({replies::anthropic_turn({{"Second answer"}, {}})}));
  const std::string id = create_task();
  ASSERT_TRUE(run_task(id).ok);
  ASSERT_TRUE(
      app_.call("run_task_agent", {{"request", {{"task_id", id}, {"message", "More"}}}}).ok);
  const json second = json::parse(peer_.requests()[1].body);
  EXPECT_EQ(second["messages"], json::parse(R"([
    {"role":"user","content":"Write a greeting"},
    {"role":"assistant","content":"First answer"},
    {"role":"user","content":"More"}])"));
  EXPECT_EQ(stored_messages(id).size(), 4u);
  EXPECT_EQ(stored_task(id).status, "completed");
}

TEST_F(AgentRunTest, SeveralMountedFolders) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  TempDir other;
  const std::string mounted = project_.path().string() + "," + other.path().string();
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn(script()[0])}));
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn({{"Done"}, {}})}));
  const std::string id = create_task(mounted);
  ASSERT_TRUE(run_task(id, 50, mounted).ok);
  // The tools work in the first folder; the prompt names both.
  EXPECT_EQ(read_project_file("greeting.txt"), "Grüße!\n");
  const std::string system = json::parse(peer_.requests()[0].body)["system"];
  EXPECT_EQ(system.rfind(system_prompt(), 0), 0u);
  EXPECT_NE(system.find("- " + project_.path().string() + "\n- " + other.path().string() + "\n"),
            std::string::npos);
}

TEST_F(AgentRunTest, TwoRunsAtOnceKeepTheirOwnEventsAndRecords) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  // Each run gets its own answers, streamed slowly so that the runs overlap.
  peer_.set_handler([](const testing::RecordedRequest& request) {
    const std::string who = request.body.find("alpha") != std::string::npos ? "alpha" : "beta";
    std::vector<std::string> pieces;
    for (int i = 0; i < 5; ++i) pieces.push_back(who + std::to_string(i) + " ");
    PeerReply reply = PeerReply::stream(
        replies::split_every(replies::anthropic_turn({pieces, std::nullopt}), 40));
    reply.piece_delay = std::chrono::milliseconds(5);
    return reply;
  });
  const std::string alpha = create_task();
  const std::string beta = create_task();
  auto alpha_window = std::make_shared<testing::RecordingWindow>();
  auto beta_window = std::make_shared<testing::RecordingWindow>();
  std::promise<Answer> alpha_done, beta_done;
  auto start = [&](const std::string& id, const char* message,
                   std::shared_ptr<testing::RecordingWindow> window, std::promise<Answer>& done) {
    ASSERT_TRUE(invoke(app_.state, "run_task_agent",
                       {{"request", {{"task_id", id}, {"message", message}}}}, window,
                       [&done](Answer answer) { done.set_value(std::move(answer)); }));
  };
  start(alpha, "alpha", alpha_window, alpha_done);
  start(beta, "beta", beta_window, beta_done);
  EXPECT_TRUE(alpha_done.get_future().get().ok);
  EXPECT_TRUE(beta_done.get_future().get().ok);

  for (const auto& [window, who, other] :
       {std::tuple{alpha_window, "alpha", "beta"}, std::tuple{beta_window, "beta", "alpha"}}) {
    const auto seen = window->events();
    ASSERT_FALSE(seen.empty());
    for (const auto& [name, payload] : seen)
      EXPECT_EQ(payload.dump().find(other), std::string::npos) << payload.dump();
    EXPECT_EQ(seen.back().second, event({{"type", "done"}, {"total_turns", 1}}));
  }
  EXPECT_EQ(stored_messages(alpha).back().content, "alpha0 alpha1 alpha2 alpha3 alpha4 ");
  EXPECT_EQ(stored_messages(beta).back().content, "beta0 beta1 beta2 beta3 beta4 ");
}

TEST_F(AgentRunTest, OneOffRunStoresNothing) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn(script()[0])}));
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn({{"Done"}, {}})}));
  const Answer answer = app_.call("run_agent", {{"request",
                                                 {{"message", "Hi"},
                                                  {"project_path", project_.path().string()},
                                                  {"system_prompt", ""},
                                                  {"max_turns", 5u}}}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, "Agent completed successfully");
  // A given prompt, even an empty one, replaces the default.
  EXPECT_EQ(json::parse(peer_.requests()[0].body)["system"], "");
  EXPECT_EQ(event_types(events()).back(), "done");
  EXPECT_EQ(read_project_file("greeting.txt"), "Grüße!\n");
  EXPECT_TRUE(app_.state->db->list_tasks()->empty());

  const Answer limited =
      app_.call("run_agent", {{"request", {{"message", "Hi"}, {"max_turns", 0u}}}});
  EXPECT_EQ(limited.value, "Agent completed successfully");
  EXPECT_EQ(events().back(), event({{"type", "error"}, {"message", "Reached maximum turns (0)"}}));
}

}  // namespace
}  // namespace tandri
