// The rollback journal: the original bytes of every page a statement is
// about to change, kept beside the database as <file>-journal until the
// statement's pages are durably in the file.
//
// A journal is self-validating, so that one cut short by a crash before it
// was flushed is recognised and ignored (the database was not touched yet:
// the pager writes the database only after the journal is durable).
//
// The file outlives its statement: a commit spends the journal by zeroing
// its magic, and the next statement writes over it.  Creating and removing
// a file for every statement cost more than the statement's own writes.
// Bytes past the last record are left over from a longer journal before.
//
// Layout (little-endian):
//
//   offset size  meaning
//   0      7     magic "JetJrnl"
//   7      1     version: 2, checksums are CRC-32C; 1 (read only), CRC-32
//   8      4     page size
//   12     4     number of page records that follow
//   16     8     size of the database file before the statement (bytes)
//   24     8     salt: differs between journals, mixed into every checksum
//   32     28    zero
//   60     4     checksum of bytes 0..59
//   64     ...   page records: page number (4), checksum of salt, page
//                number and bytes (4), the page's original bytes
//
// The journal is valid only when the header checks out and the file holds
// at least `count` records, each with a matching checksum (the salt keeps
// the records of an earlier journal from matching).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/os/file.h"

namespace jet {

struct JournalPage {
  std::uint32_t page_number = 0;
  // page_size bytes; shared with the page cache, which holds them as read.
  std::shared_ptr<const std::vector<std::uint8_t>> original;
};

struct Journal {
  std::uint32_t page_size = 0;
  std::uint64_t original_size = 0;  // the database file's size before the statement
  std::uint64_t salt = 0;
  std::vector<JournalPage> pages;
};

std::string JournalPathFor(const std::string& database_path);

constexpr std::size_t kJournalHeaderSize = 64;
// What a commit writes at offset 0 to spend its journal.
constexpr std::size_t kSpentMagicSize = 8;

// Whether the first kJournalHeaderSize bytes of a journal file are an intact
// header, i.e. the journal is live (its records may still be torn).
bool IsLiveJournalHeader(const std::uint8_t* header, std::size_t n);

// The journal's bytes, into *out (its memory is reused).  REQUIRES: every
// original has page_size bytes.
void EncodeJournal(const Journal& journal, std::vector<std::uint8_t>* out);
std::vector<std::uint8_t> EncodeJournal(const Journal& journal);
// Corruption when the bytes are not one complete, intact journal.
Status DecodeJournal(const std::vector<std::uint8_t>& bytes, Journal* journal);

// Puts the journal's pages back into `database`, cuts it to its original
// size and flushes it (when `sync`).  The file's last-write time is moved
// strictly forward so that other processes' caches see the change.
Status RestoreFromJournal(const Journal& journal, File* database, bool sync);


}  // namespace jet
