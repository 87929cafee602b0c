#include "test_host.h"

#include <fstream>
#include <future>
#include <sstream>

#include <httplib.h>
#include <sodium.h>

#include "commands/dispatcher.h"
#include "host_global_js.h"
#include "platform/json_util.h"

namespace tandri::testhost {
namespace {

// Both the script route and the tag that inject_host_script writes use this path, so the two
// always agree.
constexpr const char* kScriptPath = "/__tandri_host.js";
// The longest an event stream waits for a frame before it sends a keep-alive comment.
constexpr auto kKeepAlive = std::chrono::seconds(5);

// Matches the extension exactly and is case sensitive: "app.JS" gives ".JS", which matches no
// entry and so falls back to application/octet-stream, as does a file with no extension.
const char* content_type_for(const std::filesystem::path& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".map", "application/json"},
  };
  // extension() keeps the dot and only the last suffix, so "index.html" gives ".html" and
  // "a.tar.gz" gives ".gz".
  std::string ext = path.extension().string();
  for (const auto& [suffix, type] : types)
    if (ext == suffix) return type;
  return "application/octet-stream";
}

// Reads in binary mode so the bytes come back unchanged; nullopt means only that the stream could
// not be opened.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The file under `root` that a request path names; nothing for a path that leaves the root.
std::optional<std::filesystem::path> resolve_under(const std::filesystem::path& root,
                                                   const std::string& request_path) {
  // relative_path() drops the leading "/", so "/assets/index.js" becomes "assets/index.js" and "/"
  // becomes empty.
  std::filesystem::path relative = std::filesystem::path(request_path).relative_path();
  if (relative.empty()) relative = "index.html";
  // Any ".." component is refused, even one that would stay inside the root:
  // "/assets/../index.html" gives nullopt.
  for (const auto& part : relative)
    if (part == "..") return std::nullopt;
  std::filesystem::path full = root / relative;
  std::error_code ec;
  // The error_code overload turns a missing path into false rather than an exception; directories
  // also fail, so "/assets" gets a 404.
  if (!std::filesystem::is_regular_file(full, ec)) return std::nullopt;
  return full;
}

void answer_json(httplib::Response& res, int status, const ordered_json& body) {
  res.status = status;
  res.set_content(dump_compact(body), "application/json");
}

}  // namespace

// sodium_init returns 0 on its first call and 1 on later ones, so only failure (below 0) aborts.
// Sixteen random bytes become 32 hex digits, and the buffer of 33 leaves room for the terminating
// NUL.
std::string new_token() {
  if (sodium_init() < 0) std::abort();
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Tries the anchors in order and uses the first one found. For the test page "<script" appears in
// the head, so the tag lands just before the module script. A page with no script goes before
// "</head>", then before "<body", and otherwise the tag is prepended. The search is case
// sensitive.
std::string inject_host_script(const std::string& index_html) {
  const std::string tag = std::string("<script src=\"") + kScriptPath + "\"></script>";
  // Before the page's first script, so the global exists when the page module runs.
  for (const char* anchor : {"<script", "</head>", "<body"}) {
    auto at = index_html.find(anchor);
    if (at != std::string::npos) return index_html.substr(0, at) + tag + index_html.substr(at);
  }
  return tag + index_html;
}

// Each host has its own token, and the routes are registered here, so bind() may follow
// construction directly.
TestHost::TestHost(std::shared_ptr<AppState> state, HostOptions options)
    : state_(std::move(state)),
      options_(std::move(options)),
      token_(new_token()),
      server_(std::make_unique<httplib::Server>()) {
  // Every open event stream holds a worker, so keep plenty. httplib owns the pool.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  add_routes();
}

// Stops a host that was started but never explicitly stopped, so the serving thread is not left
// running on a destroyed object.
TestHost::~TestHost() {
  stop();
}

Result<int, std::string> TestHost::bind() {
  int port = options_.port == 0
                 ? server_->bind_to_any_port("127.0.0.1")
                 : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
  if (port < 0)
    return Err(std::string("could not bind 127.0.0.1:") + std::to_string(options_.port));
  return port;
}

// Blocks in listen_after_bind until server_->stop() is called.
void TestHost::run() {
  server_->listen_after_bind();
}

// Binds on the caller's thread, so a bind error or the chosen port is known before the thread
// exists. A failed Result is returned as it is.
Result<int, std::string> TestHost::start() {
  auto port = bind();
  if (!port) return port;
  // The thread captures this, so it must be joined by stop() before the host goes away.
  thread_ = std::thread([this] { run(); });
  return port;
}

// Event streams are closed first, because each open stream holds a worker inside its content
// provider. The thread is joined last, after listen returns.
void TestHost::stop() {
  events_->close_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestHost::add_routes() {
  // A token header, if present, takes precedence and the "token" query parameter is then ignored.
  // The length check comes first because sodium_memcmp compares a fixed number of bytes; it takes
  // the same time wherever the bytes differ. An empty or shorter token fails on length.
  auto authorized = [this](const httplib::Request& req) {
    std::string given = req.has_header("X-Tandri-Token") ? req.get_header_value("X-Tandri-Token")
                                                         : req.get_param_value("token");
    return given.size() == token_.size() &&
           sodium_memcmp(given.data(), token_.data(), token_.size()) == 0;
  };
  auto refuse = [](httplib::Response& res) {
    res.status = 401;
    res.set_content("missing or wrong token\n", "text/plain");
  };

  server_->Post(
      "/invoke", [this, authorized, refuse](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) return refuse(res);
        // As the window's bridge reads a call: half a character becomes U+FFFD, and nesting
        // too deep to handle is refused.
        auto parsed = parse_json(replace_lone_surrogates(req.body));
        // A parse failure is a 400 carrying the parser's message, for example the recursion-limit
        // text the deep-nesting test expects.
        if (!parsed)
          return answer_json(res, 400, {{"error", "body is not JSON: " + parsed.error()}});
        json& body = *parsed;
        // Only an object whose "cmd" is a string gets through. "[]", a missing cmd and {"cmd":5}
        // are all 400s.
        if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
          return answer_json(res, 400, {{"error", "expected {\"cmd\": name, \"args\": {…}}"}});
        std::string cmd = body["cmd"];
        // Missing args become an empty object; present args are passed on unchecked to the
        // dispatcher.
        json args = body.contains("args") ? std::move(body["args"]) : json::object();

        // The callback keeps its own shared_ptr copy, so the promise lives as long as the callback
        // does, whatever thread finally calls it.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answered = promise->get_future();
        bool found = invoke(state_, cmd, std::move(args), events_,
                            [promise](Answer answer) { promise->set_value(std::move(answer)); });
        // get() blocks this worker until the callback sets a value. When invoke reports no such
        // command, the callback never runs and not_found_answer gives, for "nope", {"err":"Command
        // nope not found"}.
        Answer answer = found ? answered.get() : not_found_answer(cmd);
        ordered_json out = ordered_json::object();
        // Command results, failures included, are always status 200; only the key, "ok" or "err",
        // tells them apart.
        out[answer.ok ? "ok" : "err"] = std::move(answer.value);
        answer_json(res, 200, out);
      });

  server_->Get(
      "/events", [this, authorized, refuse](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) return refuse(res);
        // Subscribed before the answer starts: once the client sees the stream open, no later
        // event is missed.
        auto stream = events_->open_stream();
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream, first = true](size_t, httplib::DataSink& sink) mutable {
              if (first) {
                first = false;
                // sizeof counts the trailing NUL, so 1 is subtracted.
                static constexpr char kHello[] = ": open\n\n";
                return sink.write(kHello, sizeof kHello - 1);
              }
              // nullopt from next() ends the response cleanly with done().
              auto frame =
                  stream->next(std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive));
              if (!frame) {
                sink.done();
                return true;
              }
              // A comment line keeps idle streams alive and finds closed ones.
              if (frame->empty()) *frame = ": keep-alive\n\n";
              // The write result is returned, so a write that fails ends this provider.
              return sink.write(frame->data(), frame->size());
            },
            [this, stream](bool) { events_->close_stream(stream); });
      });

  server_->Get("/dialog",
               [this, authorized, refuse](const httplib::Request& req, httplib::Response& res) {
                 if (!authorized(req)) return refuse(res);
                 // The configured folders as a JSON array, for example ["/tmp/one","/tmp/two"].
                 answer_json(res, 200, ordered_json(options_.dialog_folders));
               });

  // Served without a token; the test checks that this script never contains the token.
  server_->Get(kScriptPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kHostGlobalScript, "text/javascript");
  });

  // The built page. Its files are public; the token guards only what can act.
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // Registered last: httplib tries handlers in registration order, so the specific routes above
    // win over ".*".
    auto path = resolve_under(options_.web_root, req.path);
    if (!path) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    auto content = read_file(*path);
    if (!content) {
      res.status = 500;
      res.set_content("could not read " + path->string() + "\n", "text/plain");
      return;
    }
    // Any file named index.html is injected, including one in a subfolder.
    if (path->filename() == "index.html") *content = inject_host_script(*content);
    // no-store makes a rebuilt page be fetched again rather than taken from cache.
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(*content), content_type_for(*path));
  });
}

}  // namespace tandri::testhost
