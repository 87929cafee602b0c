/*
 * Derives the MCP endpoint, the OAuth token URL and a display form from a server URL by slicing
 * its text, without parsing or validating it, and decides whether credentials may go to a URL.
 * split_query and authority_start feed every derivation, so the path rules never see a '?' or '#'
 * of the query or fragment; host_of and is_loopback_host serve only may_carry_credentials.
 */
#include "mcp/server_url.h"

#include <algorithm>
#include <cctype>

#include "platform/text.h"

namespace tandri {
namespace {

struct SplitUrl {
  std::string_view before;  // scheme, authority and path
  std::string_view rest;    // "?query#fragment", either part optional
};

// Where the authority begins: after "scheme://", or at the start when there is none.
std::size_t authority_start(std::string_view url) {
  const auto scheme_end = url.find("://");
  // Adding 3 skips the "://" itself; a URL without it is treated as having no scheme or authority.
  return scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
}

SplitUrl split_query(std::string_view url) {
  const auto cut = url.find_first_of("?#", authority_start(url));
  if (cut == std::string_view::npos) return {url, {}};
  return {url.substr(0, cut), url.substr(cut)};
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The host of an absolute URL, without brackets, port and user-info; empty when none.
std::string host_of(std::string_view url) {
  const auto start = authority_start(url);
  if (start == 0) return {};
  std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  // A bracketed IPv6 host: for "[::1]:8080" close is 4, and the text between the brackets, "::1",
  // is returned.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    return lower(authority.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return lower(authority.substr(0, authority.find(':')));
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal parts.
  if (!starts_with(host, "127.")) return false;
  int parts = 2;  // "127" and the group after its dot
  for (char c : host.substr(4)) {
    if (c == '.') {
      ++parts;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return parts == 4;
}

}  // namespace

std::string mcp_endpoint(std::string_view server_url) {
  const SplitUrl url = split_query(server_url);
  std::string out(url.before);
  if (ends_with(out, "/mcp")) {
    // used as it is
  } else if (ends_with(out, "/")) {
    out += "mcp";
  } else {
    out += "/mcp";
  }
  return out + std::string(url.rest);
}

std::string oauth_token_url(std::string_view server_url) {
  const SplitUrl url = split_query(server_url);
  std::string_view base = url.before;
  while (ends_with(base, "/mcp")) base.remove_suffix(4);
  std::string out(base);
  if (out.empty() || !ends_with(out, "/")) out += '/';
  return out + "oauth/token" + std::string(url.rest);
}

std::string url_for_display(std::string_view url) {
  const auto start = authority_start(url);
  std::string_view head = url.substr(0, start);
  std::string_view rest = url.substr(start);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto authority_end = std::min(rest.find('/'), rest.size());
  if (start != 0) {
    if (const auto at = rest.substr(0, authority_end).rfind('@'); at != std::string_view::npos)
      rest.remove_prefix(at + 1);
  }
  return std::string(head) + std::string(rest);
}

bool may_carry_credentials(std::string_view url) {
  // Without "://" this is the whole URL lower-cased; the next line then refuses it, so no scheme
  // means no credentials.
  const std::string scheme = lower(url.substr(0, url.find("://")));
  if (url.find("://") == std::string_view::npos) return false;
  if (scheme == "https") return true;
  return scheme == "http" && is_loopback_host(host_of(url));
}

}  // namespace tandri
