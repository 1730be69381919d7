// The processor count follows what the process may use, not what the
// machine has: a thread kept to one processor must not spin for another.
#include "jet/processors.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

namespace jet {
namespace {

TEST(ProcessorsTest, AtLeastOneAndNoMoreThanTheMachineHas) {
  const unsigned usable = UsableProcessors();
  EXPECT_GE(usable, 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(usable, std::thread::hardware_concurrency());
  }
}

#ifdef __linux__
// A thread made with the mask narrowed (as by taskset or a container's
// processor set) counts what the mask leaves.  Run on a thread of its own
// so the test's own thread keeps its mask.
TEST(ProcessorsTest, ANarrowedAffinityCountsOnlyWhatItLeaves) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "this machine lets the test use one processor only";
  unsigned seen = 0;
  std::thread narrowed([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (sched_setaffinity(0, sizeof one, &one) == 0) seen = UsableProcessors();
  });
  narrowed.join();
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(UsableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));
}
#endif

}  // namespace
}  // namespace jet
