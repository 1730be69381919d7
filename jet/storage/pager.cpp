// jet/storage/pager.h: the page cache and the journalled statement transaction.
//
// Invariants:
//  1. The database file is written only after the journal holding the
//     originals of every page about to change is durable (file and
//     directory entry flushed).  So an invalid (torn) journal always belongs
//     to a statement that never touched the file, and is safely ignored.
//  2. A hot journal (one left by a writer that died) is applied before any
//     page is read: at Open and at every Begin*, under the exclusive lock.
//  3. Cached pages are what the file held when `stamp_` was taken; at every
//     Begin* under the lock, a different stamp drops the whole cache.
//  4. The journal file is open only while a lock is held, never past it.  So
//     under the exclusive lock nobody else has it open, and a spent journal
//     may be written over or removed.
//  5. Pages of the file are read only under a lock.  A read transaction
//     whose shared lock was let go (to wait for the exclusive one) reads no
//     page until it has it back and finds the file's stamp as it was; a
//     file changed meanwhile fails its reads with Busy until it ends.
//
// Why a file stamp (size, last-write time, device, inode) decides whether
// the cache is still good: the definition page is shared with Access, so no
// change counter of our own can live in the file; a hash of a few pages
// misses changes to the others.  Last-write times alone tick coarsely (the
// kernel's clock advances in milliseconds), so two commits in one tick could
// look alike; therefore every commit of ours moves the last-write time
// strictly forward (at least 1 µs past what it was) before flushing.  A
// foreign tool that changes the file without changing its size within one
// clock tick could go unnoticed; Access itself keeps its own lock file and
// does not share files with us while writing.
#include "jet/storage/pager.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

#include "jet/storage/journal.h"

namespace jet {

namespace {

constexpr std::uint64_t kMaxDatabaseBytes = std::uint64_t{2} << 30;  // Jet's 2 GB limit
constexpr std::uint32_t kReadAhead = 32;  // pages read at once when reading in order
constexpr std::size_t kKeptJournalBytes = 1 << 20;

// The runs of pages read in order, a few at a time: a scan reads a table's
// data pages in order and, between them, the memo pages of their rows, in
// order too.  A run needs two pages before it counts, because an edit often
// reads a row and its memo from two neighbouring pages and no more.
class ReadRuns {
 public:
  // Whether reading page `n` continues a run.
  bool Continues(std::uint32_t n) const {
    for (const Run& run : runs_) {
      if (run.length >= 2 && run.next == n) return true;
    }
    return false;
  }
  // Pages n .. n+count-1 were read.
  void Read(std::uint32_t n, std::uint32_t count) {
    ++clock_;
    Run* oldest = &runs_[0];
    for (Run& run : runs_) {
      if (run.length > 0 && run.next == n) {
        run = Run{n + count, run.length + count, clock_};
        return;
      }
      if (run.used < oldest->used) oldest = &run;
    }
    *oldest = Run{n + count, count, clock_};
  }

 private:
  struct Run {
    std::uint32_t next = 0;    // the page that would continue it
    std::uint32_t length = 0;  // pages in it; 0: no run
    std::uint64_t used = 0;
  };
  std::array<Run, 4> runs_{};
  std::uint64_t clock_ = 0;
};

std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Status ReadWholeFile(File* file, std::vector<std::uint8_t>* bytes) {
  std::uint64_t size = 0;
  JET_RETURN_IF_ERROR(file->Size(&size));
  if (size > (std::uint64_t{1} << 32)) return Status::Corruption(file->path() + ": journal too large");
  bytes->resize(static_cast<std::size_t>(size));
  if (size == 0) return Status::Ok();
  return file->Read(0, bytes->size(), bytes->data());
}

}  // namespace

struct Pager::Impl {
  PagerOptions options;
  std::unique_ptr<FileSystem> owned_fs;  // when options.file_system is null
  FileSystem* fs = nullptr;
  std::string path, journal_path;
  std::unique_ptr<File> file;

  std::uint32_t page_size = 0;
  std::uint32_t page_count = 0;        // whole pages; inside a write, allocated ones too
  std::uint32_t original_page_count = 0;
  FileStamp stamp;
  bool stamp_valid = false;
  std::uint64_t generation = 0;
  std::unique_ptr<PageCache> cache;
  ReadRuns runs;                          // of the pages read from the file
  // Decoded pages (see FindDecoded).  Holding the bytes keeps the cache from
  // handing their buffer out again, so equal pointers mean equal bytes.
  struct Decoded {
    PageBytes bytes;
    std::shared_ptr<const void> value;
  };
  std::unordered_map<std::uint32_t, Decoded> decoded;
  std::vector<std::uint8_t> journal_bytes;  // the last journal written; its memory is reused

  int read_depth = 0;
  // The read transaction's shared lock was let go (an upgrade to a write
  // let it go and could not get it back): no page is read until it is back
  // and the file is found as the transaction saw it.
  bool read_unlocked = false;
  // The file changed under the read transaction: its pages would not fit
  // what it read before, so none is read until it ends.
  bool read_stale = false;
  bool writing = false;
  std::map<std::uint32_t, PageBytes> dirty;  // ordered: written in page order

  Status SetLock(File::Lock lock) { return file->SetLock(lock); }
  // Gives back (part of) a lock once the work it guarded ended or failed.
  // Unlocking does not fail on the platforms' locks; were it to, the lock
  // would stay held until the file is closed, which makes other processes
  // wait but loses nothing.  Lowering exclusive to shared keeps the lock
  // throughout (file.h); a read transaction that goes on under the lowered
  // lock goes through KeepReadLock instead, which does not take that on
  // trust.
  void LowerLock(File::Lock lock) { IgnoreError(SetLock(lock), "lowering a lock this process holds"); }

  // After a write ends inside a read transaction: the read goes on under
  // the shared lock, or, were the lock refused, reads nothing until
  // CheckReadLock gets it back.
  void KeepReadLock() { read_unlocked = !SetLock(File::Lock::kShared).ok(); }

  // Whether the read transaction may read pages: its shared lock is held
  // (taken back now if it was let go), and the file is as it saw it.
  Status CheckReadLock() {
    if (read_unlocked) {
      Status locked = SetLock(File::Lock::kShared);
      if (!locked.ok()) {
        return Status::Busy(path + ": this statement let its lock on the file go (to wait for the "
                                   "exclusive one) and cannot get it back (" + locked.message() + "); run it again");
      }
      read_unlocked = false;
      FileStamp now;
      if (!stamp_valid || !file->Stamp(&now).ok() || !(now == stamp)) read_stale = true;
    }
    if (read_stale) {
      return Status::Busy(path + " was changed by another process during this statement; run it again");
    }
    return Status::Ok();
  }

  void EmptyCache() {
    cache->Clear();
    decoded.clear();
    runs = ReadRuns();
  }

  void DropCache() {
    EmptyCache();
    stamp_valid = false;
    ++generation;
  }

  // Takes the stamp under the lock; drops the cache if the file changed.
  Status Refresh() {
    FileStamp now;
    JET_RETURN_IF_ERROR(file->Stamp(&now));
    if (!stamp_valid || !(now == stamp)) {
      EmptyCache();
      ++generation;
      stamp = now;
      stamp_valid = true;
    }
    page_count = static_cast<std::uint32_t>(stamp.size / page_size);
    return Status::Ok();
  }

  Status ReadPageSize() {
    std::uint64_t size = 0;
    JET_RETURN_IF_ERROR(file->Size(&size));
    std::uint8_t header[0x18];
    if (size < 2048) {
      return Status::Corruption(path + ": not an Access database (only " + std::to_string(size) + " bytes)");
    }
    JET_RETURN_IF_ERROR(file->Read(0, sizeof header, header));
    static constexpr std::uint8_t kStart[4] = {0x00, 0x01, 0x00, 0x00};
    if (std::memcmp(header, kStart, 4) != 0 ||
        (std::memcmp(header + 4, "Standard Jet DB", 16) != 0 &&
         std::memcmp(header + 4, "Standard ACE DB", 16) != 0)) {
      return Status::Corruption(path + ": not an Access database (no Jet signature on page 0)");
    }
    page_size = header[0x14] == 0 ? 2048 : 4096;
    return Status::Ok();
  }

  // Whether a journal beside the file still holds a statement's originals:
  // it exists and its header is intact.  A spent journal is not live.  A
  // journal that cannot be read counts as live, so that recovery reports why.
  // REQUIRES: a lock is held (journals are written under the exclusive one).
  bool JournalIsLive() {
    if (!fs->Exists(journal_path)) return false;
    std::unique_ptr<File> jf;
    Status opened = fs->Open(journal_path, File::Mode::kReadOnly, &jf);
    if (opened.code() == Status::Code::kNotFound) return false;
    if (!opened.ok()) return true;
    std::uint64_t size = 0;
    if (!jf->Size(&size).ok()) return true;
    if (size < kJournalHeaderSize) return false;
    std::uint8_t header[kJournalHeaderSize];
    if (!jf->Read(0, sizeof header, header).ok()) return true;
    return IsLiveJournalHeader(header, sizeof header);
  }

  // Applies (or discards, if torn) a live journal beside the file.
  // REQUIRES: `target` holds the exclusive lock and is open for writing.
  Status ApplyHotJournal(File* target) {
    if (!JournalIsLive()) return Status::Ok();
    std::unique_ptr<File> jf;
    Status opened = fs->Open(journal_path, File::Mode::kReadOnly, &jf);
    if (opened.code() == Status::Code::kNotFound) return Status::Ok();
    JET_RETURN_IF_ERROR(opened);
    std::vector<std::uint8_t> bytes;
    JET_RETURN_IF_ERROR(ReadWholeFile(jf.get(), &bytes));
    jf.reset();
    Journal journal;
    if (DecodeJournal(bytes, &journal).ok()) {
      JET_RETURN_IF_ERROR(RestoreFromJournal(journal, target, /*sync=*/true));
    }
    // A journal that does not validate was cut short before it was
    // flushed: the file was never touched (invariant 1).
    Status removed = fs->Remove(journal_path);
    if (!removed.ok() && removed.code() != Status::Code::kNotFound) return removed;
    if (removed.ok()) JET_RETURN_IF_ERROR(fs->SyncDirectoryOf(journal_path));
    DropCache();
    return Status::Ok();
  }

  // REQUIRES: no lock held by this pager.
  Status RecoverHotJournal() {
    if (!options.read_only) {
      JET_RETURN_IF_ERROR(SetLock(File::Lock::kExclusive));
      Status s = ApplyHotJournal(file.get());
      Status unlocked = SetLock(File::Lock::kNone);
      JET_RETURN_IF_ERROR(s);
      return unlocked;
    }
    // A reader restores through a handle of its own that may write.
    std::unique_ptr<File> writable;
    Status opened = fs->Open(path, File::Mode::kReadWrite, &writable);
    if (!opened.ok()) {
      return Status::IOError(path + ": an unfinished statement's journal " + journal_path +
                             " must be applied, but the file cannot be opened for writing: " + opened.message());
    }
    JET_RETURN_IF_ERROR(writable->SetLock(File::Lock::kExclusive));
    Status s = ApplyHotJournal(writable.get());
    IgnoreError(writable->SetLock(File::Lock::kNone), "unlocking a file about to be closed");
    return s;
  }

  // Shared lock held, no hot journal, stamp current.
  Status AcquireShared() {
    for (int attempt = 0;; ++attempt) {
      JET_RETURN_IF_ERROR(SetLock(File::Lock::kShared));
      if (!JournalIsLive()) break;
      LowerLock(File::Lock::kNone);
      if (attempt == 3) return Status::Busy(path + ": its journal keeps coming back");
      JET_RETURN_IF_ERROR(RecoverHotJournal());
    }
    if (page_size == 0) {
      Status s = ReadPageSize();
      if (!s.ok()) {
        LowerLock(File::Lock::kNone);
        return s;
      }
    }
    Status s = Refresh();
    if (!s.ok()) LowerLock(File::Lock::kNone);
    return s;
  }

  void ReleaseAfterWrite() {
    writing = false;
    dirty.clear();
    if (read_depth > 0) KeepReadLock();
    else LowerLock(File::Lock::kNone);
  }

  // The page as the file holds it (not as changed in the transaction).  A
  // page that continues a run of reads in order comes in with the pages
  // after it that are not cached, in one read (see ReadRuns).
  Status ReadCommitted(std::uint32_t n, PageBytes* page) {
    if (const PageBytes* hit = cache->Find(n)) {
      *page = *hit;
      return Status::Ok();
    }
    std::uint32_t count = 1;
    if (runs.Continues(n)) {
      while (count < kReadAhead && n + count < pages_in_file() && !cache->Contains(n + count)) ++count;
    }
    JET_RETURN_IF_ERROR(ReadRun(n, count));
    runs.Read(n, count);
    *page = *cache->Find(n);
    return Status::Ok();
  }

  std::uint64_t pages_in_file() const { return stamp.size / page_size; }

  // Pages first .. first+count-1 into the cache in one read; those it
  // already holds stay as they are.  `first` goes in last: it is the one
  // about to be used.
  Status ReadRun(std::uint32_t first, std::uint32_t count) {
    std::vector<PageBuffer> buffers(count);
    std::vector<std::uint8_t*> outs(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      buffers[i] = cache->NewBuffer(page_size);
      outs[i] = buffers[i]->data();
    }
    Status s = file->ReadBlocks(std::uint64_t{first} * page_size, page_size, outs.data(), count);
    if (!s.ok()) {
      for (auto& buffer : buffers) cache->Recycle(std::move(buffer));
      if (s.code() == Status::Code::kCorruption) return Status::Corruption("page " + std::to_string(first) + ": " + s.message());
      return s;
    }
    for (std::uint32_t i = count; i-- > 0;) {
      if (i > 0 && cache->Contains(first + i)) cache->Recycle(std::move(buffers[i]));
      else cache->Put(first + i, std::move(buffers[i]));
    }
    return Status::Ok();
  }

  // Writes the journal over the spent one, if any; `*jf` stays open for
  // SpendJournal.
  Status WriteJournal(const Journal& journal, std::unique_ptr<File>* jf) {
    const bool created = !fs->Exists(journal_path);
    JET_RETURN_IF_ERROR(fs->Open(journal_path, File::Mode::kOpenOrCreate, jf));
    EncodeJournal(journal, &journal_bytes);
    Status written = (*jf)->Write(0, journal_bytes.data(), journal_bytes.size());
    // The memory of a statement's journal serves the next one; a large
    // statement's is let go.
    if (journal_bytes.capacity() > kKeptJournalBytes) std::vector<std::uint8_t>().swap(journal_bytes);
    JET_RETURN_IF_ERROR(written);
    if (options.sync) {
      JET_RETURN_IF_ERROR((*jf)->Sync());
      if (created) JET_RETURN_IF_ERROR(fs->SyncDirectoryOf(journal_path));
    }
    return Status::Ok();
  }

  // The statement is committed once its journal is spent for good.
  Status SpendJournal(File* jf) {
    static constexpr std::uint8_t kZeros[kSpentMagicSize] = {};
    JET_RETURN_IF_ERROR(jf->Write(0, kZeros, sizeof kZeros));
    return options.sync ? jf->Sync() : Status::Ok();
  }

  // A spent journal is left for the next statement while the file is open,
  // and removed when a writer closes the file.
  void RemoveSpentJournal() {
    if (options.read_only || !fs->Exists(journal_path)) return;
    if (!SetLock(File::Lock::kExclusive).ok()) return;
    if (!JournalIsLive()) {
      Status removed = fs->Remove(journal_path);
      (void)removed;  // another writer may have removed it first; a spent journal left behind is harmless
    }
  }

  Status WritePages() {
    for (const auto& [number, bytes] : dirty) {
      JET_RETURN_IF_ERROR(file->Write(std::uint64_t{number} * page_size, bytes->data(), bytes->size()));
    }
    JET_RETURN_IF_ERROR(file->SetModified(std::max(NowNanoseconds(), stamp.modified_ns + 1000)));
    if (options.sync) JET_RETURN_IF_ERROR(file->Sync());
    return Status::Ok();
  }

  // After a failure once the file may have been touched: put the originals
  // back.  Returns `cause`, telling whether the file is as before.
  Status RestoreAfterFailure(const Journal& journal, const Status& cause) {
    DropCache();
    Status restored = RestoreFromJournal(journal, file.get(), options.sync);
    if (!restored.ok()) {
      return Status::IOError(cause.message() + "; restoring the file failed too (" + restored.message() +
                             "); its journal will be applied when it is next opened");
    }
    Status removed = fs->Remove(journal_path);
    (void)removed;  // a journal left behind holds the originals: applying it again is harmless
    return cause;
  }
};

Pager::Pager(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Pager::~Pager() {
  if (impl_ && impl_->file) {
    if (impl_->writing) Rollback();
    impl_->RemoveSpentJournal();
    impl_->LowerLock(File::Lock::kNone);
  }
}

Status Pager::Open(const std::string& path, const PagerOptions& options, std::unique_ptr<Pager>* pager) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->cache = std::make_unique<PageCache>(options.cache_pages);
  if (options.file_system != nullptr) {
    impl->fs = options.file_system;
  } else {
    impl->owned_fs = PlatformFileSystem();
    impl->fs = impl->owned_fs.get();
  }
  impl->path = path;
  impl->journal_path = JournalPathFor(path);
  JET_RETURN_IF_ERROR(impl->fs->Open(path, options.read_only ? File::Mode::kReadOnly : File::Mode::kReadWrite,
                                     &impl->file));
  JET_RETURN_IF_ERROR(impl->AcquireShared());
  impl->LowerLock(File::Lock::kNone);
  pager->reset(new Pager(std::move(impl)));
  return Status::Ok();
}

std::uint32_t Pager::page_size() const { return impl_->page_size; }
std::uint32_t Pager::page_count() const { return impl_->page_count; }
std::uint64_t Pager::generation() const { return impl_->generation; }
bool Pager::in_write() const { return impl_->writing; }

Status Pager::Read(std::uint32_t page_number, PageBytes* page) {
  Impl& m = *impl_;
  if (m.writing) {
    auto changed = m.dirty.find(page_number);
    if (changed != m.dirty.end()) {
      *page = changed->second;
      return Status::Ok();
    }
  }
  if (m.read_unlocked || m.read_stale) JET_RETURN_IF_ERROR(m.CheckReadLock());
  if (page_number >= m.page_count) {
    return Status::Corruption("page " + std::to_string(page_number) + " is outside the file (" +
                              std::to_string(m.page_count) + " pages)");
  }
  return m.ReadCommitted(page_number, page);
}

bool Pager::IsCached(std::uint32_t page_number) const { return impl_->cache->Contains(page_number); }

void Pager::Prefetch(std::vector<std::uint32_t> wanted) {
  Impl& m = *impl_;
  if (m.writing || m.read_unlocked || m.read_stale) return;
  const std::uint64_t in_file = std::min<std::uint64_t>(m.page_count, m.pages_in_file());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::erase_if(wanted, [&](std::uint32_t n) { return n >= in_file || m.cache->Contains(n); });
  const std::uint32_t worth = m.file->pages_worth_a_call();
  // An unlimited cache (capacity 0) puts no bound on what one call fills.
  const std::size_t budget = m.cache->capacity() == 0 ? std::numeric_limits<std::size_t>::max()
                                                      : std::max<std::size_t>(m.cache->capacity() / 4, 1);
  std::size_t read = 0;
  for (std::size_t i = 0; i < wanted.size();) {
    const std::uint32_t first = wanted[i];
    std::uint32_t end = first + 1;
    for (++i; i < wanted.size() && wanted[i] - end <= worth && read + (wanted[i] + 1 - first) <= budget; ++i) {
      end = wanted[i] + 1;
    }
    if (read + (end - first) > budget || !m.ReadRun(first, end - first).ok()) return;
    read += end - first;
  }
}

namespace {
constexpr std::size_t kMaxDecoded = 256;
}  // namespace

std::shared_ptr<const void> Pager::FindDecoded(std::uint32_t page_number, const PageBytes& bytes) const {
  auto kept = impl_->decoded.find(page_number);
  if (kept == impl_->decoded.end() || kept->second.bytes != bytes) return nullptr;
  return kept->second.value;
}

void Pager::KeepDecoded(std::uint32_t page_number, PageBytes bytes, std::shared_ptr<const void> decoded) {
  auto& kept = impl_->decoded;
  if (kept.size() >= kMaxDecoded && !kept.count(page_number)) kept.clear();
  kept[page_number] = Impl::Decoded{std::move(bytes), std::move(decoded)};
}

Status Pager::BeginRead() {
  Impl& m = *impl_;
  if (m.writing || m.read_depth > 0) {
    if (!m.writing) JET_RETURN_IF_ERROR(m.CheckReadLock());
    ++m.read_depth;
    return Status::Ok();
  }
  JET_RETURN_IF_ERROR(m.AcquireShared());
  m.read_depth = 1;
  return Status::Ok();
}

void Pager::EndRead() {
  Impl& m = *impl_;
  if (m.read_depth == 0) return;
  if (--m.read_depth == 0 && !m.writing) {
    m.read_unlocked = m.read_stale = false;
    m.LowerLock(File::Lock::kNone);
  }
}

Status Pager::BeginWrite() {
  Impl& m = *impl_;
  if (m.options.read_only) return Status::InvalidArgument(m.path + " is open read-only");
  if (m.writing) return Status::InvalidArgument("a write transaction is already open on " + m.path);
  const bool upgrading = m.read_depth > 0;
  if (upgrading) JET_RETURN_IF_ERROR(m.CheckReadLock());
  const FileStamp seen = m.stamp;
  // Never wait for the exclusive lock while holding the shared one: two
  // readers upgrading at once would wait for each other until both gave
  // up.  Another process may write meanwhile; the read then reads no more
  // (see CheckReadLock).
  if (upgrading) {
    m.LowerLock(File::Lock::kNone);
    m.read_unlocked = true;
  }
  Status s = m.SetLock(File::Lock::kExclusive);
  if (!s.ok()) {
    if (upgrading) IgnoreError(m.CheckReadLock(), "the read's next page says whether it may go on");
    return s;
  }
  s = m.ApplyHotJournal(m.file.get());
  if (s.ok()) s = m.Refresh();
  if (upgrading && !(s.ok() && m.stamp == seen)) m.read_stale = true;
  if (s.ok() && upgrading && !(m.stamp == seen)) {
    s = Status::Busy(m.path + " was changed by another process during this statement; run it again");
  }
  if (!s.ok()) {
    if (upgrading) m.KeepReadLock();
    else m.LowerLock(File::Lock::kNone);
    return s;
  }
  m.read_unlocked = false;  // the exclusive lock covers the read too
  m.writing = true;
  m.original_page_count = m.page_count;
  m.dirty.clear();
  return Status::Ok();
}

Status Pager::Write(std::uint32_t page_number, std::vector<std::uint8_t> data) {
  Impl& m = *impl_;
  if (!m.writing) return Status::InvalidArgument("page write outside a write transaction");
  if (data.size() != m.page_size) {
    return Status::InvalidArgument("page " + std::to_string(page_number) + ": " + std::to_string(data.size()) +
                                   " bytes written, pages hold " + std::to_string(m.page_size));
  }
  if (page_number >= m.page_count) {
    return Status::InvalidArgument("page " + std::to_string(page_number) + " written but not allocated");
  }
  m.dirty[page_number] = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
  return Status::Ok();
}

Status Pager::Allocate(std::uint32_t* page_number) {
  Impl& m = *impl_;
  if (!m.writing) return Status::InvalidArgument("page allocation outside a write transaction");
  if (std::uint64_t{m.page_count + 1} * m.page_size > kMaxDatabaseBytes) {
    return Status::NotSupported(m.path + ": the database would grow past 2 GB");
  }
  *page_number = m.page_count++;
  m.dirty[*page_number] = std::make_shared<const std::vector<std::uint8_t>>(m.page_size, 0);
  return Status::Ok();
}

Status Pager::Commit() {
  Impl& m = *impl_;
  if (!m.writing) return Status::InvalidArgument("commit outside a write transaction");
  if (m.dirty.empty()) {
    m.ReleaseAfterWrite();
    return Status::Ok();
  }
  Journal journal;
  journal.page_size = m.page_size;
  journal.original_size = m.stamp.size;
  journal.salt = static_cast<std::uint64_t>(NowNanoseconds()) ^ (m.generation << 48);
  for (auto it = m.dirty.begin(); it != m.dirty.end();) {
    const std::uint32_t number = it->first;
    if (number >= m.original_page_count) break;  // new pages: undone by cutting the file back
    PageBytes original;
    Status s = m.ReadCommitted(number, &original);
    if (!s.ok()) {
      Rollback();
      return s;
    }
    // A page written back as it was is neither journaled nor written.
    if (*original == *it->second) {
      it = m.dirty.erase(it);
      continue;
    }
    journal.pages.push_back(JournalPage{number, std::move(original)});
    ++it;
  }
  if (m.dirty.empty()) {
    m.ReleaseAfterWrite();
    return Status::Ok();
  }

  std::unique_ptr<File> jf;
  Status s = m.WriteJournal(journal, &jf);
  if (!s.ok()) {
    jf.reset();
    // The file is untouched; a stale journal would only restore it as it is.
    IgnoreError(m.fs->Remove(m.journal_path), "the journal of a commit that wrote nothing");
    Rollback();
    return s;
  }
  s = m.WritePages();
  if (s.ok()) s = m.SpendJournal(jf.get());
  jf.reset();
  if (!s.ok()) {
    s = m.RestoreAfterFailure(journal, s);
    m.page_count = m.original_page_count;
    m.ReleaseAfterWrite();
    return s;
  }
  for (auto& [number, bytes] : m.dirty) m.cache->Put(number, bytes);
  FileStamp after;
  if (m.file->Stamp(&after).ok()) {
    m.stamp = after;
  } else {
    m.DropCache();
  }
  ++m.generation;
  m.ReleaseAfterWrite();
  return Status::Ok();
}

void Pager::Rollback() {
  Impl& m = *impl_;
  if (!m.writing) return;
  m.page_count = m.original_page_count;
  ++m.generation;  // callers may have decoded pages changed in the transaction
  m.ReleaseAfterWrite();
}

}  // namespace jet
