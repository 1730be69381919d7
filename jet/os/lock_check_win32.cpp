// Checks, with real processes, what jet/os/file.h promises of the Win32
// file lock: lowering exclusive to shared keeps the lock throughout, a raise
// that ends Busy keeps the shared lock, and a raise never lets another
// process take the exclusive lock while it waits.
//
// Run without arguments in a scratch directory (the Linux tests run it under
// Wine: wine_lock_test.py): one line per check, exit code 0 if all held.
// The program is its own second process too, started with a role:
//   probe FILE           tries the exclusive and then the shared lock once,
//                        without waiting; exit code: 1 if it got the
//                        exclusive one, + 2 if it got the shared one.
//   hold-shared FILE MAP holds the shared lock until told to stop.
//   spin-raw FILE MAP    keeps asking for the exclusive lock with a bare
//                        LockFileEx, as any program might.
//   spin-engine FILE MAP keeps asking through jet::File.
// The spinners count every exclusive lock they got while the first process
// said it held a lock (MAP: a shared page, see Board): there must be none.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "jet/os/file.h"

namespace {

using jet::File;
using jet::Status;

// The byte file_win32.cpp locks.  The checks that the probe is refused while
// the engine holds its lock show that the two agree.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 40;
constexpr int kCycles = 2000;

// The page the first process and a spinner share.
struct Board {
  volatile LONG ready;       // the spinner has its handle and is asking
  volatile LONG stop;        // the spinner should end
  volatile LONG holding;     // the first process holds a lock now
  volatile LONG successes;   // exclusive locks the spinner got
  volatile LONG violations;  // ... of them while `holding` was set
};

class SharedBoard {
 public:
  // Creates the page (name empty: a new name) or opens the named one.
  explicit SharedBoard(std::string name) : name_(std::move(name)) {
    if (name_.empty()) {
      name_ = "Local\\norvane_lock_check_" + std::to_string(::GetCurrentProcessId());
      mapping_ = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Board),
                                      name_.c_str());
    } else {
      mapping_ = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name_.c_str());
    }
    if (mapping_ != nullptr) {
      board_ = static_cast<Board*>(::MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board)));
    }
  }
  ~SharedBoard() {
    if (board_ != nullptr) ::UnmapViewOfFile(board_);
    if (mapping_ != nullptr) ::CloseHandle(mapping_);
  }
  SharedBoard(const SharedBoard&) = delete;
  SharedBoard& operator=(const SharedBoard&) = delete;

  Board* get() const { return board_; }
  const std::string& name() const { return name_; }
  void Reset() { ::ZeroMemory(board_, sizeof(Board)); }

 private:
  std::string name_;
  HANDLE mapping_ = nullptr;
  Board* board_ = nullptr;
};

HANDLE OpenRaw(const std::string& path) {
  return ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool TryRawLock(HANDLE handle, bool exclusive) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  return ::LockFileEx(handle, flags, 0, 1, 0, &o) != 0;
}

void RawUnlock(HANDLE handle) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  ::UnlockFileEx(handle, 0, 1, 0, &o);
}

// ---- the second process's roles --------------------------------------------

int Probe(const std::string& path) {
  HANDLE h = OpenRaw(path);
  if (h == INVALID_HANDLE_VALUE) return 100;
  int got = 0;
  if (TryRawLock(h, true)) {
    got |= 1;
    RawUnlock(h);
  }
  if (TryRawLock(h, false)) {
    got |= 2;
    RawUnlock(h);
  }
  ::CloseHandle(h);
  return got;
}

int HoldShared(const std::string& path, Board* board) {
  HANDLE h = OpenRaw(path);
  if (h == INVALID_HANDLE_VALUE || !TryRawLock(h, false)) return 100;
  board->ready = 1;
  while (!board->stop) ::Sleep(1);
  RawUnlock(h);
  ::CloseHandle(h);
  return 0;
}

void CountSuccess(Board* board) {
  if (board->holding) ::InterlockedIncrement(&board->violations);
  ::InterlockedIncrement(&board->successes);
}

int SpinRaw(const std::string& path, Board* board) {
  HANDLE h = OpenRaw(path);
  if (h == INVALID_HANDLE_VALUE) return 100;
  board->ready = 1;
  while (!board->stop) {
    if (TryRawLock(h, true)) {
      CountSuccess(board);
      RawUnlock(h);
    }
  }
  ::CloseHandle(h);
  return 0;
}

int SpinEngine(const std::string& path, Board* board) {
  std::unique_ptr<File> file;
  if (!jet::OpenFile(path, File::Mode::kReadWrite, &file).ok()) return 100;
  board->ready = 1;
  while (!board->stop) {
    // Waits up to kLockWaitLimitMs, asking every millisecond.
    if (file->SetLock(File::Lock::kExclusive).ok()) {
      CountSuccess(board);
      if (!file->SetLock(File::Lock::kNone).ok()) return 101;
    }
  }
  return 0;
}

// ---- the first process ------------------------------------------------------

class Checker {
 public:
  explicit Checker(std::string path) : path_(std::move(path)) {}

  int failures() const { return failures_; }

  void Expect(bool ok, const std::string& check, const std::string& detail) {
    std::printf("%s %s%s%s\n", ok ? "ok" : "FAILED", check.c_str(), ok ? "" : ": ", ok ? "" : detail.c_str());
    std::fflush(stdout);
    if (!ok) ++failures_;
  }

  // Starts this program again in `role`; null on failure.
  HANDLE Start(const std::string& role, const std::string& board = "") {
    char self[MAX_PATH];
    if (::GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return nullptr;
    std::string command = "\"" + std::string(self) + "\" " + role + " \"" + path_ + "\"";
    if (!board.empty()) command += " " + board;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      return nullptr;
    }
    ::CloseHandle(pi.hThread);
    return pi.hProcess;
  }

  // The exit code of a started process, once it ends (-1: it did not).
  static int Finish(HANDLE process) {
    if (process == nullptr) return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) ::TerminateProcess(process, 99);
    ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    return static_cast<int>(code);
  }

  int Probe() { return Finish(Start("probe")); }

  static std::string ProbeText(int got) {
    if (got < 0 || got > 3) return "the probe failed (" + std::to_string(got) + ")";
    return std::string("another process could take ") +
           (got == 0 ? "neither lock" : got == 1 ? "the exclusive lock only" : got == 2 ? "the shared lock only"
                                                                                        : "both locks");
  }

  void ExpectProbe(int want, const std::string& check) {
    const int got = Probe();
    Expect(got == want, check, ProbeText(got) + "; wanted: " + ProbeText(want));
  }

  static bool WaitReady(Board* board) {
    for (int i = 0; i < 30000 && !board->ready; ++i) ::Sleep(1);
    return board->ready != 0;
  }

 private:
  std::string path_;
  int failures_ = 0;
};

std::string StatusText(const Status& s) { return s.ok() ? "ok" : s.ToString(); }

int RunChecks() {
  const std::string path = "lock_check_" + std::to_string(::GetCurrentProcessId()) + ".bin";
  std::unique_ptr<File> file;
  Status opened = jet::OpenFile(path, File::Mode::kCreate, &file);
  if (!opened.ok()) {
    std::printf("FAILED cannot create %s: %s\n", path.c_str(), opened.ToString().c_str());
    return 1;
  }
  SharedBoard shared("");
  if (shared.get() == nullptr) {
    std::printf("FAILED cannot create the shared page %s\n", shared.name().c_str());
    return 1;
  }
  Board* board = shared.get();
  Checker c(path);

  // The probe itself: it gets both locks on a file nobody locks, and
  // neither while the engine holds the exclusive one.
  c.ExpectProbe(3, "an unlocked file can be locked by another process");
  Status s = file->SetLock(File::Lock::kExclusive);
  c.Expect(s.ok(), "the exclusive lock is taken", StatusText(s));
  c.ExpectProbe(0, "under the exclusive lock another process gets no lock");

  // Lowered: others may read beside us, but not write.
  s = file->SetLock(File::Lock::kShared);
  c.Expect(s.ok(), "exclusive is lowered to shared", StatusText(s));
  c.ExpectProbe(2, "after lowering another process gets the shared lock, not the exclusive one");
  s = file->SetLock(File::Lock::kNone);
  c.Expect(s.ok(), "the lowered lock is let go", StatusText(s));
  c.ExpectProbe(3, "a lock let go after lowering leaves none behind");

  // A raise refused while another process reads keeps the shared lock.
  s = file->SetLock(File::Lock::kShared);
  c.Expect(s.ok(), "the shared lock is taken", StatusText(s));
  shared.Reset();
  HANDLE holder = c.Start("hold-shared", shared.name());
  c.Expect(Checker::WaitReady(board), "another process holds the shared lock", "it did not start");
  const ULONGLONG before = ::GetTickCount64();
  s = file->SetLock(File::Lock::kExclusive);
  const ULONGLONG waited = ::GetTickCount64() - before;
  c.Expect(s.code() == Status::Code::kBusy, "a raise while another process reads ends Busy", StatusText(s));
  c.Expect(waited + 50 >= File::kLockWaitLimitMs && waited < File::kLockWaitLimitMs + 3000,
           "the raise waits the limit, then gives up", "waited " + std::to_string(waited) + " ms");
  board->stop = 1;
  c.Expect(Checker::Finish(holder) == 0, "the reading process ends", "it failed");
  c.ExpectProbe(2, "after the refused raise the shared lock is still held");
  s = file->SetLock(File::Lock::kExclusive);
  c.Expect(s.ok(), "alone, the raise succeeds", StatusText(s));
  c.ExpectProbe(0, "after the raise another process gets no lock");
  s = file->SetLock(File::Lock::kNone);
  c.Expect(s.ok(), "the raised lock is let go", StatusText(s));

  // No moment between exclusive and shared: a process asking for the
  // exclusive lock without pause never gets it while we hold either.
  shared.Reset();
  HANDLE spinner = c.Start("spin-raw", shared.name());
  c.Expect(Checker::WaitReady(board), "a process asks for the exclusive lock without pause", "it did not start");
  Status failed;
  for (int i = 0; i < kCycles && failed.ok(); ++i) {
    failed = file->SetLock(File::Lock::kExclusive);
    if (!failed.ok()) break;
    board->holding = 1;
    failed = file->SetLock(File::Lock::kShared);
    ::Sleep(0);
    board->holding = 0;
    if (failed.ok()) failed = file->SetLock(File::Lock::kNone);
    ::Sleep(0);
  }
  board->stop = 1;
  c.Expect(Checker::Finish(spinner) == 0, "the asking process ends", "it failed");
  c.Expect(failed.ok(), std::to_string(kCycles) + " times exclusive, shared, none", StatusText(failed));
  c.Expect(board->violations == 0, "lowering never lets another process take the exclusive lock",
           std::to_string(board->violations) + " of its " + std::to_string(board->successes) +
               " exclusive locks came while this process held its lock");
  c.Expect(board->successes > 0, "the asking process got the lock while it was free",
           "it never did: the check proves nothing");

  // Raised and lowered again and again, never letting go: a process asking
  // through the engine never gets the exclusive lock, and gets it at once
  // when the lock is let go.
  shared.Reset();
  s = file->SetLock(File::Lock::kShared);
  board->holding = 1;
  spinner = c.Start("spin-engine", shared.name());
  c.Expect(Checker::WaitReady(board), "a process asks for the exclusive lock through the engine",
           "it did not start");
  for (int i = 0; i < kCycles && s.ok(); ++i) {
    s = file->SetLock(File::Lock::kExclusive);
    if (s.ok()) s = file->SetLock(File::Lock::kShared);
  }
  c.Expect(s.ok(), std::to_string(kCycles) + " times shared, exclusive, shared", StatusText(s));
  board->holding = 0;
  s = file->SetLock(File::Lock::kNone);
  for (int i = 0; i < 10000 && board->successes == 0; ++i) ::Sleep(1);
  board->stop = 1;
  c.Expect(Checker::Finish(spinner) == 0, "the engine's asking process ends", "it failed");
  c.Expect(board->violations == 0, "raising and lowering never let another process take the exclusive lock",
           std::to_string(board->violations) + " of its " + std::to_string(board->successes) +
               " exclusive locks came while this process held its lock");
  c.Expect(board->successes > 0, "the engine's asking process got the lock once it was let go", "it never did");

  file.reset();
  ::DeleteFileA(path.c_str());
  std::printf("%d failed\n", c.failures());
  return c.failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) return RunChecks();
  const std::string role = argv[1];
  if (role == "probe" && argc == 3) return Probe(argv[2]);
  if (argc == 4) {
    SharedBoard shared(argv[3]);
    if (shared.get() == nullptr) return 100;
    if (role == "hold-shared") return HoldShared(argv[2], shared.get());
    if (role == "spin-raw") return SpinRaw(argv[2], shared.get());
    if (role == "spin-engine") return SpinEngine(argv[2], shared.get());
  }
  std::fprintf(stderr, "usage: norvane_lock_check [probe FILE | hold-shared|spin-raw|spin-engine FILE MAP]\n");
  return 2;
}

#endif  // _WIN32
