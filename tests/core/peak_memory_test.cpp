#include <sys/mman.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "support/peak_memory.h"

namespace tandri {
namespace {

// A run that ends below where it began grew by nothing, however low the kernel's peak then
// reads (under AddressSanitizer it reads below the start). Here memory held at the start is
// let go during the run, and the peak restarted after.
TEST(PeakGrowth, APeakBelowTheStartIsNoGrowth) {
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  void* block = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 1, kBytes);
  const auto growth = testing::peak_growth([&] {
    ::munmap(block, kBytes);
    std::ofstream("/proc/self/clear_refs") << "5";
  });
  if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
  EXPECT_EQ(*growth, 0u);
}

}  // namespace
}  // namespace tandri
