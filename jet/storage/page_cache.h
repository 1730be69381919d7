// The pages a Pager keeps in memory, by number.
//
// When full, the page used longest ago goes first.  A scan passes through
// thousands of pages once; the pages every statement needs (the table
// definition, the top of each index, the page maps) are used again and
// again, so they stay while the scan's pages leave.
//
// Buffers of pages that left the cache and that no reader still holds are
// kept for reuse, so that reading a page needs no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace jet {

using PageBuffer = std::shared_ptr<std::vector<std::uint8_t>>;
using PageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class PageCache {
 public:
  // At most `capacity` pages (0: no limit).
  explicit PageCache(std::size_t capacity) : capacity_(capacity) { ResizeTable(capacity == 0 ? 64 : capacity); }
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool Contains(std::uint32_t number) const { return buckets_[Probe(number)].slot != kNone; }

  // The page, now the most recently used; null when not cached.
  const PageBytes* Find(std::uint32_t number) {
    const std::uint32_t slot = buckets_[Probe(number)].slot;
    if (slot == kNone) return nullptr;
    MakeNewest(slot);
    return &slots_[slot].bytes;
  }

  // Keeps `bytes` as the page, the most recently used; the least recently
  // used page leaves when the cache is over its capacity.
  void Put(std::uint32_t number, PageBytes bytes) {
    const std::size_t bucket = Probe(number);
    std::uint32_t slot = buckets_[bucket].slot;
    if (slot != kNone) {
      Release(std::move(slots_[slot].bytes));
      slots_[slot].bytes = std::move(bytes);
      MakeNewest(slot);
      return;
    }
    if (capacity_ != 0 && size_ == capacity_) {
      slot = oldest_;
      Unlink(slot);
      EraseFromTable(Probe(slots_[slot].number));
      Release(std::move(slots_[slot].bytes));
      --size_;
    } else if (capacity_ == 0 && (size_ + 1) * 2 > buckets_.size()) {
      ResizeTable(buckets_.size());
      slot = NewSlot();
    } else {
      slot = NewSlot();
    }
    slots_[slot].number = number;
    slots_[slot].bytes = std::move(bytes);
    buckets_[Probe(number)] = Bucket{number, slot};
    LinkNewest(slot);
    ++size_;
  }

  void Clear() {
    for (Slot& slot : slots_) Release(std::move(slot.bytes));
    slots_.clear();
    for (Bucket& bucket : buckets_) bucket.slot = kNone;
    newest_ = oldest_ = kNone;
    size_ = 0;
  }

  // A buffer of `size` bytes for a page about to be read.
  PageBuffer NewBuffer(std::size_t size) {
    if (spare_.empty()) return std::make_shared<std::vector<std::uint8_t>>(size);
    PageBuffer buffer = std::move(spare_.back());
    spare_.pop_back();
    buffer->resize(size);
    return buffer;
  }
  void Recycle(PageBuffer buffer) {
    if (buffer && spare_.size() < SpareLimit()) spare_.push_back(std::move(buffer));
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  // A cached page, on the list of pages in order of use.
  struct Slot {
    std::uint32_t number = 0;
    std::uint32_t newer = kNone, older = kNone;
    PageBytes bytes;
  };
  // The table from page numbers to slots: open addressing, probing the
  // buckets after a page's own; kept at most half full.
  struct Bucket {
    std::uint32_t number = 0;
    std::uint32_t slot = kNone;  // kNone: empty
  };

  std::size_t Home(std::uint32_t number) const { return (number * 0x9E3779B1u) & mask_; }

  // The bucket holding `number`, or the empty one where it would go.
  std::size_t Probe(std::uint32_t number) const {
    std::size_t i = Home(number);
    while (buckets_[i].slot != kNone && buckets_[i].number != number) i = (i + 1) & mask_;
    return i;
  }

  // Empties bucket `i` and moves back the entries after it that probed past
  // it, so that every entry stays reachable from its home bucket.
  void EraseFromTable(std::size_t i) {
    for (std::size_t j = (i + 1) & mask_; buckets_[j].slot != kNone; j = (j + 1) & mask_) {
      const std::size_t home = Home(buckets_[j].number);
      const bool home_between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (home_between) continue;
      buckets_[i] = buckets_[j];
      i = j;
    }
    buckets_[i].slot = kNone;
  }

  // A table of at least twice `pages` buckets, holding the cached pages.
  void ResizeTable(std::size_t pages) {
    std::size_t count = 16;
    while (count < pages * 2) count *= 2;
    buckets_.assign(count, Bucket{});
    mask_ = count - 1;
    for (std::uint32_t slot = newest_; slot != kNone; slot = slots_[slot].older) {
      buckets_[Probe(slots_[slot].number)] = Bucket{slots_[slot].number, slot};
    }
  }

  std::uint32_t NewSlot() {
    slots_.emplace_back();
    return static_cast<std::uint32_t>(slots_.size() - 1);
  }

  void Unlink(std::uint32_t slot) {
    Slot& s = slots_[slot];
    (s.newer == kNone ? newest_ : slots_[s.newer].older) = s.older;
    (s.older == kNone ? oldest_ : slots_[s.older].newer) = s.newer;
    s.newer = s.older = kNone;
  }

  void LinkNewest(std::uint32_t slot) {
    slots_[slot].older = newest_;
    (newest_ == kNone ? oldest_ : slots_[newest_].newer) = slot;
    newest_ = slot;
  }

  void MakeNewest(std::uint32_t slot) {
    if (slot == newest_) return;
    Unlink(slot);
    LinkNewest(slot);
  }

  std::size_t SpareLimit() const { return capacity_ > 64 ? capacity_ : 64; }

  // Only a buffer no reader holds may be written again.
  void Release(PageBytes page) {
    if (page && page.use_count() == 1) Recycle(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(page)));
  }

  std::size_t capacity_;
  std::size_t size_ = 0;
  std::vector<Slot> slots_;  // a page leaves only to make room, so none is ever free
  std::vector<Bucket> buckets_;
  std::size_t mask_ = 0;
  std::uint32_t newest_ = kNone, oldest_ = kNone;
  std::vector<PageBuffer> spare_;
};

}  // namespace jet
