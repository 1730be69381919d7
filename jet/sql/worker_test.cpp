// The statement worker: jobs run one at a time in the order handed over,
// their effects seen once the worker is idle.
#include "jet/sql/worker.h"

#include <gtest/gtest.h>

#include <vector>

namespace jet {
namespace {

TEST(WorkerTest, JobsRunInOrderAndAreSeenOnceIdle) {
  Worker worker;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.Start());  // starting again keeps the one thread
  std::vector<int> ran;  // touched by the jobs alone until the worker is idle
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 100; ++i) worker.Post([&ran, i] { ran.push_back(i); });
    worker.WaitUntilIdle();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ran[i], i);
    ran.clear();
  }
  worker.WaitUntilIdle();  // idle with nothing posted returns at once
}

}  // namespace
}  // namespace jet
