#include "jet/index.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "jet/bytes.h"
#include "jet/index_key.h"
#include "jet/tdef.h"
#include "jet/usage_map.h"

namespace jet {
namespace {

constexpr std::uint32_t kBitmapStart = 0x1B;
constexpr std::size_t kPointerBytes = 4;
constexpr int kMaxDepth = 32;
// Entries start at distinct bytes of the entry area (pages are at most 4096 bytes).
constexpr std::size_t kMaxEntriesPerPage = 4096 - kIndexEntriesStart;

std::string PageWhere(std::uint32_t n) { return "index page " + std::to_string(n); }

// The sortable part of an entry: everything but an intermediate entry's
// child page number.
EntryBytes SortPart(const IndexPage& page, EntryBytes entry) {
  return page.leaf() ? entry : entry.first(entry.size() - 4);
}

int Compare(EntryBytes a, EntryBytes b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool Same(EntryBytes a, EntryBytes b) { return std::ranges::equal(a, b); }

std::vector<std::uint8_t> NodeEntry(EntryBytes max_leaf_entry, std::uint32_t child) {
  std::vector<std::uint8_t> e(max_leaf_entry.begin(), max_leaf_entry.end());
  for (int i = 3; i >= 0; --i) e.push_back(static_cast<std::uint8_t>(child >> (8 * i)));
  return e;
}

// The page parsed, from the pager's decoded pages while its bytes are unchanged.
Status ReadIndexPage(Pager& pager, std::uint32_t number, IndexPage* page) {
  PageBytes bytes;
  JET_RETURN_IF_ERROR(pager.Read(number, &bytes));
  if (auto kept = pager.FindDecoded(number, bytes)) {
    *page = *static_cast<const IndexPage*>(kept.get());
    return Status::Ok();
  }
  auto parsed = std::make_shared<IndexPage>();
  JET_RETURN_IF_ERROR(ParseIndexPage(*bytes, number, parsed.get()));
  *page = *parsed;
  pager.KeepDecoded(number, std::move(bytes), std::move(parsed));
  return Status::Ok();
}

// Whether `bytes` parse to `page` (checked in debug builds, where a written
// page's parse is taken from what was built rather than read).
[[maybe_unused]] bool ParsesTo(const std::vector<std::uint8_t>& bytes, std::uint32_t number, const IndexPage& page) {
  IndexPage parsed;
  if (!ParseIndexPage(bytes, number, &parsed).ok()) return false;
  if (parsed.type != page.type || parsed.tdef_page != page.tdef_page || parsed.prev != page.prev ||
      parsed.next != page.next || parsed.tail != page.tail || parsed.entries.size() != page.entries.size()) {
    return false;
  }
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    if (!Same(parsed.entries[i], page.entries[i])) return false;
  }
  return true;
}

// The page built and written.  Its parse is the page itself, kept for the
// next descent: the leaf an insert changed is read again by the next one.
Status WriteIndexPage(Pager& pager, std::uint32_t number, const IndexPage& page) {
  std::vector<std::uint8_t> bytes;
  if (!BuildIndexPage(page, pager.page_size(), &bytes)) {
    return Status::Corruption(PageWhere(number) + ": entries do not fit the page");
  }
  JET_RETURN_IF_ERROR(pager.Write(number, std::move(bytes)));
  PageBytes written;
  JET_RETURN_IF_ERROR(pager.Read(number, &written));
  auto kept = std::make_shared<IndexPage>(page);
  assert(ParsesTo(*written, number, *kept));
  pager.KeepDecoded(number, std::move(written), std::move(kept));
  return Status::Ok();
}

bool Fits(const IndexPage& page, std::uint32_t page_size) {
  return page.entries.bytes() <= IndexPageCapacity(page_size);
}

// One step of a descent: the page and which of its entries leads down
// (-1: the tail child).
struct Step {
  std::uint32_t number;
  IndexPage page;
  int child = -1;
};

// Walks from `root` to the leaf where `target` belongs.  A target above
// every entry of a node without a tail goes to its last child.
Status Descend(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& target, std::vector<Step>* path) {
  path->clear();
  std::uint32_t number = root;
  for (int depth = 0;; ++depth) {
    const bool seen = std::any_of(path->begin(), path->end(), [&](const Step& s) { return s.number == number; });
    if (depth > kMaxDepth || seen) {
      return Status::Corruption(PageWhere(root) + ": the index tree loops or is too deep");
    }
    Step step{number, {}, -1};
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, number, &step.page));
    if (step.page.leaf()) {
      path->push_back(std::move(step));
      return Status::Ok();
    }
    const auto& entries = step.page.entries;
    int chosen = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (Compare(SortPart(step.page, entries[i]), target) >= 0) {
        chosen = static_cast<int>(i);
        break;
      }
    }
    std::uint32_t child;
    if (chosen >= 0) {
      child = IndexPage::Child(entries[chosen]);
    } else if (step.page.tail != 0) {
      child = step.page.tail;
    } else if (!entries.empty()) {
      chosen = static_cast<int>(entries.size()) - 1;
      child = IndexPage::Child(entries[chosen]);
    } else {
      return Status::Corruption(PageWhere(number) + ": intermediate page without entries");
    }
    step.child = chosen;
    path->push_back(std::move(step));
    number = child;
  }
}

// Where a node's subtree ends: the sort part of its last entry.
// REQUIRES: the page has entries and (for nodes) no tail.
EntryBytes MaxOf(const IndexPage& page) { return SortPart(page, page.entries.back()); }

// A node whose tail child changes gets an ordinary entry for it instead, so
// that every page this engine writes has no tail.  The tail's subtree end
// is found by walking down its last entries.
Status AbsorbTail(Pager& pager, Step* step) {
  if (step->page.leaf() || step->page.tail == 0) return Status::Ok();
  std::uint32_t number = step->page.tail;
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    IndexPage p;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, number, &p));
    if (!p.leaf() && p.tail != 0) {
      number = p.tail;
      continue;
    }
    if (p.entries.empty()) return Status::Corruption(PageWhere(number) + ": empty page at the right edge");
    if (p.leaf()) {
      step->page.entries.PushBack(NodeEntry(p.entries.back(), step->page.tail));
      if (step->child == -1) step->child = static_cast<int>(step->page.entries.size()) - 1;
      step->page.tail = 0;
      return Status::Ok();
    }
    number = IndexPage::Child(p.entries.back());
  }
  return Status::Corruption(PageWhere(step->number) + ": tail chain too deep");
}

Status NewIndexPage(Pager& pager, std::vector<std::uint32_t>* allocated, std::uint32_t* number) {
  JET_RETURN_IF_ERROR(pager.Allocate(number));
  allocated->push_back(*number);
  return Status::Ok();
}

// Splits an overfull page in two halves by bytes; `left` gets the first.
void Halve(IndexPage* page, IndexPage* left) {
  const std::size_t total = page->entries.bytes();
  std::size_t bytes = 0, cut = 0;
  while (cut + 1 < page->entries.size() && bytes + page->entries[cut].size() <= total / 2) {
    bytes += page->entries[cut].size();
    ++cut;
  }
  if (cut == 0) cut = 1;
  left->type = page->type;
  left->tdef_page = page->tdef_page;
  left->tail = 0;
  page->entries.MoveFront(cut, &left->entries);
}

// Writes the pages of `path` from the leaf up after the leaf changed:
// splits what overflows, keeps each parent entry equal to its child's last
// entry.  Stops as soon as a level is unchanged.
Status Propagate(Pager& pager, std::vector<Step>* path, std::vector<std::uint32_t>* allocated) {
  const std::uint32_t page_size = pager.page_size();
  for (int level = static_cast<int>(path->size()) - 1; level >= 0; --level) {
    Step& step = (*path)[level];
    bool split = false;
    IndexPage left;
    std::uint32_t left_number = 0;
    if (!Fits(step.page, page_size)) {
      if (!step.page.leaf()) JET_RETURN_IF_ERROR(AbsorbTail(pager, &step));
      if (level == 0) {
        // The root keeps its page number (the table definition points at
        // it): its entries move to two new pages below it.
        IndexPage right = step.page;
        Halve(&right, &left);
        std::uint32_t right_number;
        JET_RETURN_IF_ERROR(NewIndexPage(pager, allocated, &left_number));
        JET_RETURN_IF_ERROR(NewIndexPage(pager, allocated, &right_number));
        left.prev = 0;
        left.next = right_number;
        right.prev = left_number;
        right.next = 0;
        JET_RETURN_IF_ERROR(WriteIndexPage(pager, left_number, left));
        JET_RETURN_IF_ERROR(WriteIndexPage(pager, right_number, right));
        IndexPage root;
        root.type = kIndexNodePage;
        root.tdef_page = step.page.tdef_page;
        root.entries.PushBack(NodeEntry(MaxOf(left), left_number));
        root.entries.PushBack(NodeEntry(MaxOf(right), right_number));
        return WriteIndexPage(pager, step.number, root);
      }
      Halve(&step.page, &left);
      JET_RETURN_IF_ERROR(NewIndexPage(pager, allocated, &left_number));
      left.prev = step.page.prev;
      left.next = step.number;
      if (step.page.prev != 0) {
        IndexPage before;
        JET_RETURN_IF_ERROR(ReadIndexPage(pager, step.page.prev, &before));
        before.next = left_number;
        JET_RETURN_IF_ERROR(WriteIndexPage(pager, step.page.prev, before));
      }
      step.page.prev = left_number;
      JET_RETURN_IF_ERROR(WriteIndexPage(pager, left_number, left));
      split = true;
    }
    JET_RETURN_IF_ERROR(WriteIndexPage(pager, step.number, step.page));
    if (level == 0) return Status::Ok();

    Step& parent = (*path)[level - 1];
    bool parent_changed = split;
    if (parent.child == -1 && (split || !step.page.entries.empty())) {
      // The tail child changed its end or split: it becomes an entry.
      JET_RETURN_IF_ERROR(AbsorbTail(pager, &parent));
      parent_changed = true;
    }
    if (parent.child >= 0 && !step.page.entries.empty()) {
      std::vector<std::uint8_t> entry = NodeEntry(MaxOf(step.page), step.number);
      if (!Same(parent.page.entries[parent.child], entry)) {
        parent.page.entries.Replace(parent.child, entry);
        parent_changed = true;
      }
    }
    if (split) {
      parent.page.entries.Insert(parent.child, NodeEntry(MaxOf(left), left_number));
    }
    if (!parent_changed) return Status::Ok();
  }
  return Status::Ok();
}

}  // namespace

void IndexEntries::Reserve(std::size_t entries, std::size_t bytes) {
  ends_.reserve(entries);
  data_.reserve(bytes);
}

void IndexEntries::Insert(std::size_t i, EntryBytes entry) {
  const std::uint32_t at = i == 0 ? 0 : ends_[i - 1];
  const auto n = static_cast<std::uint32_t>(entry.size());
  data_.insert(data_.begin() + at, entry.begin(), entry.end());
  ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(i), at + n);
  for (std::size_t j = i + 1; j < ends_.size(); ++j) ends_[j] += n;
}

void IndexEntries::Erase(std::size_t i) {
  const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1], n = ends_[i] - begin;
  data_.erase(data_.begin() + begin, data_.begin() + ends_[i]);
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i));
  for (std::size_t j = i; j < ends_.size(); ++j) ends_[j] -= n;
}

void IndexEntries::Replace(std::size_t i, EntryBytes entry) {
  // `entry` may lie in this buffer: copy it before the buffer moves.
  const std::vector<std::uint8_t> copy(entry.begin(), entry.end());
  Erase(i);
  Insert(i, copy);
}

void IndexEntries::MoveFront(std::size_t n, IndexEntries* front) {
  const std::uint32_t cut = n == 0 ? 0 : ends_[n - 1];
  front->data_.assign(data_.begin(), data_.begin() + cut);
  front->ends_.assign(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(n));
  data_.erase(data_.begin(), data_.begin() + cut);
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(n));
  for (std::uint32_t& end : ends_) end -= cut;
}

std::uint32_t IndexPage::Child(EntryBytes entry) {
  const std::uint8_t* p = entry.data() + entry.size() - 4;
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint32_t IndexPageCapacity(std::uint32_t page_size) { return page_size - kIndexEntriesStart; }

Status ParseIndexPage(const std::vector<std::uint8_t>& bytes, std::uint32_t number, IndexPage* page) {
  const std::string where = PageWhere(number);
  if (bytes.size() < 2048 || bytes.size() <= kIndexEntriesStart) return Status::Corruption(where + ": short page");
  if (bytes.size() > 4096) return Status::Corruption(where + ": page larger than 4096 bytes");
  if (bytes[0] != kIndexLeafPage && bytes[0] != kIndexNodePage) {
    return Status::Corruption(where + ": page type " + std::to_string(bytes[0]) + " is not an index page");
  }
  IndexPage p;
  p.type = bytes[0];
  const std::uint32_t free = Get16(&bytes[2]);
  p.tdef_page = Get32(&bytes[4]);
  p.prev = Get32(&bytes[0x0C]);
  p.next = Get32(&bytes[0x10]);
  p.tail = Get32(&bytes[0x14]);
  const std::uint32_t prefix = Get16(&bytes[0x18]);
  if (free > IndexPageCapacity(static_cast<std::uint32_t>(bytes.size()))) {
    return Status::Corruption(where + ": free space " + std::to_string(free) + " larger than the entry area");
  }
  const std::uint32_t end = static_cast<std::uint32_t>(bytes.size()) - free;
  // Where entries start, from the bitmap; most of its bytes are zero.
  std::uint32_t starts[kMaxEntriesPerPage];
  std::size_t count = 0;
  if (end > kIndexEntriesStart) starts[count++] = kIndexEntriesStart;
  const std::uint32_t last_bit = end > kIndexEntriesStart ? end - kIndexEntriesStart : 0;
  for (std::uint32_t byte = 0; byte * 8 < last_bit; ++byte) {
    for (unsigned bits = bytes[kBitmapStart + byte]; bits != 0; bits &= bits - 1) {
      const std::uint32_t bit = byte * 8 + static_cast<std::uint32_t>(std::countr_zero(bits));
      if (bit != 0 && bit < last_bit) starts[count++] = kIndexEntriesStart + bit;
    }
  }
  const std::size_t minimum = p.leaf() ? 1 + kPointerBytes : 1 + kPointerBytes + 4;
  p.entries.Reserve(count, end - kIndexEntriesStart + (count > 1 ? (count - 1) * std::size_t{prefix} : 0));
  std::vector<std::uint8_t> entry;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = starts[i], b = i + 1 < count ? starts[i + 1] : end;
    entry.clear();
    if (i > 0 && prefix > 0) {
      if (prefix > p.entries[0].size()) {
        return Status::Corruption(where + ": prefix length " + std::to_string(prefix) + " longer than the first entry");
      }
      entry.assign(p.entries[0].begin(), p.entries[0].begin() + prefix);
    }
    entry.insert(entry.end(), bytes.begin() + a, bytes.begin() + b);
    if (entry.size() < minimum) {
      return Status::Corruption(where + ": entry " + std::to_string(i) + " of " + std::to_string(entry.size()) +
                                " bytes is too short");
    }
    p.entries.PushBack(entry);
  }
  *page = std::move(p);
  return Status::Ok();
}

bool BuildIndexPage(const IndexPage& page, std::uint32_t page_size, std::vector<std::uint8_t>* bytes) {
  if (!Fits(page, page_size)) return false;
  bytes->assign(page_size, 0);
  std::vector<std::uint8_t>& b = *bytes;
  b[0] = page.type;
  b[1] = 0x01;
  Put32(&b[4], page.tdef_page);
  Put32(&b[0x0C], page.prev);
  Put32(&b[0x10], page.next);
  Put32(&b[0x14], page.tail);
  std::uint32_t pos = kIndexEntriesStart;
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    if (i > 0) {
      const std::uint32_t bit = pos - kIndexEntriesStart;
      b[kBitmapStart + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    const EntryBytes entry = page.entries[i];
    std::copy(entry.begin(), entry.end(), b.begin() + pos);
    pos += static_cast<std::uint32_t>(entry.size());
  }
  if (!page.entries.empty()) {  // Access marks where the last entry ends, too
    const std::uint32_t bit = pos - kIndexEntriesStart;
    b[kBitmapStart + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  Put16(&b[2], static_cast<std::uint16_t>(page_size - pos));
  return true;
}

std::vector<std::uint8_t> LeafEntry(const std::vector<std::uint8_t>& key, RowId id) {
  std::vector<std::uint8_t> e = key;
  e.push_back(static_cast<std::uint8_t>(id.page >> 16));
  e.push_back(static_cast<std::uint8_t>(id.page >> 8));
  e.push_back(static_cast<std::uint8_t>(id.page));
  e.push_back(static_cast<std::uint8_t>(id.row));
  return e;
}

RowId EntryRow(EntryBytes e) {
  const std::uint8_t* p = e.data() + e.size() - 4;
  return RowId{(std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2], p[3]};
}

Status ReadIndexEntries(Pager& pager, std::uint32_t root, std::vector<std::vector<std::uint8_t>>* entries,
                        std::vector<std::uint32_t>* pages) {
  entries->clear();
  std::set<std::uint32_t> seen;
  // Depth-first, children in entry order, then the tail.
  struct Frame {
    std::uint32_t number;
    int depth;
  };
  std::vector<Frame> stack{{root, 0}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.depth > kMaxDepth) return Status::Corruption(PageWhere(root) + ": index tree too deep");
    if (!seen.insert(f.number).second) {
      return Status::Corruption(PageWhere(f.number) + ": reached twice in the index tree of page " + std::to_string(root));
    }
    if (pages) pages->push_back(f.number);
    IndexPage page;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, f.number, &page));
    if (page.leaf()) {
      for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const EntryBytes e = page.entries[i];
        if (!entries->empty() && Compare(entries->back(), e) >= 0) {
          return Status::Corruption(PageWhere(f.number) + ": index entries out of order");
        }
        entries->emplace_back(e.begin(), e.end());
      }
      continue;
    }
    if (page.tail != 0) stack.push_back({page.tail, f.depth + 1});
    for (std::size_t i = page.entries.size(); i-- > 0;) {
      std::uint32_t child = IndexPage::Child(page.entries[i]);
      if (child == page.tail) continue;
      stack.push_back({child, f.depth + 1});
    }
  }
  return Status::Ok();
}

Status InsertIndexEntry(Pager& pager, const TableDef& table, std::uint32_t root, std::vector<std::uint8_t> entry,
                        std::vector<std::uint32_t>* allocated) {
  (void)table;
  std::vector<Step> path;
  JET_RETURN_IF_ERROR(Descend(pager, root, entry, &path));
  IndexEntries& leaf = path.back().page.entries;
  std::size_t low = 0, high = leaf.size();  // the first entry not below `entry`
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (Compare(leaf[mid], entry) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < leaf.size() && Same(leaf[low], entry)) {
    return Status::Corruption(PageWhere(path.back().number) + ": the index already holds this row's entry");
  }
  leaf.Insert(low, entry);
  return Propagate(pager, &path, allocated);
}

Status RemoveIndexEntry(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& entry,
                        std::vector<std::uint32_t>* allocated) {
  std::vector<Step> path;
  JET_RETURN_IF_ERROR(Descend(pager, root, entry, &path));
  IndexEntries& leaf = path.back().page.entries;
  std::size_t at = 0;
  while (at < leaf.size() && !Same(leaf[at], entry)) ++at;
  if (at == leaf.size()) {
    return Status::Corruption(PageWhere(path.back().number) + ": the index has no entry for the row being removed");
  }
  leaf.Erase(at);
  return Propagate(pager, &path, allocated);
}

namespace {

class PagerPages final : public PageSource {
 public:
  PagerPages(Pager& pager, int jet_version) : pager_(pager), jet_version_(jet_version) {}
  int jet_version() const override { return jet_version_; }
  std::uint32_t page_size() const override { return pager_.page_size(); }
  std::uint32_t page_count() const override { return pager_.page_count(); }
  Status ReadPage(std::uint32_t number, PageBytes* page) override { return pager_.Read(number, page); }
  Status WritePage(std::uint32_t number, std::vector<std::uint8_t> data) override {
    return pager_.Write(number, std::move(data));
  }
  Status AllocatePage(std::uint32_t* number) override { return pager_.Allocate(number); }

 private:
  Pager& pager_;
  int jet_version_;
};

std::string IndexName(const TableDef& table, std::size_t real) {
  for (const Index& i : table.indexes) {
    if (i.real_index == real) return i.name;
  }
  std::string name = "#";
  return name += std::to_string(real);
}

class Maintainer final : public IndexMaintainer {
 public:
  explicit Maintainer(Database& db) : db_(db) {}

  Status CanMaintain(const TableDef& table) override {
    if (db_.info().jet_version != 4) return Status::NotSupported("index upkeep of Jet 3 (Access 97) files");
    if (db_.info().encoded) return Status::NotSupported("index upkeep of encoded databases");
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      for (const IndexColumn& c : table.real_indexes[r].columns) {
        if (c.column_position < 0 || static_cast<std::size_t>(c.column_position) >= table.columns.size()) {
          return Status::Corruption("table " + table.name + ": index " + IndexName(table, r) + " names a missing column");
        }
        const Column& col = table.columns[c.column_position];
        Status keyed = CanKeyColumn(col);
        if (keyed.ok()) continue;
        return Status::NotSupported("table " + table.name + " cannot be changed: its index " + IndexName(table, r) +
                                    " has keys this engine cannot produce exactly as Access does: " + keyed.message());
      }
    }
    return Status::Ok();
  }

  Status OnInsert(const TableDef& table, RowId id, const Row& row) override {
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      std::optional<Key> key;
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], row, &key));
      if (key) JET_RETURN_IF_ERROR(Insert(table, r, id, row, *key));
    }
    return Status::Ok();
  }

  Status OnDelete(const TableDef& table, RowId id, const Row& row) override {
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      std::optional<Key> key;
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], row, &key));
      if (key) JET_RETURN_IF_ERROR(Remove(table, r, id, *key));
    }
    return Status::Ok();
  }

  // An index whose key the change leaves as it was keeps its entry: a note
  // modified in its title and content changes nothing in its ID's index.
  Status OnUpdate(const TableDef& table, RowId id, const Row& before, const Row& after) override {
    for (std::size_t r = 0; r < table.real_indexes.size(); ++r) {
      std::optional<Key> old_key, new_key;
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], before, &old_key));
      JET_RETURN_IF_ERROR(KeyFor(table, table.real_indexes[r], after, &new_key));
      if (old_key == new_key) continue;
      if (old_key) JET_RETURN_IF_ERROR(Remove(table, r, id, *old_key));
      if (new_key) JET_RETURN_IF_ERROR(Insert(table, r, id, after, *new_key));
    }
    return Status::Ok();
  }

 private:
  using Key = std::vector<std::uint8_t>;

  // Adds the entry of `row`, whose key in index `r` is `key`.
  Status Insert(const TableDef& table, std::size_t r, RowId id, const Row& row, const Key& key) {
    const RealIndex& index = table.real_indexes[r];
    if ((index.flags & RealIndex::kFlagRequired) && KeyHasNull(table, index, row)) {
      return Status::InvalidArgument("index " + IndexName(table, r) + " of table " + table.name +
                                     " cannot contain a Null value");
    }
    // A unique index takes any number of rows whose key columns are all
    // NULL; a key with some NULLs collides like any other.
    if (index.unique() && !KeyAllNull(table, index, row)) JET_RETURN_IF_ERROR(RefuseDuplicate(table, r, key));
    std::vector<std::uint32_t> allocated;
    JET_RETURN_IF_ERROR(InsertIndexEntry(db_.pager(), table, index.first_page, LeafEntry(key, id), &allocated));
    return AfterChange(table, r, allocated, +1);
  }

  Status Remove(const TableDef& table, std::size_t r, RowId id, const Key& key) {
    const RealIndex& index = table.real_indexes[r];
    std::vector<std::uint32_t> allocated;
    JET_RETURN_IF_ERROR(RemoveIndexEntry(db_.pager(), index.first_page, LeafEntry(key, id), &allocated));
    return AfterChange(table, r, allocated, -1);
  }

  // After an entry was added (+1) or removed (-1): pages a split added go
  // into the index's map, and the index's entry count follows.
  Status AfterChange(const TableDef& table, std::size_t r, const std::vector<std::uint32_t>& allocated, int delta) {
    JET_RETURN_IF_ERROR(MapNewPages(table.real_indexes[r], allocated));
    return AdjustCount(table, r, delta);
  }

  // Pages a split added to the tree go into the index's page map.
  Status MapNewPages(const RealIndex& index, const std::vector<std::uint32_t>& allocated) {
    PagerPages pages(db_.pager(), 4);
    for (std::uint32_t page : allocated) JET_RETURN_IF_ERROR(UpdateUsageMap(pages, index.used_pages, page, true));
    return Status::Ok();
  }

  // No key: the row has no entry in this index (ignore-nulls index with
  // every key column NULL).
  Status KeyFor(const TableDef& table, const RealIndex& index, const Row& row, std::optional<Key>* key) {
    key->reset();
    if (index.ignore_nulls() && KeyAllNull(table, index, row)) return Status::Ok();
    Key bytes;
    JET_RETURN_IF_ERROR(EncodeIndexKey(table, index, row, &bytes));
    *key = std::move(bytes);
    return Status::Ok();
  }

  Status RefuseDuplicate(const TableDef& table, std::size_t r, const Key& key) {
    std::vector<RowId> rows;
    JET_RETURN_IF_ERROR(FindRowsWithKey(db_.pager(), table.real_indexes[r].first_page, key, &rows));
    if (!rows.empty()) {
      return Status::InvalidArgument("duplicate value in the unique index " + IndexName(table, r) + " of table " +
                                     table.name);
    }
    return Status::Ok();
  }

  // The real-index entry counts on the tdef page follow Access's: one per
  // row with an entry.
  Status AdjustCount(const TableDef& table, std::size_t r, int delta) {
    PageBytes page;
    JET_RETURN_IF_ERROR(db_.pager().Read(table.tdef_page, &page));
    std::vector<std::uint8_t> bytes = *page;
    const std::size_t at = 0x3F + 12 * r + 4;
    if (at + 4 > bytes.size()) return Status::Corruption("table " + table.name + ": tdef page too short");
    std::uint32_t n = Get32(&bytes[at]);
    n = delta < 0 ? (n == 0 ? 0 : n - 1) : n + 1;
    Put32(&bytes[at], n);
    return db_.pager().Write(table.tdef_page, std::move(bytes));
  }

  Database& db_;
};

}  // namespace

Status MarkPageInMap(Pager& pager, RowId map, std::uint32_t page, bool in_use) {
  PagerPages pages(pager, 4);
  return UpdateUsageMap(pages, map, page, in_use);
}

std::unique_ptr<IndexMaintainer> NewIndexMaintainer(Database& db) { return std::make_unique<Maintainer>(db); }

void InstallIndexMaintainer(Database& db) { db.SetIndexMaintainer(NewIndexMaintainer(db)); }

Status FindRowsWithKey(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& key,
                       std::vector<RowId>* rows) {
  rows->clear();
  std::vector<std::uint8_t> lowest = key;
  lowest.insert(lowest.end(), kPointerBytes, 0);
  std::vector<Step> path;
  JET_RETURN_IF_ERROR(Descend(pager, root, lowest, &path));
  IndexPage page = std::move(path.back().page);
  std::uint32_t number = path.back().number;
  // Leaves emptied by deletes stay in the chain; the chain cannot be longer
  // than the file.
  for (std::uint32_t hops = 0; hops <= pager.page_count(); ++hops) {
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
      const EntryBytes e = page.entries[i];
      if (Compare(e, lowest) < 0) continue;
      // Entries of longer keys that begin with `key` sort among its own
      // (text keys differ in length): past them only when the prefix differs.
      if (e.size() < key.size() || !std::equal(key.begin(), key.end(), e.begin())) return Status::Ok();
      if (e.size() == lowest.size()) rows->push_back(EntryRow(e));
    }
    if (page.next == 0) return Status::Ok();
    number = page.next;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, number, &page));
    if (!page.leaf()) return Status::Corruption(PageWhere(number) + ": leaf chain leads to a non-leaf page");
  }
  return Status::Corruption(PageWhere(number) + ": leaf chain loops");
}

}  // namespace jet
