// Every input a fuzzer found something with, kept under corpus/<target>/,
// fed again to the same entry point: each must now pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/reliability/fuzz/fuzz_entries.h"

namespace reliability::fuzz {
namespace {

namespace fs = std::filesystem;
using Entry = std::function<std::string(const std::uint8_t*, std::size_t)>;

// Runs every file of the target's directory in the source tree; the number
// run.  A target with nothing to replay fails: a corpus that went missing
// must not pass for one that passed.
int Replay(const std::string& target, const Entry& entry) {
  const fs::path dir = fs::path(NORVANE_FUZZ_CORPUS) / target;
  int replayed = 0;
  if (!fs::is_directory(dir)) {
    ADD_FAILURE() << "no kept inputs at " << dir;
    return replayed;
  }
  for (const auto& file : fs::directory_iterator(dir)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(entry(bytes.data(), bytes.size()), "") << file.path();
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no kept inputs at " << dir;
  return replayed;
}

TEST(FuzzReplay, DamagedFilesOpenOrFailCleanly) { RecordProperty("inputs", Replay("open_file", OpenAndReadFile)); }
TEST(FuzzReplay, StatementsFailCleanlyOrKeepTheFileConsistent) {
  RecordProperty("inputs", Replay("statements", RunStatements));
}
TEST(FuzzReplay, TextsSurviveTheCodec) { RecordProperty("inputs", Replay("codec", RoundTripTexts)); }

}  // namespace
}  // namespace reliability::fuzz
