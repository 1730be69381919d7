// A second thread for a statement's work, taking jobs one at a time, in the
// order they were handed over.
//
// Invariant: a job touches only what was handed to it with the job; the
// thread that posts jobs waits (WaitUntilIdle) before it touches any of that
// again.  Destroying the worker waits for the job running, drops the jobs
// not begun and ends the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace jet {

class Worker {
 public:
  Worker() = default;
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the thread unless it runs already: false when none can be had
  // (the caller then does the work itself).
  bool Start();
  // REQUIRES: Start() returned true.
  void Post(std::function<void()> job);
  // Returns once every job posted has run.
  void WaitUntilIdle();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool working_ = false;                    // guarded by mutex_: a job is running
  bool stopping_ = false;                   // guarded by mutex_
  bool failed_ = false;                     // no thread could be started
  std::thread thread_;
};

}  // namespace jet
