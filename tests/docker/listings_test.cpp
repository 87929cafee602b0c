/*
 * Tests execute_docker_list and execute_docker_images through a fixture that points both at a
 * FakeEngine. Each case queues engine replies, then checks the request line that was sent, the
 * tab-separated table built from the reply, or the error text. Error texts are prefixed with
 * "Failed to list containers" or "Failed to list images". Replies are used in queue order, one per
 * call.
 */
#include <gtest/gtest.h>

#include "peers/fake_engine.h"
#include "tools/docker/docker_tools.h"

namespace tandri::docker {
namespace {

using testing::FakeEngine;
using testing::PeerReply;

// fake_ is declared before engine_, so it is already built when engine_ reads its socket path
// during member initialisation.
class Listings : public ::testing::Test {
 protected:
  Result<std::string, std::string> list(const json& input) {
    // The call record carries id "c1", the tool name, the input and an empty last field.
    return execute_docker_list(engine_, {"c1", "docker_list", input, std::nullopt});
  }
  Result<std::string, std::string> images() { return execute_docker_images(engine_); }

  FakeEngine fake_;
  EngineClient engine_{fake_.socket_path()};
};

TEST_F(Listings, OnlyTheBooleanTrueListsAllContainers) {
  // Only the JSON boolean true gives all=true. Strings, numbers, null, a missing key and
  // non-object inputs all give false.
  const std::pair<json, const char*> cases[] = {
      {{{"all", true}}, "true"},      {{{"all", false}}, "false"},   {{{"all", "true"}}, "false"},
      {{{"all", 1}}, "false"},        {{{"all", nullptr}}, "false"}, {json::object(), "false"},
      {json::array({true}), "false"}, {json("all"), "false"},
  };
  for (const auto& [input, flag] : cases) {
    // A reply is queued on every pass because each listing uses up one.
    fake_.enqueue("/containers/json", PeerReply::json(200, "[]"));
    auto text = list(input);
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, "No containers found");
    // size=false and empty filters are sent whatever the input.
    EXPECT_EQ(fake_.request_lines().back(),
              fmt::format("GET /v1.47/containers/json?all={}&size=false&filters=%7B%7D", flag))
        << input.dump();
  }
}

TEST_F(Listings, ContainerTable) {
  // A 64-character Id is cut to 12 characters, and the 15 'é' are cut to 12 characters, not 12
  // bytes. An empty Names list gives an empty column, while null or missing fields give '-'. A tab
  // inside a value is not escaped.
  fake_.enqueue("/containers/json", PeerReply::json(200, R"([
    {"Id":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","Names":["/web","/alias"],
     "Image":"nginx:1","State":"running","Status":"Up 2 hours"},
    {"Id":"short","Names":[],"Image":null,"Status":"Exited (0) 1 minute ago"},
    {"Names":null},
    {"Id":"ééééééééééééééé","Image":"tab\there","Status":"Created"}
  ])"));
  auto text = list({{"all", true}});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "CONTAINER ID\tIMAGE\tSTATUS\tNAMES\n"
            "0123456789ab\tnginx:1\tUp 2 hours\t/web, /alias\n"
            "short\t-\tExited (0) 1 minute ago\t\n"
            "-\t-\t-\t-\n"
            "éééééééééééé\ttab\there\tCreated\t-\n");
}

TEST_F(Listings, ImageTable) {
  fake_.enqueue("/images/json", PeerReply::json(200, R"([
    {"Id":"sha256:1","ParentId":"","RepoTags":["a:1","a:latest"],"RepoDigests":[],"Created":1,
     "Size":2500000000,"SharedSize":-1,"Labels":null,"Containers":-1},
    {"Id":"sha256:2","ParentId":"","RepoTags":["<none>:<none>"],"RepoDigests":null,"Created":1,
     "Size":5,"SharedSize":-1,"Labels":{},"Containers":0},
    {"Id":"sha256:3","ParentId":"","RepoTags":null,"RepoDigests":[],"Created":1,"Size":5,
     "SharedSize":-1,"Labels":{"k":"v"},"Containers":0},
    {"Id":"sha256:4","ParentId":"","RepoTags":[],"RepoDigests":[],"Created":1,"Size":5,
     "SharedSize":-1,"Labels":{},"Containers":0},
    {"Id":"sha256:5","ParentId":"","RepoTags":["<none>:<none>","b:2"],"RepoDigests":[],
     "Created":1,"Size":1999999,"SharedSize":0,"Labels":{},"Containers":0},
    {"Id":"sha256:6","ParentId":"","RepoTags":["c:3"],"RepoDigests":[],"Created":1,"Size":999999,
     "SharedSize":0,"Labels":{},"Containers":0,"VirtualSize":999999}
  ])"));
  auto text = images();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "REPOSITORY:TAG\tSIZE\n"
            "a:1, a:latest\t2500MB\n"
            "<none>:<none>, b:2\t1MB\n"
            "c:3\t0MB\n");
  // One request with no query string.
  EXPECT_EQ(fake_.request_lines(), std::vector<std::string>{"GET /v1.47/images/json"});
}

TEST_F(Listings, EmptyAndUntaggedImageLists) {
  fake_.enqueue("/images/json", PeerReply::json(200, "[]"));
  fake_.enqueue("/images/json",
                PeerReply::json(200, R"([{"Id":"x","ParentId":"","RepoTags":null,"RepoDigests":null,
                  "Created":0,"Size":1,"SharedSize":0,"Labels":null,"Containers":0}])"));
  EXPECT_EQ(*images(), "No images found");
  // A non-empty list whose images are all untagged gives just the header, not "No images found".
  EXPECT_EQ(*images(), "REPOSITORY:TAG\tSIZE\n");
}

TEST_F(Listings, FailureTexts) {
  fake_.enqueue("/containers/json", FakeEngine::error(500, "daemon trouble"));
  fake_.enqueue("/containers/json", PeerReply::json(200, R"({"not":"a list"})"));
  // A numeric Id fails, as does a non-list body on the line above.
  fake_.enqueue("/containers/json", PeerReply::json(200, R"([{"Id":5}])"));
  // Image records need every field, whereas the container row with only "Names":null was accepted.
  fake_.enqueue("/images/json", PeerReply::json(200, R"([{"RepoTags":["a:1"],"Size":1}])"));
  fake_.enqueue(
      "/images/json",
      PeerReply::json(200, R"([{"Id":"x","ParentId":"","RepoTags":["a:1"],"RepoDigests":[],
                  "Created":0,"Size":1.5,"SharedSize":0,"Labels":{},"Containers":0}])"));

  EXPECT_EQ(list(json::object()).error(),
            "Failed to list containers: Docker responded with status code 500: daemon trouble");
  EXPECT_EQ(list(json::object()).error(),
            "Failed to list containers: Failed to deserialize JSON: invalid type: map, expected a "
            "sequence");
  EXPECT_EQ(list(json::object()).error(),
            "Failed to list containers: Failed to deserialize JSON: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(images().error(),
            "Failed to list images: Failed to deserialize JSON: missing field `Id`");
  EXPECT_EQ(
      images().error(),
      "Failed to list images: Failed to deserialize JSON: invalid type: floating point `1.5`, "
      "expected i64");
}

}  // namespace
}  // namespace tandri::docker
