// One timed edit of the edit drivers (ours and SQLite's), printed the same
// way by both:
//
//   <label> <µs> read=<bytes> written=<bytes>
//
// read/written are what the process passed through its read and write calls
// during the edit (/proc/self/io), journal included: the pages the edit
// touched in its files, whether or not they reached the disk.  Where the
// counters cannot be read, only the label and the time are printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bench {

struct IoBytes {
  std::uint64_t read = 0, written = 0;
  std::uint64_t own_read = 0;  // taken from /proc/self/io by this reading; only the next one counts it
};

// The bytes read and written by this process so far.
inline std::optional<IoBytes> ProcessIoBytes() {
  std::ifstream io("/proc/self/io");
  std::stringstream text;
  text << io.rdbuf();
  IoBytes bytes;
  bytes.own_read = text.str().size();
  bool have_read = false, have_written = false;
  std::string key;
  std::uint64_t value;
  while (text >> key >> value) {
    if (key == "rchar:") bytes.read = value, have_read = true;
    if (key == "wchar:") bytes.written = value, have_written = true;
  }
  if (!have_read || !have_written) return std::nullopt;
  return bytes;
}

// Runs `edit` (true: done) and prints its line; the counters are read
// around the edit alone, and the line is printed after both.
template <class Edit>
bool TimeEdit(const char* label, Edit&& edit) {
  const std::optional<IoBytes> before = ProcessIoBytes();
  const auto start = std::chrono::steady_clock::now();
  const bool done = edit();
  const auto end = std::chrono::steady_clock::now();
  const std::optional<IoBytes> after = ProcessIoBytes();
  if (!done) return false;
  std::printf("%s %.1f", label, std::chrono::duration<double, std::micro>(end - start).count());
  if (before && after) {
    const std::uint64_t read = after->read - before->read - before->own_read;
    const std::uint64_t written = after->written - before->written;
    std::printf(" read=%llu written=%llu", static_cast<unsigned long long>(read),
                static_cast<unsigned long long>(written));
  }
  std::printf("\n");
  return true;
}

}  // namespace bench
