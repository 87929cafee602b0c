/*
 * Table-driven checks of the helpers that turn a stored server URL into the URLs the client uses.
 * mcp_endpoint gives the request endpoint and oauth_token_url the token address. url_for_display
 * strips parts that may hold secrets before a URL is shown, and may_carry_credentials decides
 * where credentials may be sent. status_with_reason formats HTTP status codes for error messages.
 */
#include <gtest/gtest.h>

#include "mcp/http_status.h"
#include "mcp/server_url.h"

namespace tandri {
namespace {

TEST(ServerUrl, EndpointAndTokenUrl) {
  struct Case {
    const char* server_url;
    const char* endpoint;
    const char* token_url;
  };
  const Case cases[] = {
      {"https://h/mcp", "https://h/mcp", "https://h/oauth/token"},
      {"https://h/api/mcp", "https://h/api/mcp", "https://h/api/oauth/token"},
      {"https://h/api/mcp/mcp", "https://h/api/mcp/mcp", "https://h/api/oauth/token"},
      {"https://h/mcp/", "https://h/mcp/mcp", "https://h/mcp/oauth/token"},
      {"https://h/MCP", "https://h/MCP/mcp", "https://h/MCP/oauth/token"},
      {"https://h/api", "https://h/api/mcp", "https://h/api/oauth/token"},
      {"https://h/", "https://h/mcp", "https://h/oauth/token"},
      {"https://h", "https://h/mcp", "https://h/oauth/token"},
      {"", "/mcp", "/oauth/token"},
      {"/mcp", "/mcp", "/oauth/token"},
      // The rules look at the path; a query or fragment stays behind it.
      {"https://h/api/mcp?key=1", "https://h/api/mcp?key=1", "https://h/api/oauth/token?key=1"},
      {"https://h/api?key=1#top", "https://h/api/mcp?key=1#top",
       "https://h/api/oauth/token?key=1#top"},
      {"https://h?key=/mcp", "https://h/mcp?key=/mcp", "https://h/oauth/token?key=/mcp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcp_endpoint(c.server_url), c.endpoint) << c.server_url;
    EXPECT_EQ(oauth_token_url(c.server_url), c.token_url) << c.server_url;
  }
}

TEST(ServerUrl, DisplayDropsUserInfoAndQuery) {
  // Userinfo, query and fragment are dropped, while the port stays.
  EXPECT_EQ(url_for_display("https://user:pw@h:8443/mcp?api_key=s3cret#x"), "https://h:8443/mcp");
  EXPECT_EQ(url_for_display("http://127.0.0.1:9/mcp"), "http://127.0.0.1:9/mcp");
  EXPECT_EQ(url_for_display("https://token@h?k=v"), "https://h");
  EXPECT_EQ(url_for_display("/mcp?k=v"), "/mcp");
}

TEST(ServerUrl, CredentialsTravelOverHttpsOrToLoopback) {
  // HTTPS is accepted in any case, as are any 127.x address, localhost in any case, [::1], and
  // userinfo in front of a loopback host.
  for (const char* url :
       {"https://example.com/oauth/token", "HTTPS://example.com/mcp", "http://127.0.0.1:8080/mcp",
        "http://127.1.2.3/mcp", "http://localhost/mcp", "http://LOCALHOST:3000/mcp",
        "http://[::1]:9/mcp", "http://user@localhost/mcp"})
    EXPECT_TRUE(may_carry_credentials(url)) << url;
  for (const char* url :
       {"http://example.com/mcp", "http://127.0.0.1.example.com/mcp", "http://localhost@evil/mcp",
        "http://10.0.0.1/mcp", "ftp://localhost/mcp", "/oauth/token", ""})
    EXPECT_FALSE(may_carry_credentials(url)) << url;
}

TEST(HttpStatus, CodeAndRegisteredPhrase) {
  EXPECT_EQ(status_with_reason(200), "200 OK");
  EXPECT_EQ(status_with_reason(203), "203 Non Authoritative Information");
  EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
  EXPECT_EQ(status_with_reason(413), "413 Payload Too Large");
  EXPECT_EQ(status_with_reason(418), "418 I'm a teapot");
  EXPECT_EQ(status_with_reason(425), "425 Too Early");
  EXPECT_EQ(status_with_reason(511), "511 Network Authentication Required");
  // Codes with no registered phrase get "<unknown status code>" after the number.
  for (int code : {299, 306, 419, 509, 600})
    EXPECT_EQ(status_with_reason(code), std::to_string(code) + " <unknown status code>");
}

}  // namespace
}  // namespace tandri
