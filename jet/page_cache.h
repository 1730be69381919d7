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
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace jet {

using PageBuffer = std::shared_ptr<std::vector<std::uint8_t>>;
using PageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class PageCache {
 public:
  // At most `capacity` pages (0: no limit).
  explicit PageCache(std::size_t capacity) : capacity_(capacity) {}
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  std::size_t size() const { return index_.size(); }
  std::size_t capacity() const { return capacity_; }
  bool Contains(std::uint32_t number) const { return index_.count(number) != 0; }

  // The page, now the most recently used; null when not cached.
  const PageBytes* Find(std::uint32_t number) {
    auto hit = index_.find(number);
    if (hit == index_.end()) return nullptr;
    pages_.splice(pages_.begin(), pages_, hit->second);
    return &hit->second->second;
  }

  // Keeps `bytes` as the page, the most recently used; the least recently
  // used pages leave when the cache is over its capacity.
  void Put(std::uint32_t number, PageBytes bytes) {
    auto hit = index_.find(number);
    if (hit != index_.end()) {
      Release(std::move(hit->second->second));
      hit->second->second = std::move(bytes);
      pages_.splice(pages_.begin(), pages_, hit->second);
      return;
    }
    pages_.emplace_front(number, std::move(bytes));
    index_.emplace(number, pages_.begin());
    while (capacity_ != 0 && index_.size() > capacity_) {
      index_.erase(pages_.back().first);
      Release(std::move(pages_.back().second));
      pages_.pop_back();
    }
  }

  void Clear() {
    for (auto& page : pages_) Release(std::move(page.second));
    pages_.clear();
    index_.clear();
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
  std::size_t SpareLimit() const { return capacity_ > 64 ? capacity_ : 64; }

  // Only a buffer no reader holds may be written again.
  void Release(PageBytes page) {
    if (page && page.use_count() == 1) Recycle(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(page)));
  }

  std::size_t capacity_;
  std::list<std::pair<std::uint32_t, PageBytes>> pages_;  // most recently used first
  std::unordered_map<std::uint32_t, std::list<std::pair<std::uint32_t, PageBytes>>::iterator> index_;
  std::vector<PageBuffer> spare_;
};

}  // namespace jet
