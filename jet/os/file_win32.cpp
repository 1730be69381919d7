// jet/os/file.h on Windows: ReadFile/WriteFile at offsets, FlushFileBuffers,
// SetEndOfFile, LockFileEx.  Paths are UTF-8 and opened as UTF-16.
//
// Windows byte-range locks are mandatory: a locked range cannot be read or
// written through other handles.  So the lock is not taken on the pages but
// on one byte far beyond any Jet file (Jet files stop at 2 GB): shared and
// exclusive locks on it exclude each other exactly as the engine needs, and
// reads and writes of the pages are never blocked by them.  The byte after
// it is the gate a writer passes to take the exclusive lock (see
// kGateOffset); lowering exclusive to shared stacks the shared lock on the
// exclusive one before unlocking, so no other process gets in between.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jet/os/file.h"

namespace jet {
namespace {

constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 40;
// The gate, the byte after it: the exclusive lock on the lock byte is taken
// only by a handle that holds the gate, for the moment of the attempt.  A
// raise from shared to exclusive has to let its shared lock go for that
// moment (Windows refuses an exclusive lock over the handle's own shared
// one); holding the gate, it knows that no one else can take the exclusive
// lock meanwhile, so a refused raise always gets its shared lock back.
constexpr std::uint64_t kGateOffset = kLockOffset + 1;

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

Status ErrorStatus(const std::string& what, const std::string& path, DWORD err) {
  std::string message = what + " " + path + ": Windows error " + std::to_string(err);
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return Status::NotFound(message);
  if (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL) return Status::IOError(message + " (disk full)");
  return Status::IOError(message);
}

Status LastErrorStatus(const std::string& what, const std::string& path) {
  return ErrorStatus(what, path, ::GetLastError());
}

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Reads and writes move the handle's own position instead of passing an
// OVERLAPPED offset.  Given an OVERLAPPED without an event, a call must
// offer its completion to a completion port, and Wine asks its server about
// that on every call: a round trip that cost more than the read itself.
// Each File has its own handle and is used by one thread at a time, so the
// position is never shared.
BOOL SeekTo(HANDLE handle, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN);
}

// 100 ns ticks since 1601 <-> ns since 1970.
constexpr std::int64_t kEpochDifferenceTicks = 116444736000000000LL;

class Win32File final : public File {
 public:
  Win32File(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32File() override {
    // Closing the handle lets the lock go anyway; unlocking first only makes it prompt.
    if (held() != Lock::kNone) IgnoreError(Release(), "the handle is closed next");
    ::CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  Status Size(std::uint64_t* size) override {
    LARGE_INTEGER li;
    if (!::GetFileSizeEx(handle_, &li)) return LastErrorStatus("cannot stat", path_);
    *size = static_cast<std::uint64_t>(li.QuadPart);
    return Status::Ok();
  }

  Status Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) override {
    std::size_t done = 0;
    while (done < n) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD got = 0;
      if (!SeekTo(handle_, offset + done) || !::ReadFile(handle_, out + done, chunk, &got, nullptr)) {
        return LastErrorStatus("cannot read", path_);
      }
      if (got == 0) {
        return Status::Corruption(path_ + ": read of " + std::to_string(n) + " bytes at offset " +
                                  std::to_string(offset) + " goes past the end of the file");
      }
      done += got;
    }
    return Status::Ok();
  }

  // The run in one ReadFile, then each block copied out: Windows has no
  // scattered read into ordinary buffers, and a call per page cost more than
  // the copies (under Wine most of all).
  Status ReadBlocks(std::uint64_t offset, std::size_t n, std::uint8_t* const* outs, std::size_t count) override {
    if (count == 1) return Read(offset, n, outs[0]);
    run_.resize(n * count);
    JET_RETURN_IF_ERROR(Read(offset, run_.size(), run_.data()));
    for (std::size_t i = 0; i < count; ++i) std::memcpy(outs[i], run_.data() + i * n, n);
    return Status::Ok();
  }

  // A ReadFile costs a few microseconds on Windows, what copying a handful
  // of pages does.  Under Wine, once reads no longer pass an OVERLAPPED (see
  // SeekTo), a listing took the same time with 2, 8 or 32 here.
  std::uint32_t pages_worth_a_call() const override { return 8; }

  Status Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
    std::size_t done = 0;
    while (done < n) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
      DWORD put = 0;
      if (!SeekTo(handle_, offset + done) || !::WriteFile(handle_, data + done, chunk, &put, nullptr)) {
        return LastErrorStatus("cannot write", path_);
      }
      done += put;
    }
    return Status::Ok();
  }

  Status Truncate(std::uint64_t size) override {
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(handle_, FileEndOfFileInfo, &info, sizeof info)) {
      return LastErrorStatus("cannot truncate", path_);
    }
    return Status::Ok();
  }

  Status Sync() override {
    if (!::FlushFileBuffers(handle_)) return LastErrorStatus("cannot flush", path_);
    return Status::Ok();
  }

  Status SetLock(Lock lock) override {
    if (lock == held()) return Status::Ok();
    if (lock == Lock::kNone) return Release();
    if (lock == Lock::kShared && exclusive_) return Lower();
    return lock == Lock::kShared ? WaitFor(&Win32File::TryShared) : WaitFor(&Win32File::TryExclusive);
  }

  const std::string& path() const override { return path_; }

  Status Stamp(FileStamp* stamp) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_, &info)) return LastErrorStatus("cannot stat", path_);
    stamp->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    std::int64_t ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    stamp->modified_ns = (ticks - kEpochDifferenceTicks) * 100;
    stamp->device = info.dwVolumeSerialNumber;
    stamp->inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return Status::Ok();
  }

  Status SetModified(std::int64_t modified_ns) override {
    std::uint64_t ticks = static_cast<std::uint64_t>(modified_ns / 100 + kEpochDifferenceTicks);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    if (!::SetFileTime(handle_, nullptr, nullptr, &ft)) return LastErrorStatus("cannot set the time of", path_);
    return Status::Ok();
  }

 private:
  Lock held() const { return exclusive_ ? Lock::kExclusive : shared_ ? Lock::kShared : Lock::kNone; }

  // One attempt that does not wait: 0 if the lock was got, else the error
  // (ERROR_LOCK_VIOLATION: another handle holds a conflicting lock).
  DWORD TryLock(std::uint64_t offset, bool exclusive) {
    OVERLAPPED o = At(offset);
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    return ::LockFileEx(handle_, flags, 0, 1, 0, &o) ? 0 : ::GetLastError();
  }
  DWORD Unlock(std::uint64_t offset) {
    OVERLAPPED o = At(offset);
    return ::UnlockFileEx(handle_, 0, 1, 0, &o) ? 0 : ::GetLastError();
  }

  DWORD TryShared() {
    const DWORD err = TryLock(kLockOffset, /*exclusive=*/false);
    shared_ = err == 0;
    return err;
  }

  // Under the gate (see kGateOffset): from no lock, or from the shared one,
  // which is let go for the attempt and taken back at once if it fails.
  DWORD TryExclusive() {
    if (DWORD err = TryLock(kGateOffset, /*exclusive=*/true)) return err;
    const bool was_shared = shared_;
    DWORD err = was_shared ? Unlock(kLockOffset) : 0;
    if (err == 0) {
      shared_ = false;
      err = TryLock(kLockOffset, /*exclusive=*/true);
      exclusive_ = err == 0;
      // Cannot be refused while we hold the gate, unless another program
      // takes the exclusive lock without it.
      if (!exclusive_ && was_shared) shared_ = TryLock(kLockOffset, /*exclusive=*/false) == 0;
    }
    // Unlocking a range this handle holds does not fail; were it to, the
    // gate would stay shut until the handle is closed, which makes other
    // processes' writers wait but loses nothing.
    Unlock(kGateOffset);
    return err;
  }

  // Asked for again after the shortest pause while another process holds
  // it, until kLockWaitLimitMs has passed: its statements let the lock go
  // only for moments.
  Status WaitFor(DWORD (Win32File::*attempt)()) {
    const Lock before = held();
    const ULONGLONG give_up = ::GetTickCount64() + kLockWaitLimitMs;
    for (;;) {
      const DWORD err = (this->*attempt)();
      if (err == 0) return Status::Ok();
      if (before != Lock::kNone && held() == Lock::kNone) {
        return Status::Busy(path_ + " is locked by another process that does not wait its turn; this "
                                    "handle's shared lock was lost to it");
      }
      if (err != ERROR_LOCK_VIOLATION) return ErrorStatus("cannot lock", path_, err);
      if (::GetTickCount64() >= give_up) return Status::Busy(path_ + " is locked by another process");
      ::Sleep(1);
    }
  }

  // Exclusive to shared with no moment between: the shared lock is stacked
  // on the exclusive one, then one unlock lets the exclusive one go (Windows
  // unlocks the exclusive lock of a range locked both ways first).  Where
  // the shared lock cannot be stacked, the exclusive one is kept until the
  // next change: more than was asked for, never less.
  Status Lower() {
    if (TryLock(kLockOffset, /*exclusive=*/false) != 0) return Status::Ok();
    shared_ = true;
    if (Unlock(kLockOffset) == 0) exclusive_ = false;
    return Status::Ok();
  }

  Status Release() {
    for (bool* lock : {&exclusive_, &shared_}) {
      if (!*lock) continue;
      if (DWORD err = Unlock(kLockOffset)) return ErrorStatus("cannot unlock", path_, err);
      *lock = false;
    }
    return Status::Ok();
  }

  const HANDLE handle_;
  const std::string path_;
  std::vector<std::uint8_t> run_;  // ReadBlocks' buffer, reused
  // The locks this handle holds on the lock byte (both only while Lower
  // has stacked the shared one and not yet let the exclusive one go).
  bool shared_ = false, exclusive_ = false;
};

}  // namespace

Status OpenFile(const std::string& path, File::Mode mode, std::unique_ptr<File>* file) {
  DWORD access = mode == File::Mode::kReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = mode == File::Mode::kCreate         ? CREATE_ALWAYS
                      : mode == File::Mode::kOpenOrCreate ? OPEN_ALWAYS
                                                          : OPEN_EXISTING;
  HANDLE h = ::CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastErrorStatus("cannot open", path);
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return Status::InvalidArgument(path + " is not a regular file");
  }
  *file = std::make_unique<Win32File>(h, path);
  return Status::Ok();
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status RemoveFile(const std::string& path) {
  if (!::DeleteFileW(Widen(path).c_str())) return LastErrorStatus("cannot remove", path);
  return Status::Ok();
}

// NTFS journals its directory changes itself; there is no directory handle
// to flush.
Status SyncDirectoryOf(const std::string&) { return Status::Ok(); }

}  // namespace jet

#endif  // _WIN32
