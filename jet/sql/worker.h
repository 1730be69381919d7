// A second thread for a statement's work, taking jobs one at a time, in the
// order they were handed over.
//
// Invariant: a job touches only what was handed to it with the job; the
// thread that posts jobs waits (WaitUntilIdle) before it touches any of that
// again.  Destroying the worker waits for the job running, drops the jobs
// not begun and ends the thread.
//
// A listing hands over a job and waits for one twice per batch of rows, and
// each side is usually only a little ahead of the other.  Waking a thread
// that sleeps costs tens of microseconds on a virtual machine, so where the
// process may use more than one processor both waits first spin a short
// while (about the time one batch takes) before they sleep.  On one, the
// thread waited for could not run while the other spins.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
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
  // Spins until done() holds, for at most the spin time: false when it ran
  // out (or the process has one processor only), and the caller is to sleep.
  template <typename Done>
  bool SpinUntil(Done done) const;

  bool spins_ = false;                       // another processor usable; set by Start
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;   // guarded by mutex_
  // Jobs posted and not yet finished; changed under mutex_, read by the
  // spinning waits without it.
  std::atomic<std::size_t> unfinished_{0};
  bool stopping_ = false;                    // guarded by mutex_
  bool failed_ = false;                      // no thread could be started
  std::thread thread_;
};

}  // namespace jet
