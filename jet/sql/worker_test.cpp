// The statement worker: jobs run one at a time in the order handed over,
// their effects seen once the worker is idle, whether the waits on either
// side end while spinning or after sleeping.
#include "jet/sql/worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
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

// Pauses far longer than a wait spins make both sides go to sleep: the
// poster waiting for a long job, the worker waiting for a late one.
TEST(WorkerTest, WaitsThatOutlastTheSpinSleepAndWake) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds job;          // how long each job runs
    milliseconds before_post;  // how long the poster pauses before each job
  };
  const Case cases[] = {
      {"quick hand-overs", milliseconds(0), milliseconds(0)},
      {"long jobs", milliseconds(5), milliseconds(0)},
      {"late jobs", milliseconds(0), milliseconds(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Worker worker;
    ASSERT_TRUE(worker.Start());
    int done = 0;  // the jobs' alone until idle
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(c.before_post);
      worker.Post([&done, &c] {
        std::this_thread::sleep_for(c.job);
        ++done;
      });
      worker.WaitUntilIdle();
      ASSERT_EQ(done, i + 1);
    }
  }
}

}  // namespace
}  // namespace jet
