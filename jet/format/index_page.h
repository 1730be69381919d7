// Index pages: the B-tree of an index's entries, read and changed one entry
// at a time.  See jet/format/index_key.h for the keys; the maintainer that
// keeps a table's indexes in step with its rows is jet/index_maintainer.h.
//
// Jet 4 index page (leaf 0x04, intermediate 0x03):
//
//   offset size  meaning
//   0x00   1     page type 0x04 leaf / 0x03 intermediate
//   0x01   1     0x01
//   0x02   2     free bytes of the entry area
//   0x04   4     tdef page of the table
//   0x08   4     0
//   0x0C   4     previous page on this level (0: none)
//   0x10   4     next page on this level (0: none)
//   0x14   4     intermediate: the tail child (0: none), see below
//   0x18   2     prefix length: entries after the first omit this many
//                leading bytes, which they share with the first
//   0x1A   1     0 (Access's one intermediate page in the samples has 1)
//   0x1B   453   entry-start bitmap: bit i set = an entry starts at 0x1E0+i
//                (the first entry, at 0x1E0, is not marked)
//   0x1E0  ...   entries, back to back
//
// Leaf entry: key, data page (3 bytes, big-endian), row (1 byte).
// Intermediate entry: key and row pointer of the LAST leaf entry below its
// child, then the child page (4 bytes, big-endian).  Entries sort by their
// bytes.
//
// The tree as this engine leaves it: Access's form where its files show
// one (doc/jet-format.md, "Indexes" says which rule comes from where):
//   - every leaf holds at least one entry, except a root that is the only
//     page (an empty index); a leaf emptied by deletes leaves the tree: it
//     is unlinked from its level, its parent's entry goes, its page leaves
//     the index's page map and is marked free in the file's free-page map;
//     an intermediate page left without children goes the same way, and a
//     root left without children becomes an empty leaf;
//   - the pages of each level are chained in key order by prev/next, the
//     first's prev and the last's next 0, across parents;
//   - an intermediate page with two or more children has an entry for each
//     but the last, which is its tail (0x14); one with a single child has
//     it as its one entry and no tail;
//   - each entry equals the last leaf entry of its child's subtree, so a
//     change at the end of a leaf reaches the parents only as far as the
//     leaf's subtree is not a tail;
//   - pages are written without a prefix; prefixes and pages without a
//     tail (older files) are read, and take Access's form when rewritten;
//   - no page is merged with a neighbour, and a root with children keeps
//     its levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/base/status.h"
#include "jet/format/table_def.h"
#include "jet/storage/pager.h"

namespace jet {

constexpr std::uint8_t kIndexLeafPage = 0x04;
constexpr std::uint8_t kIndexNodePage = 0x03;
constexpr std::uint32_t kIndexEntriesStart = 0x1E0;

using EntryBytes = std::span<const std::uint8_t>;

// The entries of one page, back to back in one buffer: a page holds
// hundreds of short entries, and every statement that changes a row reads
// a few pages, so an entry is not an allocation of its own.  Spans handed
// out stay valid until the next change.
class IndexEntries {
 public:
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::size_t bytes() const { return data_.size(); }
  EntryBytes operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return EntryBytes(data_.data() + begin, ends_[i] - begin);
  }
  EntryBytes back() const { return (*this)[size() - 1]; }

  void Reserve(std::size_t entries, std::size_t bytes);
  void PushBack(EntryBytes entry) { Insert(size(), entry); }
  void Insert(std::size_t i, EntryBytes entry);
  void Erase(std::size_t i);
  void Replace(std::size_t i, EntryBytes entry);
  // Moves the first `n` entries to `front`, replacing what it held.
  void MoveFront(std::size_t n, IndexEntries* front);

 private:
  std::vector<std::uint8_t> data_;
  std::vector<std::uint32_t> ends_;  // where each entry ends in data_
};

struct IndexPage {
  std::uint8_t type = kIndexLeafPage;
  std::uint32_t tdef_page = 0;
  std::uint32_t prev = 0, next = 0, tail = 0;
  // Whole entries (prefix restored): leaf = key + 4-byte pointer;
  // intermediate = key + 4-byte pointer + 4-byte child.
  IndexEntries entries;

  bool leaf() const { return type == kIndexLeafPage; }
  static std::uint32_t Child(EntryBytes entry);
};

// Decodes an index page; Corruption naming the page and fault.
Status ParseIndexPage(const std::vector<std::uint8_t>& bytes, std::uint32_t number, IndexPage* page);
// Encodes without prefix.  False when the entries do not fit one page.
bool BuildIndexPage(const IndexPage& page, std::uint32_t page_size, std::vector<std::uint8_t>* bytes);
// The bytes of entries that fit one page.
std::uint32_t IndexPageCapacity(std::uint32_t page_size);

// A leaf entry's bytes for `key` and row `id`.
std::vector<std::uint8_t> LeafEntry(const std::vector<std::uint8_t>& key, RowId id);
RowId EntryRow(EntryBytes leaf_entry);

// Every leaf entry of the index rooted at `root`, in tree order; `pages`
// receives every index page visited.  Corruption on a loop, a bad page or
// entries out of order.
Status ReadIndexEntries(Pager& pager, std::uint32_t root, std::vector<std::vector<std::uint8_t>>* entries,
                        std::vector<std::uint32_t>* pages = nullptr);

// The pages an index change added to the tree and took out of it.
struct IndexPageChanges {
  std::vector<std::uint32_t> allocated, freed;
};

// Adds one leaf entry, splitting pages that overflow (new pages are
// allocated from the pager and reported through `allocated`).
// REQUIRES: inside a write transaction.
Status InsertIndexEntry(Pager& pager, const TableDef& table, std::uint32_t root, std::vector<std::uint8_t> entry,
                        std::vector<std::uint32_t>* allocated);
// Removes one leaf entry; pages left empty leave the tree (`freed`).
// Removing can split a page too: the entries after the removed one lose
// the prefix they shared with it and may no longer fit (`allocated`).
Status RemoveIndexEntry(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& entry,
                        IndexPageChanges* changes);
// Brings the index's page map at `map` in step with `changes`, and marks
// the freed pages free in the file's free-page map.
Status ApplyIndexPageChanges(Pager& pager, RowId map, const IndexPageChanges& changes);

// Checks the tree rooted at `root` against the rules above that hold for
// what Access writes: one line per fault in *problems (empty leaves in the
// tree, level chains, tails, entries that are not their child's end).
// Corruption when the tree cannot be walked.
Status VerifyIndexTree(Pager& pager, std::uint32_t root, std::vector<std::string>* problems);

// The rows whose entry in the index rooted at `root` has exactly `key`, in
// index order: one descent, then along the leaf chain (past empty leaves
// that older files may still hold) while the entries begin with `key`.
// Any key, text keys of any length included.
Status FindRowsWithKey(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& key,
                       std::vector<RowId>* rows);

// Sets or clears `page` in the usage map at `map` (Jet 4, not encoded).
Status MarkPageInMap(Pager& pager, RowId map, std::uint32_t page, bool in_use);

}  // namespace jet
