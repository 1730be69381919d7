// Pages of a database file, by number, through a cache; and the statement
// transaction that changes them atomically.
//
// A database file is a sequence of fixed-size pages (2048 bytes in Jet 3,
// 4096 in Jet 4); page 0 is the database definition page.  Readers ask for a
// page by number and get an immutable snapshot of its bytes.  Writers work
// inside a transaction:
//
//   BeginRead()  -- shared lock; the cache is dropped if another process has
//                   changed the file since we last looked.
//   BeginWrite() -- exclusive lock (and the same cache check).
//   Write()/Allocate() -- only between BeginWrite() and Commit()/Rollback().
//                   The first change of a page in a transaction saves the
//                   page's original bytes to the journal (<file>-journal).
//   Commit()     -- journal flushed, pages written, file flushed, journal
//                   spent; then the lock is released.  On any failure the
//                   file is restored from the journal and an error returned.
//   Rollback()   -- drops the changed pages; the file was never touched.
//   EndRead()    -- releases the shared lock.
//
// BeginRead() inside a write transaction, or nested in another read, only
// counts; BeginWrite() inside a read takes the exclusive lock and fails with
// Busy if the file changed between the two (the caller read stale pages).
// Waiting for the exclusive lock, it lets the shared one go; when it fails,
// the read goes on only once it has the shared lock back and the file is as
// it was: until then Read (and a nested BeginRead) fail with Busy, and once
// the file is known to have changed they fail so until the read ends.
//
// Opening a file that has a live journal beside it first restores the file
// from the journal (a statement that was cut short is undone).  A spent
// journal stays beside the file while it is open for writing, for the next
// statement to write over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/os/file.h"
#include "jet/storage/page_cache.h"

namespace jet {


struct PagerOptions {
  bool read_only = true;
  bool sync = true;  // flush journal and file on commit (durability)
  // The files to work on; null means the platform's.  Tests pass a wrapper
  // that injects faults or records writes (jet/os/file_fault.h).  Not owned;
  // must outlive the Pager.
  FileSystem* file_system = nullptr;
  // Pages kept in the cache at most (0: no limit).  Statements touch a few
  // dozen pages; a scan of a large table passes through the cache once, so
  // a small cache keeps its buffers warm and the process small.  A listing
  // reads its memo pages ahead, up to a quarter of it at a time (Prefetch).
  // 2 MB: on a machine whose fresh memory is dear (a virtual one handing
  // freed memory back to its host), 4 MB cost a listing more than the
  // pages it read again saved.
  std::size_t cache_pages = 512;
};

class Pager {
 public:
  // Opens `path`; the page size is read from the definition page (offset
  // 0x14: version 0 = Jet 3 = 2048 bytes, otherwise 4096).
  static Status Open(const std::string& path, const PagerOptions& options,
                     std::unique_ptr<Pager>* pager);
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  std::uint32_t page_size() const;
  std::uint32_t page_count() const;  // as of the last BeginRead/BeginWrite
                                     // (inside a write: allocated pages too)
  // Changes whenever cached pages may no longer be what the file holds:
  // another process changed the file (seen at Begin*), or a transaction of
  // ours committed or was restored.  Callers keeping decoded state (the
  // catalog) reload it when this moves.
  std::uint64_t generation() const;
  bool in_write() const;

  // A page outside the file is a Corruption naming the page.
  Status Read(std::uint32_t page_number, PageBytes* page);
  bool IsCached(std::uint32_t page_number) const;
  // Reads into the cache, in as few calls as the file makes worthwhile
  // (File::pages_worth_a_call), the pages of `wanted` it does not hold:
  // a caller about to read scattered pages, in any order, names them first.
  // At most a quarter of the cache is filled; pages outside the file and
  // pages beyond that are left to Read, and so is a page that cannot be
  // read: Read then says why.  Does nothing inside a write.
  // REQUIRES: inside a read.
  void Prefetch(std::vector<std::uint32_t> wanted);

  // A decoded form of a page, kept with the very bytes it was decoded from:
  // good for as long as Read gives those same bytes (a changed or reread
  // page comes as new bytes).  Only index pages are kept this way: every
  // statement descends the same few, and parsing them was most of a
  // descent.  A few hundred are kept at most.
  std::shared_ptr<const void> FindDecoded(std::uint32_t page_number, const PageBytes& bytes) const;
  void KeepDecoded(std::uint32_t page_number, PageBytes bytes, std::shared_ptr<const void> decoded);

  Status BeginRead();
  void EndRead();
  Status BeginWrite();
  // REQUIRES: inside a write transaction; data.size() == page_size().
  Status Write(std::uint32_t page_number, std::vector<std::uint8_t> data);
  // A new page at the end of the file, zero-filled; its number in *page_number.
  Status Allocate(std::uint32_t* page_number);
  Status Commit();
  void Rollback();

  struct Impl;

 private:
  explicit Pager(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace jet
