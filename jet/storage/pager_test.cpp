// The pager: cached reads, the journalled commit, recovery after faults,
// power cuts and killed writers, and cache invalidation across processes.
//
// The database file is a copy of Access's empty database; the tests change
// pages appended beyond its own (and a few of its pages) and look only at
// bytes, so every outcome is "the file as before" or "the file as after".
#include "jet/storage/pager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>

#include "jet/os/file_fault.h"
#include "jet/storage/crc32.h"
#include "jet/storage/journal.h"
#include "jet/testing/test_support.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using ByteVec = std::vector<std::uint8_t>;


ByteVec ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVec((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::shared_ptr<const ByteVec> Original(ByteVec bytes) { return std::make_shared<const ByteVec>(std::move(bytes)); }
void WriteAll(const std::string& path, const ByteVec& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JET_SAMPLES_OR_SKIP(samples);
    sample_ = samples + "/access2000/empty.mdb";
    dir_ = fs::temp_directory_path() / ("pager_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "t.mdb").string();
    fs::copy_file(sample_, path_);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::unique_ptr<Pager> OpenPager(bool read_only = false, FileSystem* files = nullptr) {
    PagerOptions options;
    options.read_only = read_only;
    options.file_system = files;
    std::unique_ptr<Pager> pager;
    Status s = Pager::Open(path_, options, &pager);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return pager;
  }

  // A statement: pages 1 and 3 get `fill`, and `grow` new pages are added
  // holding `fill` too.
  static Status Statement(Pager* pager, std::uint8_t fill, int grow) {
    JET_RETURN_IF_ERROR(pager->BeginWrite());
    ByteVec page(pager->page_size(), fill);
    JET_RETURN_IF_ERROR(pager->Write(1, page));
    JET_RETURN_IF_ERROR(pager->Write(3, page));
    for (int i = 0; i < grow; ++i) {
      std::uint32_t n = 0;
      JET_RETURN_IF_ERROR(pager->Allocate(&n));
      JET_RETURN_IF_ERROR(pager->Write(n, page));
    }
    Status s = pager->Commit();
    return s;
  }

  std::string journal() const { return JournalPathFor(path_); }

  fs::path dir_;
  std::string sample_;  // Access's empty database, copied for each test
  std::string path_;
};

TEST_F(PagerTest, ReadsPagesAndRefusesPagesOutsideTheFile) {
  auto pager = OpenPager(/*read_only=*/true);
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->page_size(), 4096u);
  EXPECT_EQ(pager->page_count(), fs::file_size(path_) / 4096);
  ASSERT_TRUE(pager->BeginRead().ok());
  PageBytes page;
  ASSERT_TRUE(pager->Read(0, &page).ok());
  EXPECT_EQ(0, std::memcmp(page->data() + 4, "Standard Jet DB", 15));
  Status s = pager->Read(pager->page_count(), &page);
  EXPECT_EQ(s.code(), Status::Code::kCorruption);
  EXPECT_NE(s.message().find("outside the file"), std::string::npos) << s.message();
  pager->EndRead();
  EXPECT_FALSE(pager->BeginWrite().ok());  // read-only
}

TEST_F(PagerTest, RefusesFilesThatAreNotDatabases) {
  struct Case {
    const char* name;
    ByteVec bytes;
  };
  ByteVec text(5000, 'x');
  ByteVec short_file(100, 0);
  const Case cases[] = {{"a text file", text}, {"a 100-byte file", short_file}, {"an empty file", {}}};
  for (const Case& c : cases) {
    WriteAll(path_, c.bytes);
    std::unique_ptr<Pager> pager;
    Status s = Pager::Open(path_, PagerOptions{}, &pager);
    EXPECT_EQ(s.code(), Status::Code::kCorruption) << c.name;
    EXPECT_NE(s.message().find("not an Access database"), std::string::npos) << c.name << ": " << s.message();
  }
  std::unique_ptr<Pager> pager;
  EXPECT_EQ(Pager::Open((dir_ / "missing.mdb").string(), PagerOptions{}, &pager).code(), Status::Code::kNotFound);
}

TEST_F(PagerTest, CommitWritesPagesAndSpendsTheJournal) {
  const ByteVec before = ReadAll(path_);
  auto pager = OpenPager();
  std::uint64_t generation = pager->generation();
  ASSERT_TRUE(Statement(pager.get(), 0xAB, 2).ok());
  EXPECT_GT(pager->generation(), generation);
  // Spent, and kept for the next statement to write over.
  EXPECT_TRUE(fs::exists(journal()));
  EXPECT_FALSE(testing::HasLiveJournal(path_));
  const ByteVec after = ReadAll(path_);
  ASSERT_EQ(after.size(), before.size() + 2 * 4096);
  EXPECT_EQ(after[4096], 0xAB);
  EXPECT_EQ(after[before.size() + 4095], 0xAB);
  EXPECT_EQ(0, std::memcmp(after.data(), before.data(), 4096));  // page 0 untouched
  // Reads inside and after the transaction see the new bytes.
  PageBytes page;
  ASSERT_TRUE(pager->BeginRead().ok());
  ASSERT_TRUE(pager->Read(3, &page).ok());
  EXPECT_EQ((*page)[17], 0xAB);
  pager->EndRead();

  // The two-page journal before leaves bytes past the next, one-page one.
  ASSERT_TRUE(pager->BeginWrite().ok());
  ASSERT_TRUE(pager->Write(1, ByteVec(4096, 0xCD)).ok());
  ASSERT_TRUE(pager->Commit().ok());
  EXPECT_EQ(fs::file_size(journal()), EncodeJournal(Journal{4096, 0, 0, {{1, Original(ByteVec(4096))}, {3, Original(ByteVec(4096))}}}).size());
  EXPECT_EQ(ReadAll(path_)[4096], 0xCD);
  EXPECT_FALSE(testing::HasLiveJournal(path_));
  // The writer that closes the file removes the spent journal.
  pager.reset();
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(PagerTest, RollbackLeavesTheFileAsItWas) {
  const ByteVec before = ReadAll(path_);
  auto pager = OpenPager();
  ASSERT_TRUE(pager->BeginWrite().ok());
  ASSERT_TRUE(pager->Write(2, ByteVec(4096, 7)).ok());
  std::uint32_t n = 0;
  ASSERT_TRUE(pager->Allocate(&n).ok());
  PageBytes page;
  ASSERT_TRUE(pager->Read(2, &page).ok());
  EXPECT_EQ((*page)[0], 7);
  pager->Rollback();
  EXPECT_EQ(ReadAll(path_), before);
  ASSERT_TRUE(pager->Read(2, &page).ok());
  EXPECT_EQ(0, std::memcmp(page->data(), before.data() + 2 * 4096, 4096));
  EXPECT_EQ(pager->page_count(), before.size() / 4096);
}

TEST_F(PagerTest, WritesOutsideATransactionOrOfTheWrongSizeAreRefused) {
  auto pager = OpenPager();
  EXPECT_FALSE(pager->Write(1, ByteVec(4096, 0)).ok());
  ASSERT_TRUE(pager->BeginWrite().ok());
  EXPECT_FALSE(pager->Write(1, ByteVec(100, 0)).ok());
  EXPECT_FALSE(pager->Write(pager->page_count(), ByteVec(4096, 0)).ok());
  EXPECT_FALSE(pager->BeginWrite().ok());
  pager->Rollback();
}

// Every write and every flush of a statement fails in turn: the statement
// reports the fault and the file is byte for byte as before, at once and
// after reopening.
TEST_F(PagerTest, AFaultInAnyWriteOrFlushLeavesTheFileAsItWas) {
  const ByteVec before = ReadAll(path_);
  auto platform = PlatformFileSystem();
  // Count the operations of one statement.
  int writes = 0, syncs = 0;
  {
    FaultyFileSystem counting(platform.get());
    auto pager = OpenPager(false, &counting);
    ASSERT_TRUE(Statement(pager.get(), 0x11, 3).ok());
    writes = counting.writes();
    syncs = counting.syncs();
    WriteAll(path_, before);
  }
  ASSERT_GE(writes, 5);  // journal, 2 + 3 pages
  ASSERT_GE(syncs, 3);   // journal, its directory, the file
  int injected = 0;
  for (int kind = 0; kind < 2; ++kind) {
    for (int n = 1; n <= (kind == 0 ? writes : syncs); ++n) {
      SCOPED_TRACE((kind == 0 ? "write " : "flush ") + std::to_string(n));
      FaultyFileSystem faulty(platform.get());
      auto pager = OpenPager(false, &faulty);
      ASSERT_TRUE(pager);
      if (kind == 0) faulty.FailWrite(n); else faulty.FailSync(n);
      Status s = Statement(pager.get(), 0x22, 3);
      EXPECT_EQ(s.code(), Status::Code::kIOError) << s.ToString();
      EXPECT_NE(s.message().find("injected"), std::string::npos) << s.message();
      EXPECT_EQ(ReadAll(path_), before);
      EXPECT_FALSE(fs::exists(journal()));
      injected += faulty.faults();
      // The pager stays usable: the next statement goes through.
      ASSERT_TRUE(Statement(pager.get(), 0x33, 1).ok());
      pager.reset();
      auto reopened = OpenPager();
      EXPECT_EQ(ReadAll(path_)[4096], 0x33);
      WriteAll(path_, before);
    }
  }
  EXPECT_EQ(injected, writes + syncs);
}

TEST_F(PagerTest, AFullDiskLeavesTheFileAsItWas) {
  const ByteVec before = ReadAll(path_);
  auto platform = PlatformFileSystem();
  // Room for the journal but not for the new pages, and room for nothing.
  for (std::uint64_t free_space : {std::uint64_t{0}, std::uint64_t{3 * 4096}, std::uint64_t{4 * 4096 + 200}}) {
    SCOPED_TRACE(free_space);
    FaultyFileSystem faulty(platform.get());
    faulty.SetFreeSpace(free_space);
    auto pager = OpenPager(false, &faulty);
    Status s = Statement(pager.get(), 0x44, 4);
    EXPECT_EQ(s.code(), Status::Code::kIOError);
    EXPECT_NE(s.message().find("no space left"), std::string::npos) << s.message();
    EXPECT_EQ(ReadAll(path_), before);
    EXPECT_FALSE(fs::exists(journal()));
  }
}

TEST_F(PagerTest, OpenAppliesAValidJournalAndIgnoresATornOne) {
  const ByteVec before = ReadAll(path_);
  Journal j;
  j.page_size = 4096;
  j.original_size = before.size();
  j.salt = 99;
  j.pages.push_back({1, Original(ByteVec(before.begin() + 4096, before.begin() + 8192))});
  const ByteVec journal_bytes = EncodeJournal(j);
  // A half-finished statement: page 1 overwritten, a page appended.
  ByteVec damaged = before;
  std::fill(damaged.begin() + 4096, damaged.begin() + 8192, 0xEE);
  damaged.resize(before.size() + 4096, 0xEE);

  WriteAll(path_, damaged);
  WriteAll(journal(), journal_bytes);
  { auto reader = OpenPager(/*read_only=*/true); }  // a reader recovers too
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_FALSE(fs::exists(journal()));

  // A journal of the first version, checksummed with CRC-32, is applied too.
  ByteVec first_version = journal_bytes;
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) first_version[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  first_version[7] = 1;
  put32(60, Crc32(first_version.data(), 60));
  const std::uint8_t prefix[12] = {99, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};  // salt 99, page 1
  put32(64 + 4, Crc32(first_version.data() + 64 + 8, 4096, Crc32(prefix, sizeof prefix)));
  WriteAll(path_, damaged);
  WriteAll(journal(), first_version);
  { auto writer = OpenPager(); }
  EXPECT_EQ(ReadAll(path_), before);
  EXPECT_FALSE(fs::exists(journal()));

  // Torn journals (cut short, one byte changed): the file was not touched
  // yet when they were written, so they are discarded.
  struct Case {
    const char* name;
    ByteVec bytes;
  };
  ByteVec cut(journal_bytes.begin(), journal_bytes.end() - 100);
  ByteVec flipped = journal_bytes;
  flipped[64 + 8 + 500] ^= 1;
  ByteVec header_only(journal_bytes.begin(), journal_bytes.begin() + 64);
  for (const Case& c : {Case{"cut short", cut}, Case{"one byte changed", flipped},
                        Case{"header only", header_only}, Case{"empty", {}}}) {
    SCOPED_TRACE(c.name);
    Journal decoded;
    EXPECT_EQ(DecodeJournal(c.bytes, &decoded).code(), Status::Code::kCorruption);
    WriteAll(journal(), c.bytes);
    auto pager = OpenPager();
    EXPECT_EQ(ReadAll(path_), before);
    EXPECT_FALSE(testing::HasLiveJournal(path_));
  }

  // A spent journal belongs to a statement that committed: applying it
  // would undo that statement.
  ByteVec spent = journal_bytes;
  std::fill(spent.begin(), spent.begin() + kSpentMagicSize, 0);
  WriteAll(path_, damaged);
  WriteAll(journal(), spent);
  { auto reader = OpenPager(/*read_only=*/true); }
  { auto writer = OpenPager(); }
  EXPECT_EQ(ReadAll(path_), damaged);
  EXPECT_FALSE(fs::exists(journal()));
}

// A power cut at every point of a statement, with each file's unflushed
// writes lost, kept or torn at random: reopening gives the old or the new
// file, never a mix.
TEST_F(PagerTest, PowerCutAnywhereGivesTheOldOrTheNewFile) {
  const ByteVec before = ReadAll(path_);
  auto platform = PlatformFileSystem();
  RecordingFileSystem recording(platform.get());
  {
    auto pager = OpenPager(false, &recording);
    ASSERT_TRUE(Statement(pager.get(), 0x55, 2).ok());
  }
  const ByteVec after = ReadAll(path_);
  const std::vector<RecordedOp> log = recording.log();
  ASSERT_GT(log.size(), 6u);
  FileImages initial{{path_, before}, {journal(), std::nullopt}};
  std::mt19937 random(12345);
  int states = 0, old_states = 0, new_states = 0;
  for (std::size_t cut = 0; cut <= log.size(); ++cut) {
    for (int trial = 0; trial < 12; ++trial) {
      std::map<std::size_t, bool> keep_choice;
      std::map<std::size_t, std::size_t> torn_choice;
      FileImages images = PowerCut(
          initial, log, cut,
          [&](std::size_t i) {
            if (!keep_choice.count(i)) keep_choice[i] = random() % 2;
            return keep_choice[i];
          },
          [&](std::size_t i) {
            if (!torn_choice.count(i)) {
              std::size_t n = log[i].data.size();
              torn_choice[i] = random() % 3 == 0 ? (random() % (n / 512 + 1)) * 512 : n;
            }
            return torn_choice[i];
          });
      for (const auto& [path, image] : images) {
        if (image) WriteAll(path, *image); else fs::remove(path);
      }
      auto pager = OpenPager();
      ASSERT_TRUE(pager) << "cut " << cut;
      pager.reset();
      const ByteVec now = ReadAll(path_);
      ASSERT_TRUE(now == before || now == after) << "cut " << cut << " trial " << trial;
      ASSERT_FALSE(fs::exists(journal()));
      ++states;
      (now == before ? old_states : new_states)++;
    }
  }
  EXPECT_GT(old_states, 0);
  EXPECT_GT(new_states, 0);
  RecordProperty("power_cut_states", states);
}

// A child process commits statements that write one counter into several
// pages and grows the file; it is killed at random moments.  The file
// reopened holds one counter value in all those pages, never a mix.
TEST_F(PagerTest, WriterKilledAnywhereLeavesAConsistentFile) {
  std::mt19937 random(777);
  constexpr int kKills = 40;
  const std::uint32_t pages[] = {1, 2, 3, 5, 8, 13};
  {  // A first state in which all those pages agree.
    auto pager = OpenPager();
    ASSERT_TRUE(pager->BeginWrite().ok());
    for (std::uint32_t n : pages) ASSERT_TRUE(pager->Write(n, ByteVec(4096, 0)).ok());
    ASSERT_TRUE(pager->Commit().ok());
  }
  const std::uint32_t initial_pages = static_cast<std::uint32_t>(fs::file_size(path_) / 4096);
  int grown = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int opened[2];
    ASSERT_EQ(::pipe(opened), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(opened[0]);
      PagerOptions options;
      options.read_only = false;
      std::unique_ptr<Pager> pager;
      if (!Pager::Open(path_, options, &pager).ok()) ::_exit(2);
      if (::write(opened[1], "o", 1) != 1) ::_exit(5);
      for (std::uint32_t counter = 1;; ++counter) {
        if (!pager->BeginWrite().ok()) ::_exit(3);
        ByteVec page(4096, static_cast<std::uint8_t>(counter));
        for (std::uint32_t n : pages) {
          if (!pager->Write(n, page).ok()) ::_exit(6);
        }
        std::uint32_t added = 0;
        if (!pager->Allocate(&added).ok() || !pager->Write(added, page).ok()) ::_exit(7);
        if (!pager->Commit().ok()) ::_exit(4);
      }
    }
    // The delay counts from the open, so a slow start (a loaded machine,
    // sanitizers) does not leave the writer killed before it wrote at all.
    ::close(opened[1]);
    char byte = 0;
    ASSERT_EQ(::read(opened[0], &byte, 1), 1);
    ::close(opened[0]);
    ::usleep(2000 + random() % 30000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited by itself with " << WEXITSTATUS(status);
    auto pager = OpenPager(/*read_only=*/true);
    ASSERT_TRUE(pager);
    ASSERT_FALSE(testing::HasLiveJournal(path_));
    ASSERT_TRUE(pager->BeginRead().ok());
    PageBytes first;
    ASSERT_TRUE(pager->Read(pages[0], &first).ok());
    for (std::uint32_t n : pages) {
      PageBytes page;
      ASSERT_TRUE(pager->Read(n, &page).ok());
      ASSERT_EQ(*page, *first) << "kill " << kill << ": page " << n << " differs from page " << pages[0];
    }
    if (pager->page_count() > initial_pages) {
      ++grown;
      PageBytes last;  // the page the last statement added carries its counter
      ASSERT_TRUE(pager->Read(pager->page_count() - 1, &last).ok());
      ASSERT_EQ(*last, *first) << "kill " << kill;
    }
    pager->EndRead();
  }
  EXPECT_GT(grown, 0);  // the kills did fall between commits, not before the first
}

// One process caches pages; another commits a change; the first sees the
// change at its next read transaction.  Meanwhile an exclusive lock keeps
// the reader out until the writer has committed.
TEST_F(PagerTest, AnotherProcessesCommitDropsTheCache) {
  auto reader = OpenPager(/*read_only=*/true);
  ASSERT_TRUE(reader->BeginRead().ok());
  PageBytes page;
  ASSERT_TRUE(reader->Read(1, &page).ok());
  const std::uint8_t original = (*page)[100];
  reader->EndRead();
  const std::uint64_t generation = reader->generation();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    PagerOptions options;
    options.read_only = false;
    std::unique_ptr<Pager> pager;
    if (!Pager::Open(path_, options, &pager).ok() || !pager->BeginWrite().ok()) ::_exit(2);
    ByteVec changed(4096, static_cast<std::uint8_t>(original + 1));
    if (!pager->Write(1, changed).ok()) ::_exit(5);
    if (::write(ready[1], "x", 1) != 1) ::_exit(3);  // holding the exclusive lock now
    ::usleep(300000);
    ::_exit(pager->Commit().ok() ? 0 : 4);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Blocks until the writer commits, then sees its page.
  ASSERT_TRUE(reader->BeginRead().ok());
  ASSERT_TRUE(reader->Read(1, &page).ok());
  EXPECT_EQ((*page)[100], static_cast<std::uint8_t>(original + 1));
  reader->EndRead();
  EXPECT_NE(reader->generation(), generation);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Without a change, the cache and the generation stay.
  const std::uint64_t steady = reader->generation();
  ASSERT_TRUE(reader->BeginRead().ok());
  reader->EndRead();
  EXPECT_EQ(reader->generation(), steady);
}

// Another process that keeps the file locked makes every statement wait a
// bounded time and then fail Busy: opening, reading and writing alike.  A
// lock that ends within the bound is waited for.
TEST_F(PagerTest, AFileLockedElsewhereFailsBusyWithinTheBound) {
  auto pager = OpenPager();
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    std::unique_ptr<File> file;
    if (!PlatformFileSystem()->Open(path_, File::Mode::kReadWrite, &file).ok()) ::_exit(2);
    if (!file->SetLock(File::Lock::kExclusive).ok()) ::_exit(3);
    if (::write(ready[1], "x", 1) != 1) ::_exit(4);
    char c;
    if (::read(release[0], &c, 1) != 1) ::_exit(5);  // held until the parent says
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto limit = std::chrono::milliseconds(File::kLockWaitLimitMs);
  const auto timed = [&](const std::function<Status()>& step) {
    const auto start = std::chrono::steady_clock::now();
    Status s = step();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(s.code(), Status::Code::kBusy) << s.ToString();
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + std::chrono::seconds(2));
  };
  timed([&] { return pager->BeginRead(); });
  timed([&] { return pager->BeginWrite(); });
  timed([&] {
    std::unique_ptr<Pager> other;
    PagerOptions options;
    return Pager::Open(path_, options, &other);
  });
  // Released within the bound: the statement goes ahead.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(::write(release[1], "x", 1), 1);
  });
  Status s = Statement(pager.get(), 0x5A, 0);
  releaser.join();
  EXPECT_TRUE(s.ok()) << s.ToString();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(release[1]);
}

// The database file's lock as the pager last set it, and every read of the
// file made while it held none.  It can also play another process that
// holds the exclusive lock: then a shared lock taken anew and an exclusive
// one are refused with Busy at once (the lock stays as it was, as file.h
// promises; lowering exclusive to shared is never refused).
class LockWatch final : public ForwardingFileSystem {
 public:
  LockWatch(FileSystem* base, std::string path) : ForwardingFileSystem(base), path_(std::move(path)) {}
  bool refuse = false;
  int unlocked_reads = 0;

 protected:
  std::unique_ptr<File> Wrap(const std::string& path, std::unique_ptr<File> file) override {
    if (path != path_) return file;
    return std::make_unique<Watched>(std::move(file), this);
  }

 private:
  class Watched final : public ForwardingFile {
   public:
    Watched(std::unique_ptr<File> base, LockWatch* watch) : ForwardingFile(std::move(base)), watch_(watch) {}
    Status Read(std::uint64_t offset, std::size_t n, std::uint8_t* out) override {
      Saw();
      return ForwardingFile::Read(offset, n, out);
    }
    Status ReadBlocks(std::uint64_t offset, std::size_t n, std::uint8_t* const* outs, std::size_t count) override {
      Saw();
      return ForwardingFile::ReadBlocks(offset, n, outs, count);
    }
    Status SetLock(Lock lock) override {
      const bool lowering = lock == Lock::kShared && lock_ == Lock::kExclusive;
      if (watch_->refuse && lock != Lock::kNone && lock != lock_ && !lowering) {
        return Status::Busy(path() + " is locked by another process");
      }
      JET_RETURN_IF_ERROR(ForwardingFile::SetLock(lock));
      lock_ = lock;
      return Status::Ok();
    }

   private:
    void Saw() { watch_->unlocked_reads += lock_ == Lock::kNone; }
    LockWatch* watch_;
    Lock lock_ = Lock::kNone;
  };

  std::string path_;
};

// A reader whose upgrade to a write fails and cannot get its shared lock
// back reads nothing, not even cached pages, until it has it again; then it
// goes on if the file is as it saw it, and refuses every read until the
// statement ends if another process wrote meanwhile.
TEST_F(PagerTest, AReaderThatLostItsLockReadsOnlyOnceItIsBackAndTheFileUnchanged) {
  const std::unique_ptr<FileSystem> platform = PlatformFileSystem();
  LockWatch watch(platform.get(), path_);
  auto reader = OpenPager(/*read_only=*/false, &watch);
  const ByteVec before = ReadAll(path_);
  const ByteVec page2(before.begin() + 2 * 4096, before.begin() + 3 * 4096);
  ASSERT_TRUE(reader->BeginRead().ok());
  PageBytes page;
  ASSERT_TRUE(reader->Read(1, &page).ok());

  const auto refused = [&](const char* when) {
    SCOPED_TRACE(when);
    for (std::uint32_t n : {1u, 2u}) {  // cached and not
      Status s = reader->Read(n, &page);
      EXPECT_EQ(s.code(), Status::Code::kBusy) << "page " << n << ": " << s.ToString();
    }
    Status nested = reader->BeginRead();
    EXPECT_EQ(nested.code(), Status::Code::kBusy) << nested.ToString();
    Status write = reader->BeginWrite();
    EXPECT_EQ(write.code(), Status::Code::kBusy) << write.ToString();
    reader->Prefetch({2, 3, 4});
    EXPECT_FALSE(reader->IsCached(3));
  };

  // Another process holds the exclusive lock but writes nothing.
  watch.refuse = true;
  Status s = reader->BeginWrite();
  EXPECT_EQ(s.code(), Status::Code::kBusy) << s.ToString();
  refused("lock lost");
  watch.refuse = false;
  ASSERT_TRUE(reader->Read(2, &page).ok());
  EXPECT_EQ(*page, page2);

  // Another process writes while the reader has no lock.
  watch.refuse = true;
  s = reader->BeginWrite();
  EXPECT_EQ(s.code(), Status::Code::kBusy) << s.ToString();
  auto writer = OpenPager();
  ASSERT_TRUE(Statement(writer.get(), 0x77, 0).ok());
  writer.reset();
  refused("lock lost, file changed");
  watch.refuse = false;
  refused("lock back, file changed");
  reader->EndRead();

  // The next statement reads the new file.
  ASSERT_TRUE(reader->BeginRead().ok());
  ASSERT_TRUE(reader->Read(1, &page).ok());
  EXPECT_EQ(*page, ByteVec(4096, 0x77));
  reader->EndRead();
  EXPECT_EQ(watch.unlocked_reads, 0);
}

// The same with real processes: a reader asks to write while another
// process reads; that one then takes the exclusive lock, writes, and keeps
// the lock past the reader's wait.  The reader's upgrade fails Busy, and
// then it reads neither its cached pages nor the changed ones: they would
// not fit together.  Its next statement sees the change.
TEST_F(PagerTest, AReaderWhoseUpgradeFailsWhileAnotherProcessWritesReadsNoMore) {
  const std::unique_ptr<FileSystem> platform = PlatformFileSystem();
  LockWatch watch(platform.get(), path_);
  auto reader = OpenPager(/*read_only=*/false, &watch);
  ASSERT_TRUE(reader->BeginRead().ok());
  PageBytes page;
  ASSERT_TRUE(reader->Read(1, &page).ok());
  const ByteVec original = *page;

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    std::unique_ptr<File> file;
    if (!PlatformFileSystem()->Open(path_, File::Mode::kReadWrite, &file).ok()) ::_exit(2);
    if (!file->SetLock(File::Lock::kShared).ok()) ::_exit(3);
    if (::write(ready[1], "x", 1) != 1) ::_exit(4);
    // Granted once the reader has let its shared lock go to wait for the
    // exclusive one, which this process then keeps from it.
    ::usleep(200000);
    if (!file->SetLock(File::Lock::kExclusive).ok()) ::_exit(5);
    const ByteVec changed(4096, 0x66);
    for (std::uint64_t n : {1, 2}) {
      if (!file->Write(n * 4096, changed.data(), changed.size()).ok()) ::_exit(6);
    }
    if (!file->SetModified(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count() + 1000000)
             .ok()) {
      ::_exit(7);
    }
    ::usleep((File::kLockWaitLimitMs + 600) * 1000);
    ::_exit(file->SetLock(File::Lock::kNone).ok() ? 0 : 8);
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  Status s = reader->BeginWrite();
  EXPECT_EQ(s.code(), Status::Code::kBusy) << s.ToString();
  for (std::uint32_t n : {1u, 2u}) {
    Status read = reader->Read(n, &page);
    EXPECT_EQ(read.code(), Status::Code::kBusy) << "page " << n << ": " << read.ToString();
  }
  reader->EndRead();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  ASSERT_TRUE(reader->BeginRead().ok());
  ASSERT_TRUE(reader->Read(1, &page).ok());
  EXPECT_NE(*page, original);
  EXPECT_EQ(*page, ByteVec(4096, 0x66));
  reader->EndRead();
  EXPECT_EQ(watch.unlocked_reads, 0);
}

// Two commits within one clock tick, same file size: the second is still
// seen, because every commit moves the last-write time forward.
TEST_F(PagerTest, BackToBackCommitsOfTheSameSizeAreSeen) {
  auto reader = OpenPager(/*read_only=*/true);
  auto writer = OpenPager();
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(writer->BeginWrite().ok());
    ASSERT_TRUE(writer->Write(2, ByteVec(4096, static_cast<std::uint8_t>(i))).ok());
    ASSERT_TRUE(writer->Commit().ok());
    ASSERT_TRUE(reader->BeginRead().ok());
    PageBytes page;
    ASSERT_TRUE(reader->Read(2, &page).ok());
    ASSERT_EQ((*page)[0], i);
    reader->EndRead();
  }
}

std::size_t CountOps(const std::vector<RecordedOp>& log, RecordedOp::Kind kind, const std::string& path = "") {
  std::size_t n = 0;
  for (const RecordedOp& op : log) n += op.kind == kind && (path.empty() || op.path == path);
  return n;
}

TEST_F(PagerTest, FlushesOnlyWhenSyncIsOn) {
  auto platform = PlatformFileSystem();
  for (bool sync : {false, true}) {
    RecordingFileSystem recording(platform.get());
    PagerOptions options;
    options.read_only = false;
    options.sync = sync;
    options.file_system = &recording;
    std::unique_ptr<Pager> pager;
    ASSERT_TRUE(Pager::Open(path_, options, &pager).ok());
    // The first statement creates the journal, the second writes over it.
    for (bool first : {true, false}) {
      SCOPED_TRACE(first ? "first statement" : "second statement");
      recording.Clear();
      ASSERT_TRUE(Statement(pager.get(), sync ? 0x11 : 0x22, 1).ok());
      const auto& log = recording.log();
      const std::size_t flushes =
          CountOps(log, RecordedOp::Kind::kSync) + CountOps(log, RecordedOp::Kind::kSyncDirectory);
      if (!sync) {
        EXPECT_EQ(flushes, 0u);
        continue;
      }
      // Journal (and its new directory entry), the file; then the journal
      // spent and flushed.
      EXPECT_EQ(CountOps(log, RecordedOp::Kind::kSync), 3u);
      EXPECT_EQ(CountOps(log, RecordedOp::Kind::kSyncDirectory), first ? 1u : 0u);
      ASSERT_GE(log.size(), 2u);
      const RecordedOp& spend = log[log.size() - 2];
      EXPECT_EQ(spend.kind, RecordedOp::Kind::kWrite);
      EXPECT_EQ(spend.path, journal());
      EXPECT_EQ(spend.offset, 0u);
      EXPECT_EQ(spend.data, ByteVec(kSpentMagicSize, 0));
      EXPECT_EQ(log.back().kind, RecordedOp::Kind::kSync);
      EXPECT_EQ(log.back().path, journal());
    }
  }
}

TEST_F(PagerTest, PagesWrittenBackUnchangedAreNeitherJournaledNorWritten) {
  auto platform = PlatformFileSystem();
  RecordingFileSystem recording(platform.get());
  auto pager = OpenPager(false, &recording);
  recording.Clear();
  ASSERT_TRUE(pager->BeginWrite().ok());
  PageBytes page1;
  ASSERT_TRUE(pager->Read(1, &page1).ok());
  ASSERT_TRUE(pager->Write(1, *page1).ok());
  ASSERT_TRUE(pager->Write(3, ByteVec(4096, 0x5A)).ok());
  ASSERT_TRUE(pager->Commit().ok());
  std::vector<std::uint64_t> file_writes;
  std::size_t journal_bytes = 0;
  for (const RecordedOp& op : recording.log()) {
    if (op.kind != RecordedOp::Kind::kWrite) continue;
    if (op.path == journal()) journal_bytes += op.data.size();
    if (op.path == path_) file_writes.push_back(op.offset);
  }
  EXPECT_EQ(file_writes, std::vector<std::uint64_t>{3 * 4096});
  Journal one_page;
  one_page.page_size = 4096;
  one_page.pages.push_back(JournalPage{3, Original(ByteVec(4096))});
  EXPECT_EQ(journal_bytes, EncodeJournal(one_page).size() + kSpentMagicSize);

  // A statement that changes nothing touches no file at all.
  recording.Clear();
  ASSERT_TRUE(pager->BeginWrite().ok());
  ASSERT_TRUE(pager->Write(1, *page1).ok());
  ASSERT_TRUE(pager->Commit().ok());
  EXPECT_EQ(CountOps(recording.log(), RecordedOp::Kind::kWrite), 0u);
  EXPECT_FALSE(testing::HasLiveJournal(path_));
}

// A decoded page is good exactly as long as reads give the bytes it was
// decoded from: a commit of ours or of another process makes new bytes.
TEST_F(PagerTest, DecodedPagesLastWhileTheirBytesDo) {
  auto pager = OpenPager();
  auto read = [](Pager* p, std::uint32_t n) {
    PageBytes bytes;
    EXPECT_TRUE(p->BeginRead().ok());
    EXPECT_TRUE(p->Read(n, &bytes).ok());
    p->EndRead();
    return bytes;
  };
  PageBytes page1 = read(pager.get(), 1), page3 = read(pager.get(), 3);
  pager->KeepDecoded(1, page1, std::make_shared<int>(1));
  pager->KeepDecoded(3, page3, std::make_shared<int>(3));
  auto decoded = [&](std::uint32_t n) {
    auto value = pager->FindDecoded(n, read(pager.get(), n));
    return value ? *static_cast<const int*>(value.get()) : 0;
  };
  EXPECT_EQ(decoded(1), 1);
  EXPECT_EQ(decoded(3), 3);
  EXPECT_EQ(pager->FindDecoded(2, read(pager.get(), 2)), nullptr);

  // Our own commit writes pages 1 and 3.
  ASSERT_TRUE(Statement(pager.get(), 0x44, 0).ok());
  EXPECT_EQ(decoded(1), 0);
  pager->KeepDecoded(1, read(pager.get(), 1), std::make_shared<int>(11));
  EXPECT_EQ(decoded(1), 11);

  // Another writer's commit: the file is read again.
  {
    auto other = OpenPager();
    ASSERT_TRUE(Statement(other.get(), 0x55, 0).ok());
  }
  EXPECT_EQ(decoded(1), 0);
  EXPECT_EQ((*read(pager.get(), 1))[0], 0x55);
}

// Reads from the file, as (first page, pages) per call.
class CountingFiles final : public ForwardingFileSystem {
 public:
  explicit CountingFiles(FileSystem* base) : ForwardingFileSystem(base) {}
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;
  std::uint32_t pages_worth_a_call = 0;

 protected:
  std::unique_ptr<File> Wrap(const std::string&, std::unique_ptr<File> file) override {
    return std::make_unique<CountingFile>(std::move(file), this);
  }

 private:
  class CountingFile final : public ForwardingFile {
   public:
    CountingFile(std::unique_ptr<File> base, CountingFiles* files) : ForwardingFile(std::move(base)), files_(files) {}
    Status ReadBlocks(std::uint64_t offset, std::size_t n, std::uint8_t* const* outs, std::size_t count) override {
      files_->reads.emplace_back(offset / n, count);
      return ForwardingFile::ReadBlocks(offset, n, outs, count);
    }
    std::uint32_t pages_worth_a_call() const override { return files_->pages_worth_a_call; }

   private:
    CountingFiles* files_;
  };
};

// A scan reads ahead: on the third page of a run in order, the pages after
// it come in one read, also while a second run (the memo pages) is read in
// between.  Two neighbouring pages, as an edit reads a row and its memo, are
// read one by one.
TEST_F(PagerTest, RunsOfPagesReadInOrderAreReadAheadAndNeighboursAreNot) {
  {
    auto pager = OpenPager();
    ASSERT_TRUE(Statement(pager.get(), 0x01, 200).ok());
  }
  auto platform = PlatformFileSystem();
  CountingFiles counting(platform.get());
  auto pager = OpenPager(/*read_only=*/true, &counting);
  using Reads = std::vector<std::pair<std::uint64_t, std::size_t>>;
  auto read = [&](std::initializer_list<std::uint32_t> pages) {
    counting.reads.clear();
    EXPECT_TRUE(pager->BeginRead().ok());
    for (std::uint32_t n : pages) {
      PageBytes page;
      EXPECT_TRUE(pager->Read(n, &page).ok()) << n;
    }
    pager->EndRead();
    return counting.reads;
  };
  EXPECT_EQ(read({40, 41}), (Reads{{40, 1}, {41, 1}}));
  EXPECT_EQ(read({60, 61, 62, 63}), (Reads{{60, 1}, {61, 1}, {62, 32}}));
  // Two runs taking turns, as data pages and the memo pages of their rows.
  EXPECT_EQ(read({100, 150, 101, 151, 102, 152, 103}),
            (Reads{{100, 1}, {150, 1}, {101, 1}, {151, 1}, {102, 32}, {152, 32}}));
}

// Pages named ahead come in runs: the wanted pages in order, joined across
// as many unwanted ones as a call is worth, never more than a quarter of
// the cache in all; pages cached or outside the file are not read.  What
// is read is what a page-by-page read gives.
TEST_F(PagerTest, ScatteredPagesNamedAheadComeInFewReads) {
  {
    auto pager = OpenPager();
    ASSERT_TRUE(pager->BeginWrite().ok());
    for (std::uint32_t i = 0; i < 200; ++i) {
      std::uint32_t n = 0;
      ASSERT_TRUE(pager->Allocate(&n).ok());
      ASSERT_TRUE(pager->Write(n, ByteVec(pager->page_size(), static_cast<std::uint8_t>(n))).ok());
    }
    ASSERT_TRUE(pager->Commit().ok());
  }
  auto platform = PlatformFileSystem();
  CountingFiles counting(platform.get());
  counting.pages_worth_a_call = 3;
  PagerOptions options;
  options.read_only = true;
  options.file_system = &counting;
  options.cache_pages = 40;  // a quarter: 10 pages
  std::unique_ptr<Pager> pager;
  ASSERT_TRUE(Pager::Open(path_, options, &pager).ok());
  auto plain = OpenPager(/*read_only=*/true);
  ASSERT_TRUE(pager->BeginRead().ok());
  ASSERT_TRUE(plain->BeginRead().ok());
  using Reads = std::vector<std::pair<std::uint64_t, std::size_t>>;
  auto prefetch = [&](std::vector<std::uint32_t> pages) {
    counting.reads.clear();
    pager->Prefetch(std::move(pages));
    return counting.reads;
  };
  const std::uint32_t outside = pager->page_count() + 5;

  EXPECT_EQ(prefetch({90, 70, 73, outside, 71, 80, 70}), (Reads{{70, 4}, {80, 1}, {90, 1}}));
  EXPECT_EQ(prefetch({70, 73, 74}), (Reads{{74, 1}}));
  EXPECT_EQ(prefetch({100, 102, 104, 106, 108, 110, 112, 114}), (Reads{{100, 9}, {110, 1}}));
  counting.reads.clear();
  for (std::uint32_t n : {70u, 71u, 72u, 73u, 74u, 80u, 90u, 100u, 104u, 108u, 110u, 112u}) {
    PageBytes got, expected;
    ASSERT_TRUE(pager->Read(n, &got).ok()) << n;
    ASSERT_TRUE(plain->Read(n, &expected).ok()) << n;
    EXPECT_EQ(*got, *expected) << n;
  }
  EXPECT_EQ(counting.reads, (Reads{{112, 1}}));  // the one beyond the quarter
  pager->EndRead();
  plain->EndRead();
}

TEST_F(PagerTest, NothingIsReadAheadInsideAWrite) {
  auto platform = PlatformFileSystem();
  CountingFiles counting(platform.get());
  auto pager = OpenPager(/*read_only=*/false, &counting);
  ASSERT_TRUE(pager->BeginWrite().ok());
  counting.reads.clear();
  pager->Prefetch({1, 2, 3});
  EXPECT_TRUE(counting.reads.empty());
  pager->Rollback();
}

// The cache keeps the pages used most recently: a scan passing through
// more pages than it holds pushes out its own pages, not the ones used
// again meanwhile; and only buffers no reader holds are handed out again.
TEST(PageCacheTest, TheLeastRecentlyUsedPageLeavesAndHeldBuffersAreNeverReused) {
  PageCache cache(3);
  auto page = [](std::uint8_t fill) { return std::make_shared<const ByteVec>(4, fill); };
  cache.Put(1, page(1));  // the table definition, used by every statement
  PageBytes held = page(2);
  cache.Put(2, held);  // a page a reader still holds
  for (std::uint32_t scanned = 10; scanned < 20; ++scanned) {
    cache.Put(scanned, page(static_cast<std::uint8_t>(scanned)));
    ASSERT_NE(cache.Find(1), nullptr) << "the page in use left the cache at page " << scanned;
  }
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.Find(2), nullptr);
  EXPECT_FALSE(cache.Contains(17));
  EXPECT_TRUE(cache.Contains(18));
  ASSERT_NE(cache.Find(19), nullptr);
  EXPECT_EQ((**cache.Find(19))[0], 19);

  // Every buffer handed out is one no one else holds: writing into it
  // changes no page a reader has.
  for (int i = 0; i < 20; ++i) {
    PageBuffer buffer = cache.NewBuffer(4);
    EXPECT_NE(buffer.get(), held.get());
    EXPECT_EQ(buffer.use_count(), 1);
    std::fill(buffer->begin(), buffer->end(), 0xEE);
  }
  EXPECT_EQ((*held)[0], 2);
  EXPECT_EQ((**cache.Find(1))[0], 1);

  // A page put again replaces the cached bytes.
  cache.Put(1, page(7));
  EXPECT_EQ((**cache.Find(1))[0], 7);
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.Find(1), nullptr);
}

// Against a plain list kept most recently used first: any mix of finds,
// puts of new and cached pages, and clears leaves the same pages cached,
// with the bytes last put.  Capacity 0 keeps everything.
TEST(PageCacheTest, AgreesWithAListInUseOrder) {
  for (std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{0}}) {
    SCOPED_TRACE(capacity);
    PageCache cache(capacity);
    std::list<std::pair<std::uint32_t, std::uint8_t>> model;  // most recently used first
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t n) { return (state = state * 1103515245u + 12345u) / 65536u % n; };
    for (int step = 0; step < 3000; ++step) {
      const std::uint32_t number = next(40) * (next(4) == 0 ? 997 : 1);  // now and then a far page
      auto cached = std::find_if(model.begin(), model.end(), [&](const auto& p) { return p.first == number; });
      const std::uint32_t op = next(20);
      if (op == 0) {
        cache.Clear();
        model.clear();
      } else if (op < 10) {
        const PageBytes* found = cache.Find(number);
        ASSERT_EQ(found != nullptr, cached != model.end()) << "step " << step;
        if (found) {
          ASSERT_EQ((**found)[0], cached->second) << "step " << step;
          model.splice(model.begin(), model, cached);
        }
      } else {
        const std::uint8_t fill = static_cast<std::uint8_t>(step);
        cache.Put(number, std::make_shared<const ByteVec>(1, fill));
        if (cached != model.end()) model.erase(cached);
        model.emplace_front(number, fill);
        if (capacity != 0 && model.size() > capacity) model.pop_back();
      }
      ASSERT_EQ(cache.size(), model.size()) << "step " << step;
      for (const auto& [page, fill] : model) ASSERT_TRUE(cache.Contains(page)) << "step " << step << " page " << page;
    }
  }
}

TEST(JournalChecksumTest, MatchesTheStandardChecksumsInOneGoOrInPieces) {
  using Function = std::uint32_t (*)(const std::uint8_t*, std::size_t, std::uint32_t);
  struct Case {
    const char* name;
    Function checksum;
    std::uint32_t check;  // of "123456789"
  };
  const std::string check = "123456789";
  ByteVec bytes(41);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const Case& c : {Case{"CRC-32", &Crc32, 0xCBF43926u}, Case{"CRC-32C", &Crc32c, 0xE3069283u}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.checksum(reinterpret_cast<const std::uint8_t*>(check.data()), check.size(), 0), c.check);
    // Lengths around the 8-byte stride, split at every point, agree with one pass.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      const std::uint32_t whole = c.checksum(bytes.data(), n, 0);
      for (std::size_t cut = 0; cut <= n; ++cut) {
        ASSERT_EQ(c.checksum(bytes.data() + cut, n - cut, c.checksum(bytes.data(), cut, 0)), whole)
            << n << " cut at " << cut;
      }
    }
  }
}

}  // namespace
}  // namespace jet
