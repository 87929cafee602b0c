#include <cstdint>

#include <fmt/format.h>

#include "platform/json_util.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "tools/builtin_tools.h"
#include "tools/docker/docker_tools.h"
#include "tools/docker/log_stream.h"

namespace tandri::docker {
namespace {

EngineRequest logs_request(const std::string& path, bool follow) {
  EngineRequest request;
  request.path = path + "/logs";
  request.query = {{"follow", follow ? "true" : "false"},
                   {"stdout", "true"},
                   {"stderr", "true"},
                   {"since", "0"},
                   {"timestamps", "false"},
                   {"tail", ""}};
  return request;
}

// Reads a log stream into `decoder`, which keeps the beginning of its text and counts the rest.
Status<EngineError> read_logs(EngineClient& engine, const EngineRequest& request,
                              LogStreamDecoder& decoder) {
  auto streamed = engine.stream(request, [&](std::string_view piece) {
    decoder.feed(piece);
    return true;
  });
  decoder.finish();
  return streamed;
}

// The exit status of the container's command once it has ended. A wait that fails, or that
// the Engine answers with an Error of its own, leaves the status unknown: the error's text.
Result<std::int64_t, std::string> wait_for_exit(EngineClient& engine, const std::string& path) {
  EngineRequest request;
  request.method = "POST";
  request.path = path + "/wait";
  auto reply = engine.send_json(request);
  if (!reply) return Err(reply.error().display());
  if (const json* error = json_member(*reply, "Error"); error != nullptr && !error->is_null()) {
    const std::string* message = json_string_member(*error, "Message");
    return Err(message != nullptr && !message->empty() ? *message : dump_compact(*error));
  }
  const json* code = json_member(*reply, "StatusCode");
  if (code == nullptr) {
    return Err(EngineError::json(missing_field_error("StatusCode")).display());
  }
  const auto status = json_int64(*code);
  if (!status) return Err(EngineError::json(invalid_type_error(*code, "i64")).display());
  return *status;
}

// `head` and then the container's output, trimmed of white space at both ends ("(no output)"
// when there was none), with the log failure line, if any, after it. Output past the answer
// cap is cut on a character boundary and ends with a note of its whole decoded length, as the
// bash tool does; the failure line still shows, ahead of the note.
std::string answer_text(std::string_view head, const LogStreamDecoder& output,
                        std::string_view log_error) {
  const std::string& text = output.kept();
  if (output.decoded_length() > kMaxToolAnswerBytes) {
    return fmt::format("{}{}...{}\n\n[Output truncated. Total length: {} chars]", head,
                       trim_white_space(utf8_prefix(text, kMaxToolAnswerBytes)), log_error,
                       output.decoded_length());
  }
  if (log_error.empty()) {
    return fmt::format("{}{}", head, text.empty() ? "(no output)" : trim_white_space(text));
  }
  // The failure line is trimmed with the output: it loses its line end when nothing is
  // ahead of it.
  return fmt::format("{}{}", head, trim_white_space(text + std::string(log_error)));
}

}  // namespace

std::string container_path(const std::string& container_id) {
  return "/containers/" + engine_path_part(container_id);
}

void remove_container(EngineClient& engine, const std::string& container_id) {
  EngineRequest request;
  request.method = "DELETE";
  request.path = container_path(container_id);
  request.query = {{"v", "false"}, {"force", "true"}, {"link", "false"}};
  (void)engine.send(request);  // whatever comes of it changes nothing in the result
}

ContentItem collect_container_result(EngineClient& engine, const std::string& container_id,
                                     const std::string& call_id) {
  const std::string path = container_path(container_id);

  // Each read keeps only what an answer can show and counts the rest.
  LogStreamDecoder output(kMaxToolAnswerBytes);
  auto streamed = read_logs(engine, logs_request(path, true), output);
  const std::string log_error =
      streamed ? std::string() : fmt::format("\n[Log error: {}]", streamed.error().display());

  auto exit_status = wait_for_exit(engine, path);

  // A followed stream can end before the container's last output reached it (a last line
  // without a line end, most often). The ended container's log, read once more, is whole:
  // it replaces the followed one when it holds more.
  if (streamed) {
    LogStreamDecoder again(kMaxToolAnswerBytes);
    if (read_logs(engine, logs_request(path, false), again) &&
        again.payload_bytes() > output.payload_bytes()) {
      output = std::move(again);
    }
  }

  remove_container(engine, container_id);

  if (!exit_status) {
    const std::string head =
        fmt::format("Failed to wait for container: {}\n\n", exit_status.error());
    return tool_result_error(call_id, answer_text(head, output, log_error));
  }
  std::string text = answer_text(fmt::format("Exit code: {}\n\n", *exit_status), output, log_error);
  if (*exit_status != 0) return tool_result_error(call_id, std::move(text));
  return tool_result_ok(call_id, std::move(text));
}

}  // namespace tandri::docker
