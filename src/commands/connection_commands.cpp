/*
 * Tests the stored connection settings and answers a verdict text instead of rejecting on a
 * network failure. The handler loads the settings and logs them. It then refuses an empty key
 * unless the settings allow one, checks a local model server, or sends a one-message "Hi" prompt
 * capped at 10 tokens through the client that fits the provider. Anthropic goes through the Claude
 * client, and OpenAI and Google through the general client with their names. Any other provider
 * goes through the general client with a local-service fallback.
 */
#include "commands/connection_commands.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/app_state.h"
#include "claude/claude_client.h"
#include "database/settings.h"
#include "llm_client/llm_client.h"

namespace tandri {
namespace {

// The reply content is never read, so a tiny cap keeps the test cheap and quick.
constexpr std::uint32_t kTestMaxTokens = 10;
constexpr const char* kLocalServiceDown =
    "Error: Cannot connect to local service, please ensure it is running";

// One diagnostic line on standard output. Keys are shown by their length only.
void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::vector<ChatMessage> test_messages() {
  return {{"user", "Hi"}};
}

// The reply text is ignored: any successful outcome reads "success", and only the error branch
// carries detail.
std::string verdict(const Result<std::string, LlmError>& outcome) {
  return outcome ? "success" : "Error: " + outcome.error().display();
}

std::string test_local_service(const Settings& settings) {
  // The stored key never goes to a local server.
  const LlmClient client("", settings.base_url, std::nullopt, settings.model, std::nullopt,
                         std::nullopt);
  return client.check_local_service() ? "success" : kLocalServiceDown;
}

std::string test_provider(const Settings& settings, const std::string& provider) {
  if (provider == "anthropic") {
    const ClaudeClient client(settings.api_key, settings.base_url);
    return verdict(
        client.send_message(test_messages(), settings.model, kTestMaxTokens, std::nullopt));
  }
  if (provider == "openai" || provider == "google") {
    // Organization and project are passed only for OpenAI; Google gets neither, even if they are
    // stored.
    const bool openai = provider == "openai";
    const LlmClient client(settings.api_key, settings.base_url, provider, settings.model,
                           openai ? settings.openai_organization : std::nullopt,
                           openai ? settings.openai_project : std::nullopt);
    return verdict(
        client.send_message(settings.model, test_messages(), kTestMaxTokens, std::nullopt));
  }
  // A provider the table knows is tested as that provider; any other name by the
  // dialect its model points to.
  const std::optional<std::string> entry =
      is_known_provider(provider) ? std::optional<std::string>(provider) : std::nullopt;
  const LlmClient client(settings.api_key, settings.base_url, entry, settings.model, std::nullopt,
                         std::nullopt);
  auto outcome = client.send_message(settings.model, test_messages(), kTestMaxTokens, std::nullopt);
  // A server that answered, even with an error, is no reason to look for a local one.
  if (!outcome && outcome.error().no_answer() && client.check_local_service()) return "success";
  return verdict(outcome);
}

}  // namespace

Answer handle_test_connection(const CommandCall& call) {
  auto loaded = call.state().db->get_settings();
  if (!loaded) return command_error(loaded.error().display());
  const Settings& settings = *loaded;

  // The inferred provider name also drives which branch test_provider takes below.
  const std::string provider = infer_provider(settings);
  const bool local = is_local_provider(settings);
  const bool keyless = allows_empty_api_key(settings);
  print_line(fmt::format("[test_connection] model: {}", settings.model));
  print_line(fmt::format("[test_connection] base_url: {}", settings.base_url));
  print_line(fmt::format("[test_connection] api_key length: {}", settings.api_key.size()));
  print_line(fmt::format("[test_connection] provider: {}", provider));
  print_line(fmt::format("[test_connection] is_local_provider: {}, allows_empty_api_key: {}", local,
                         keyless));

  // Checks run in this order. With an empty key and settings that do not allow one, nothing is
  // sent at all. A local provider then never reaches test_provider, so it gets only its own
  // service check.
  if (settings.api_key.empty() && !keyless) return resolve("No API key configured");
  if (local) return resolve(test_local_service(settings));
  return resolve(test_provider(settings, provider));
}

}  // namespace tandri
