#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "platform/secrets.h"
#include "support/temp_dir.h"

namespace tandri {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Secrets : public ::testing::Test {
 protected:
  std::filesystem::path key_file() const { return dir_ / "config/quorvel-tandri/secret.key"; }

  TempDir dir_;
  ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
};

TEST_F(Secrets, RoundTripAndKeyFileCreatedOnceWithMode0600) {
  auto sealed = protect_secret("sk-ant-123");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->rfind(kProtectedPrefix, 0), 0u);
  EXPECT_EQ(sealed->find("sk-ant-123"), std::string::npos);
  EXPECT_EQ(unprotect_secret(*sealed), "sk-ant-123");
  EXPECT_EQ(unprotect_secret(*protect_secret("x")), "x");  // the shortest value sealed

  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  const std::string key = read_file(key_file());

  auto again = protect_secret("sk-ant-123");
  EXPECT_NE(*again, *sealed);  // a fresh nonce every time
  EXPECT_EQ(read_file(key_file()), key);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key_file().parent_path()), {}), 1);
}

TEST_F(Secrets, ClearAndEmptyValuesPassThrough) {
  EXPECT_EQ(unprotect_secret("sk-in-the-clear"), "sk-in-the-clear");
  EXPECT_EQ(*protect_secret(""), "");
  EXPECT_EQ(unprotect_secret(""), "");
  EXPECT_FALSE(std::filesystem::exists(key_file()));  // reading never makes a key
}

TEST_F(Secrets, ValuesThatCannotBeOpenedAreNothing) {
  const std::string sealed = *protect_secret("top secret");
  const std::string prefix(kProtectedPrefix);
  std::string flipped = sealed;
  char& middle = flipped[prefix.size() + 20];
  middle = middle == 'A' ? 'B' : 'A';
  for (const std::string& bad :
       {prefix, prefix + "!!!", prefix + "AAAA", prefix + std::string(60, '!'),
        sealed.substr(0, sealed.size() - 8), flipped}) {
    EXPECT_FALSE(unprotect_secret(bad)) << bad;
  }
  {
    ScopedEnv other("XDG_CONFIG_HOME", (dir_ / "other").c_str());
    EXPECT_FALSE(unprotect_secret(sealed));  // another user's key, or none at all
  }
  std::filesystem::resize_file(key_file(), 10);  // a damaged key is never replaced
  EXPECT_FALSE(unprotect_secret(sealed));
  auto refused = protect_secret("x");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("damaged"), std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(key_file()), 10u);
}

TEST_F(Secrets, NoConfigFolderRefusesToProtect) {
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  auto sealed = protect_secret("x");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error(), "Could not find config directory");
}

// Threads and processes racing to make the first key all end up with the same one.
TEST_F(Secrets, RacingFirstUseSharesOneKey) {
  constexpr int kProcesses = 4;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto sealed = protect_secret("from process " + std::to_string(i));
      std::ofstream(dir_ / ("sealed-" + std::to_string(i))) << (sealed ? *sealed : "");
      ::_exit(sealed ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::string> from_threads(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < from_threads.size(); ++i) {
    threads.emplace_back([&, i] { from_threads[i] = protect_secret("thread").value(); });
  }
  for (auto& thread : threads) thread.join();
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const auto& sealed : from_threads) EXPECT_EQ(unprotect_secret(sealed), "thread");
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(unprotect_secret(read_file(dir_ / ("sealed-" + std::to_string(i)))),
              "from process " + std::to_string(i));
  }
}

}  // namespace
}  // namespace tandri
