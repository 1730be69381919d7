// The list's text store: every view it hands out keeps its bytes until
// Clear, whatever the size of the texts and however many blocks they fill.
#include "ui/text_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ui {
namespace {

// Texts of the sizes a list holds, and some larger than a whole block.
std::vector<std::string> Texts(int count, std::size_t large_every) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) {
    const std::size_t size = (large_every && i % large_every == large_every - 1) ? 5 * 1024 * 1024 + i : 1 + i % 3000;
    texts.push_back(std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i));
  }
  return texts;
}

void ExpectEveryViewHoldsItsText(TextBlocks& blocks, const std::vector<std::string>& texts, const char* fill) {
  std::vector<std::string_view> views;
  for (const std::string& text : texts) views.push_back(blocks.Copy(text));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(views[i].size(), texts[i].size()) << fill << ", text " << i;
    ASSERT_TRUE(views[i] == texts[i]) << fill << ", text " << i;
  }
}

TEST(TextBlocksTest, ViewsHoldTheirTextsAcrossBlocksAndRefills) {
  TextBlocks blocks;
  const std::pair<const char*, std::vector<std::string>> fills[] = {
      {"a list of several blocks", Texts(20000, 0)},
      {"texts larger than a block among them", Texts(3000, 700)},
      {"a smaller list after Clear", Texts(500, 0)},
      {"larger texts again, into kept blocks", Texts(5000, 900)},
  };
  for (const auto& [fill, texts] : fills) {
    blocks.Clear();
    ExpectEveryViewHoldsItsText(blocks, texts, fill);
  }
  EXPECT_TRUE(blocks.Copy("").empty());
}

}  // namespace
}  // namespace ui
