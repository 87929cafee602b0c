/*
 * Tests the probe that asks whether a local model server is running, against an in-process HTTP
 * peer. check() builds a client for the "ollama" provider on a given base URL and calls
 * check_local_service, and targets() lists what the peer received as "METHOD target". The tests
 * expect GET <base>/v1/models first, then GET /api/tags, with a 200 from either one counting as a
 * running service.
 */
#include <gtest/gtest.h>

#include "llm_client/llm_client.h"
#include "peers/http_peer.h"

namespace tandri {
namespace {

using std::nullopt;
using testing::HttpPeer;
using testing::PeerReply;

// A key is passed on purpose, so the first test can show that the probe leaves it out.
bool check(const std::string& base_url) {
  return LlmClient("sk-secret", base_url, "ollama", nullopt, nullopt, nullopt)
      .check_local_service();
}

std::vector<std::string> targets(const HttpPeer& peer) {
  std::vector<std::string> out;
  for (const auto& request : peer.requests()) out.push_back(request.method + " " + request.target);
  return out;
}

TEST(LocalServiceTest, ModelListAnswersAtOnce) {
  HttpPeer peer;
  peer.enqueue("/v1/models", PeerReply::json(200, R"({"object":"list","data":[]})"));
  EXPECT_TRUE(check(peer.url()));
  EXPECT_EQ(targets(peer), (std::vector<std::string>{"GET /v1/models"}));
  const auto probe = peer.last_request();
  EXPECT_FALSE(probe.header("Authorization")) << "no key goes to the probe";
  EXPECT_FALSE(probe.header("Content-Type"));
  EXPECT_TRUE(probe.body.empty());
}

TEST(LocalServiceTest, TagListIsTheSecondChance) {
  HttpPeer peer;
  peer.enqueue("/api/tags", PeerReply::json(200, R"({"models":[]})"));
  // The base URL ends in "/v1/", yet the probe asks for /v1/models, so one trailing "/v1" and its
  // slash are dropped before the path is added. Nothing is queued for /v1/models, so the probe
  // goes on to /api/tags.
  EXPECT_TRUE(check(peer.url() + "/v1/"));
  EXPECT_EQ(targets(peer), (std::vector<std::string>{"GET /v1/models", "GET /api/tags"}));
}

TEST(LocalServiceTest, EveryV1GoesForTheSecondProbe) {
  HttpPeer peer;
  // Only one trailing "/v1" is dropped, so "/v1/v1" keeps the first one. Nothing is queued, so
  // both probes fail.
  EXPECT_FALSE(check(peer.url() + "/v1/v1"));
  EXPECT_EQ(targets(peer), (std::vector<std::string>{"GET /v1/v1/models", "GET /api/tags"}));
}

TEST(LocalServiceTest, RefusalsAndNothingListeningAreNo) {
  HttpPeer peer;
  peer.enqueue("/v1/models", PeerReply::json(401, "{}"));
  peer.enqueue("/api/tags", PeerReply::json(401, "{}"));
  // A 401 on both paths is a no. So is a port where nothing listens, and so is an empty base URL.
  EXPECT_FALSE(check(peer.url()));
  EXPECT_FALSE(check(testing::closed_port_url()));
  EXPECT_FALSE(check(""));
}

}  // namespace
}  // namespace tandri
