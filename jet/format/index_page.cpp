#include "jet/format/index_page.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "jet/format/bytes.h"
#include "jet/format/index_key.h"
#include "jet/format/table_def.h"
#include "jet/format/usage_map.h"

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

// Where a descent went from an intermediate page: an entry's index, or its
// tail child.
constexpr int kTailChild = -1;

// One step of a descent: the page and which of its children leads down.
struct Step {
  std::uint32_t number;
  IndexPage page;
  int child = kTailChild;
};

std::uint32_t ChildAt(const IndexPage& page, int slot) {
  return slot == kTailChild ? page.tail : IndexPage::Child(page.entries[slot]);
}

// Whether `slot` is the page's last child: the tail, or the last entry of a
// page without one.  The page's subtree ends where that child's does.
bool IsLastChild(const IndexPage& page, int slot) {
  return slot == kTailChild || (page.tail == 0 && slot + 1 == static_cast<int>(page.entries.size()));
}

bool HasChildren(const IndexPage& page) { return page.tail != 0 || !page.entries.empty(); }

// Walks from `root` to the leaf where `target` belongs: at each intermediate
// page, the first child whose entry is not below it, else the tail (a page
// without a tail sends it to its last entry's child).
Status Descend(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& target, std::vector<Step>* path) {
  path->clear();
  std::uint32_t number = root;
  for (int depth = 0;; ++depth) {
    const bool seen = std::any_of(path->begin(), path->end(), [&](const Step& s) { return s.number == number; });
    if (depth > kMaxDepth || seen) {
      return Status::Corruption(PageWhere(root) + ": the index tree loops or is too deep");
    }
    Step step{number, {}, kTailChild};
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, number, &step.page));
    if (step.page.leaf()) {
      path->push_back(std::move(step));
      return Status::Ok();
    }
    if (!HasChildren(step.page)) return Status::Corruption(PageWhere(number) + ": intermediate page without children");
    const auto& entries = step.page.entries;
    int chosen = 0;
    while (chosen < static_cast<int>(entries.size()) && Compare(SortPart(step.page, entries[chosen]), target) < 0) {
      ++chosen;
    }
    if (chosen == static_cast<int>(entries.size())) {
      chosen = step.page.tail != 0 ? kTailChild : chosen - 1;
    }
    step.child = chosen;
    number = ChildAt(step.page, chosen);
    path->push_back(std::move(step));
  }
}

// The last leaf entry below `number`, down the last children.
Status SubtreeEnd(Pager& pager, std::uint32_t number, std::vector<std::uint8_t>* end) {
  for (int depth = 0; depth <= kMaxDepth; ++depth) {
    IndexPage p;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, number, &p));
    if (p.leaf()) {
      if (p.entries.empty()) return Status::Corruption(PageWhere(number) + ": empty leaf at the end of a subtree");
      end->assign(p.entries.back().begin(), p.entries.back().end());
      return Status::Ok();
    }
    if (!HasChildren(p)) return Status::Corruption(PageWhere(number) + ": intermediate page without children");
    number = p.tail != 0 ? p.tail : IndexPage::Child(p.entries.back());
  }
  return Status::Corruption(PageWhere(number) + ": index tree too deep");
}

// Gives an intermediate page the form Access gives it: of two or more
// children the last is the tail, with no entry; a lone child is an entry.
// The page's subtree is unchanged, so is its end.
Status ToAccessForm(Pager& pager, Step* step) {
  IndexPage& page = step->page;
  if (page.leaf()) return Status::Ok();
  if (page.tail == 0 && page.entries.size() >= 2) {
    const int last = static_cast<int>(page.entries.size()) - 1;
    page.tail = IndexPage::Child(page.entries.back());
    page.entries.Erase(last);
    if (step->child == last) step->child = kTailChild;
  } else if (page.tail != 0 && page.entries.empty()) {
    std::vector<std::uint8_t> end;
    JET_RETURN_IF_ERROR(SubtreeEnd(pager, page.tail, &end));
    page.entries.PushBack(NodeEntry(end, page.tail));
    page.tail = 0;
    if (step->child == kTailChild) step->child = 0;
  }
  return Status::Ok();
}

Status WriteStep(Pager& pager, Step* step) {
  JET_RETURN_IF_ERROR(ToAccessForm(pager, step));
  return WriteIndexPage(pager, step->number, step->page);
}

Status NewIndexPage(Pager& pager, IndexPageChanges* changes, std::uint32_t* number) {
  JET_RETURN_IF_ERROR(pager.Allocate(number));
  changes->allocated.push_back(*number);
  return Status::Ok();
}

// A page split off to the left of another: its number and where its
// subtree ends.
struct LeftPage {
  std::uint32_t number = 0;
  std::vector<std::uint8_t> end;
};

// Moves about the first half (by bytes) of an overfull page's entries to
// `left`; *end gets where they end.  An intermediate `left` gets its last
// child as its tail.
void Halve(IndexPage* page, IndexPage* left, std::vector<std::uint8_t>* end) {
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
  const EntryBytes last = SortPart(*left, left->entries.back());
  end->assign(last.begin(), last.end());
}

// Splits an overfull page that is not the root: its first entries go to a
// new page linked in before it on its level.
Status SplitOff(Pager& pager, Step* step, IndexPageChanges* changes, LeftPage* left_page) {
  IndexPage left;
  Halve(&step->page, &left, &left_page->end);
  JET_RETURN_IF_ERROR(NewIndexPage(pager, changes, &left_page->number));
  left.prev = step->page.prev;
  left.next = step->number;
  if (step->page.prev != 0) {
    IndexPage before;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, step->page.prev, &before));
    before.next = left_page->number;
    JET_RETURN_IF_ERROR(WriteIndexPage(pager, step->page.prev, before));
  }
  step->page.prev = left_page->number;
  Step left_step{left_page->number, std::move(left), kTailChild};
  return WriteStep(pager, &left_step);
}

// The root keeps its page number (the table definition points at it): its
// entries move to two new pages below it, and it becomes an intermediate
// page with one entry and a tail, as Access's two-child pages are.
Status SplitRoot(Pager& pager, Step* root, IndexPageChanges* changes) {
  Step right{0, root->page, kTailChild};
  IndexPage left;
  std::vector<std::uint8_t> left_end;
  Halve(&right.page, &left, &left_end);
  std::uint32_t left_number;
  JET_RETURN_IF_ERROR(NewIndexPage(pager, changes, &left_number));
  JET_RETURN_IF_ERROR(NewIndexPage(pager, changes, &right.number));
  left.prev = 0;
  left.next = right.number;
  right.page.prev = left_number;
  right.page.next = 0;
  Step left_step{left_number, std::move(left), kTailChild};
  JET_RETURN_IF_ERROR(WriteStep(pager, &left_step));
  JET_RETURN_IF_ERROR(WriteStep(pager, &right));
  IndexPage top;
  top.type = kIndexNodePage;
  top.tdef_page = root->page.tdef_page;
  top.entries.PushBack(NodeEntry(left_end, left_number));
  top.tail = right.number;
  root->page = std::move(top);
  return WriteIndexPage(pager, root->number, root->page);
}

// Writes path[level] and the pages above it after that page changed:
// splits what overflows and keeps each parent's entry for a child equal to
// the child's last leaf entry.  `new_end`: where the changed page's subtree
// now ends, when that moved.  Stops at the first level left as it was.
Status WriteUp(Pager& pager, std::vector<Step>* path, int level, std::optional<std::vector<std::uint8_t>> new_end,
               IndexPageChanges* changes) {
  const std::uint32_t page_size = pager.page_size();
  for (bool dirty = true;; --level) {
    Step& step = (*path)[level];
    std::optional<LeftPage> split;
    if (dirty) {
      if (!Fits(step.page, page_size)) {
        if (level == 0) return SplitRoot(pager, &step, changes);
        split.emplace();
        JET_RETURN_IF_ERROR(SplitOff(pager, &step, changes, &*split));
      }
      JET_RETURN_IF_ERROR(WriteStep(pager, &step));
    }
    if (level == 0) return Status::Ok();

    Step& parent = (*path)[level - 1];
    const bool last = IsLastChild(parent.page, parent.child);
    dirty = false;
    if (new_end && parent.child != kTailChild) {
      parent.page.entries.Replace(parent.child, NodeEntry(*new_end, step.number));
      dirty = true;
    }
    if (!last) new_end.reset();
    if (split) {
      const int at = parent.child == kTailChild ? static_cast<int>(parent.page.entries.size()) : parent.child;
      parent.page.entries.Insert(at, NodeEntry(split->end, split->number));
      if (parent.child != kTailChild) ++parent.child;
      dirty = true;
    }
    if (!dirty && !new_end) return Status::Ok();
  }
}

// Takes a page out of its level's prev/next chain.
Status Unlink(Pager& pager, const IndexPage& page) {
  if (page.prev != 0) {
    IndexPage before;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, page.prev, &before));
    before.next = page.next;
    JET_RETURN_IF_ERROR(WriteIndexPage(pager, page.prev, before));
  }
  if (page.next != 0) {
    IndexPage after;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager, page.next, &after));
    after.prev = page.prev;
    JET_RETURN_IF_ERROR(WriteIndexPage(pager, page.next, after));
  }
  return Status::Ok();
}

void DropChild(IndexPage* page, int slot) {
  if (slot == kTailChild) {
    page->tail = 0;
  } else {
    page->entries.Erase(static_cast<std::size_t>(slot));
  }
}

// path[level] (not the root) has no entries left: it leaves the tree, and so
// does every parent it leaves without children.  A root left without
// children becomes an empty leaf, as a new index's root is.
Status RemoveEmptyPage(Pager& pager, std::vector<Step>* path, int level, IndexPageChanges* changes) {
  for (; level > 0; --level) {
    const Step& step = (*path)[level];
    JET_RETURN_IF_ERROR(Unlink(pager, step.page));
    changes->freed.push_back(step.number);
    Step& parent = (*path)[level - 1];
    const bool last = IsLastChild(parent.page, parent.child);
    DropChild(&parent.page, parent.child);
    if (HasChildren(parent.page)) {
      // Without its last child the parent ends where its new last entry does.
      std::optional<std::vector<std::uint8_t>> new_end;
      if (last) {
        const EntryBytes end = SortPart(parent.page, parent.page.entries.back());
        new_end.emplace(end.begin(), end.end());
      }
      return WriteUp(pager, path, level - 1, std::move(new_end), changes);
    }
  }
  Step& root = (*path)[0];
  IndexPage empty;
  empty.type = kIndexLeafPage;
  empty.tdef_page = root.page.tdef_page;
  root.page = std::move(empty);
  return WriteIndexPage(pager, root.number, root.page);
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

namespace {

// Walks an index tree for VerifyIndexTree: the pages of each level in key
// order, and what each page's parent says of it.
class TreeVerifier {
 public:
  TreeVerifier(Pager& pager, std::uint32_t root, std::vector<std::string>* problems)
      : pager_(pager), root_(root), problems_(problems) {}

  Status Run() {
    std::vector<std::uint8_t> end;
    JET_RETURN_IF_ERROR(Walk(root_, 0, &end));
    for (const auto& level : levels_) CheckChain(level);
    return Status::Ok();
  }

 private:
  struct Seen {
    std::uint32_t number;
    std::uint32_t prev, next;
    bool leaf;
  };

  void Problem(std::uint32_t page, const std::string& what) { problems_->push_back(PageWhere(page) + ": " + what); }

  // Visits the subtree at `number`; *end gets its last leaf entry (empty
  // when it has none).
  Status Walk(std::uint32_t number, std::size_t depth, std::vector<std::uint8_t>* end) {
    if (depth > kMaxDepth || !visited_.insert(number).second) {
      return Status::Corruption(PageWhere(root_) + ": the index tree loops or is too deep");
    }
    IndexPage page;
    JET_RETURN_IF_ERROR(ReadIndexPage(pager_, number, &page));
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    levels_[depth].push_back(Seen{number, page.prev, page.next, page.leaf()});
    end->clear();
    if (page.leaf()) {
      if (page.entries.empty() && number != root_) Problem(number, "an empty leaf is still in the tree");
      if (!page.entries.empty()) end->assign(page.entries.back().begin(), page.entries.back().end());
      return Status::Ok();
    }
    CheckTail(number, page);
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
      const std::uint32_t child = IndexPage::Child(page.entries[i]);
      if (child == page.tail) continue;  // reported by CheckTail
      JET_RETURN_IF_ERROR(Walk(child, depth + 1, end));
      const EntryBytes entry = SortPart(page, page.entries[i]);
      if (!Same(entry, *end)) {
        Problem(number, "entry " + std::to_string(i) + " is not the last entry below its child, page " +
                            std::to_string(child));
      }
    }
    if (page.tail != 0) JET_RETURN_IF_ERROR(Walk(page.tail, depth + 1, end));
    return Status::Ok();
  }

  // Of two or more children the last is the tail, which has no entry.
  void CheckTail(std::uint32_t number, const IndexPage& page) {
    const std::size_t children = page.entries.size() + (page.tail != 0 ? 1 : 0);
    if (children == 0) Problem(number, "an intermediate page without children");
    if (children >= 2 && page.tail == 0) {
      Problem(number, "no tail pointer: the last of its " + std::to_string(children) + " children belongs there");
    }
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
      if (page.tail != 0 && IndexPage::Child(page.entries[i]) == page.tail) {
        Problem(number, "its tail page " + std::to_string(page.tail) + " has an entry too");
      }
    }
  }

  // A level's pages, in key order, are chained by prev/next and are all
  // leaves or all intermediate.
  void CheckChain(const std::vector<Seen>& level) {
    for (std::size_t i = 0; i < level.size(); ++i) {
      const std::uint32_t prev = i == 0 ? 0 : level[i - 1].number;
      const std::uint32_t next = i + 1 == level.size() ? 0 : level[i + 1].number;
      if (level[i].prev != prev || level[i].next != next) {
        Problem(level[i].number, "its level's chain says previous " + std::to_string(level[i].prev) + ", next " +
                                     std::to_string(level[i].next) + "; the tree says " + std::to_string(prev) +
                                     ", " + std::to_string(next));
      }
      if (level[i].leaf != level[0].leaf) Problem(level[i].number, "leaves and intermediate pages on one level");
    }
  }

  Pager& pager_;
  std::uint32_t root_;
  std::vector<std::string>* problems_;
  std::set<std::uint32_t> visited_;
  std::vector<std::vector<Seen>> levels_;
};

}  // namespace

Status VerifyIndexTree(Pager& pager, std::uint32_t root, std::vector<std::string>* problems) {
  return TreeVerifier(pager, root, problems).Run();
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
  std::optional<std::vector<std::uint8_t>> new_end;
  if (low + 1 == leaf.size()) new_end = std::move(entry);
  IndexPageChanges changes;
  Status s = WriteUp(pager, &path, static_cast<int>(path.size()) - 1, std::move(new_end), &changes);
  allocated->insert(allocated->end(), changes.allocated.begin(), changes.allocated.end());
  return s;
}

Status RemoveIndexEntry(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& entry,
                        IndexPageChanges* changes) {
  std::vector<Step> path;
  JET_RETURN_IF_ERROR(Descend(pager, root, entry, &path));
  IndexEntries& leaf = path.back().page.entries;
  std::size_t at = 0;
  while (at < leaf.size() && !Same(leaf[at], entry)) ++at;
  if (at == leaf.size()) {
    return Status::Corruption(PageWhere(path.back().number) + ": the index has no entry for the row being removed");
  }
  leaf.Erase(at);
  const int level = static_cast<int>(path.size()) - 1;
  if (leaf.empty() && level > 0) return RemoveEmptyPage(pager, &path, level, changes);
  std::optional<std::vector<std::uint8_t>> new_end;
  if (at == leaf.size() && !leaf.empty()) new_end.emplace(leaf.back().begin(), leaf.back().end());
  return WriteUp(pager, &path, level, std::move(new_end), changes);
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

}  // namespace

Status MarkPageInMap(Pager& pager, RowId map, std::uint32_t page, bool in_use) {
  PagerPages pages(pager, 4);
  return UpdateUsageMap(pages, map, page, in_use);
}

Status ApplyIndexPageChanges(Pager& pager, RowId map, const IndexPageChanges& changes) {
  PagerPages pages(pager, 4);
  for (std::uint32_t page : changes.allocated) JET_RETURN_IF_ERROR(UpdateUsageMap(pages, map, page, true));
  for (std::uint32_t page : changes.freed) {
    JET_RETURN_IF_ERROR(UpdateUsageMap(pages, map, page, false));
    JET_RETURN_IF_ERROR(MarkPageFree(pages, page));
  }
  return Status::Ok();
}


Status FindRowsWithKey(Pager& pager, std::uint32_t root, const std::vector<std::uint8_t>& key,
                       std::vector<RowId>* rows) {
  rows->clear();
  std::vector<std::uint8_t> lowest = key;
  lowest.insert(lowest.end(), kPointerBytes, 0);
  std::vector<Step> path;
  JET_RETURN_IF_ERROR(Descend(pager, root, lowest, &path));
  IndexPage page = std::move(path.back().page);
  std::uint32_t number = path.back().number;
  // Older files may hold empty leaves in the chain; the chain cannot be
  // longer than the file.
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
