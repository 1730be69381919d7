#include "jet/sql/worker.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "jet/processors.h"

namespace jet {
namespace {

constexpr std::chrono::microseconds kSpinTime{200};

void PauseWhileSpinning() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();  // lets the other hardware thread of the core run
#endif
}

}  // namespace

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Worker::Start() {
  if (thread_.joinable()) return true;
  if (failed_) return false;
  // Asked here rather than for every worker made: it is a system call, and
  // most results never start their worker.
  spins_ = UsableProcessors() > 1;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    failed_ = true;
    return false;
  }
  return true;
}

template <typename Done>
bool Worker::SpinUntil(Done done) const {
  if (!spins_) return false;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    // The clock is read between rounds: a round is far shorter than a
    // microsecond, and reading the clock costs more than testing.
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      PauseWhileSpinning();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

void Worker::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    unfinished_.fetch_add(1, std::memory_order_relaxed);
  }
  changed_.notify_all();  // no system call while the worker spins
}

void Worker::WaitUntilIdle() {
  // Acquire: what the jobs wrote is seen once the count they released is.
  const auto idle = [this] { return unfinished_.load(std::memory_order_acquire) == 0; };
  if (SpinUntil(idle)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, idle);
}

void Worker::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      lock.unlock();
      SpinUntil([this] { return unfinished_.load(std::memory_order_relaxed) != 0; });
      lock.lock();
    }
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    // Release: the job's writes go with the count (see WaitUntilIdle).
    if (unfinished_.fetch_sub(1, std::memory_order_release) == 1) changed_.notify_all();
  }
}

}  // namespace jet
