// Cell texts of a list, copied into large blocks that never move, so that a
// cell is a view into one.  A list of 100,000 notes holds 400,000 texts: one
// allocation each cost more than filling the list (and, under Wine, most of
// the start-up).  Clear keeps the blocks for the next fill; a text replaced
// or a row deleted leaves its bytes in place until then.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

class TextBlocks {
 public:
  // A copy of `text` that stays where it is until Clear.
  std::string_view Copy(std::string_view text) {
    if (text.empty()) return {};
    if (blocks_.empty() || blocks_[current_].size - used_ < text.size()) NextBlock(text.size());
    char* at = blocks_[current_].data.get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  void Clear() {
    current_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlockSize = 4 * 1024 * 1024;
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };

  static Block NewBlock(std::size_t size) { return {std::make_unique_for_overwrite<char[]>(size), size}; }

  // The next kept block when it is large enough, else a new one there.
  void NextBlock(std::size_t at_least) {
    const std::size_t next = blocks_.empty() ? 0 : current_ + 1;
    if (next >= blocks_.size() || blocks_[next].size < at_least) {
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(next), NewBlock(std::max(kBlockSize, at_least)));
    }
    current_ = next;
    used_ = 0;
  }

  std::vector<Block> blocks_;
  std::size_t current_ = 0, used_ = 0;
};

}  // namespace ui
