// Texts read ahead of a walk and converted on the worker: every row of a
// walk comes back as its own text, whatever the batch it fell in; rows the
// reader refuses, and fetches out of order, are left to the caller.
#include "jet/sql/texts_ahead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace jet {
namespace {

// The caller's encoding here: each unit's low byte, upper-cased, so that a
// text that skipped the conversion shows.
std::size_t Shout(const unsigned char* utf16le, std::size_t units, char* out) {
  for (std::size_t i = 0; i < units; ++i) {
    const char c = static_cast<char>(utf16le[2 * i]);
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return units;
}

std::string TextOfRow(std::size_t row) { return "row " + std::to_string(row) + std::string(row % 50, 'x'); }

std::string Shouted(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

// A column of texts, one a row; rows divisible by `refuse_every` cannot be
// read.
struct FakeColumn final : TextsAhead::Source {
  explicit FakeColumn(std::size_t refuse) : refuse_every(refuse) {}
  const std::size_t refuse_every;
  std::vector<std::size_t> reads;        // rows read, in order
  std::vector<std::size_t> pages_ahead;  // rows from which pages were read ahead

  void ReadPagesAhead(std::size_t row) override { pages_ahead.push_back(row); }
  bool ReadText(std::size_t row, CellArena* arena, PageBytes* page, Utf16Text* text) override {
    reads.push_back(row);
    if (refuse_every != 0 && row % refuse_every == 0) return false;
    const std::string ascii = TextOfRow(row);
    auto* units = static_cast<unsigned char*>(arena->Allocate(ascii.size() * 2, 2));
    for (std::size_t i = 0; i < ascii.size(); ++i) {
      units[2 * i] = static_cast<unsigned char>(ascii[i]);
      units[2 * i + 1] = 0;
    }
    if (row % 3 == 0) *page = std::make_shared<const std::vector<std::uint8_t>>(4, 0);  // held by the batch
    *text = Utf16Text{units, ascii.size()};
    return true;
  }
};

struct Walk {
  const char* name;
  std::size_t rows;
  std::vector<std::size_t> order;  // rows fetched, in turn
  std::size_t refuse_every;
  bool one_pass;  // order is one run of rows to the end
};

std::vector<std::size_t> Range(std::size_t first, std::size_t end) {
  std::vector<std::size_t> rows;
  for (std::size_t r = first; r < end; ++r) rows.push_back(r);
  return rows;
}

std::vector<std::size_t> Join(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TextsAheadTest, EveryRowOfAWalkComesBackAsItsOwnText) {
  constexpr std::size_t kBatch = TextsAhead::kBatchRows;
  const std::vector<Walk> walks = {
      {"one row", 1, {0}, 0, true},
      {"all of one batch", kBatch, Range(0, kBatch), 0, true},
      {"one row past a batch", kBatch + 1, Range(0, kBatch + 1), 0, true},
      {"many batches", 5 * kBatch + 17, Range(0, 5 * kBatch + 17), 0, true},
      {"from the middle", 3 * kBatch, Range(300, 3 * kBatch), 0, true},
      {"some rows unreadable", 3 * kBatch, Range(0, 3 * kBatch), 7, true},
      {"a row fetched twice", 3 * kBatch, Join(Range(0, 301), Range(300, 3 * kBatch)), 0, false},
      {"back to the start and again", 3 * kBatch, Join(Range(0, 600), Range(0, 3 * kBatch)), 0, false},
      {"backwards", 600, {599, 598, 597, 300, 299, 257, 256, 255, 1, 0}, 0, false},
      {"jumping ahead", 4 * kBatch, Join(Range(0, 10), Range(700, 4 * kBatch)), 0, false},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    FakeColumn column(walk.refuse_every);
    TextsAhead ahead(&Shout);
    std::string taken = "a text of the caller's own";
    for (std::size_t i = 0; i < walk.order.size(); ++i) {
      const std::size_t row = walk.order[i];
      Cell text;
      if (!ahead.Find(row, 2, walk.rows, column, &text)) {
        // Left to the caller: a row that cannot be read, or one that
        // continues no walk in order.
        const bool walking = i > 0 && walk.order[i - 1] + 1 == row;
        EXPECT_TRUE(!walking || (walk.refuse_every != 0 && row % walk.refuse_every == 0)) << "row " << row;
        continue;
      }
      ASSERT_EQ(text.kind, Cell::Kind::kEncodedText);
      ASSERT_EQ(std::string(text.encoded_view()), Shouted(TextOfRow(row))) << "row " << row;
      if (row % 3 == 0) {
        // Moved out instead of copied: the string handed in, with text of
        // its own, goes to a later batch, which must write it over.
        ASSERT_TRUE(ahead.Take(row, 2, &taken)) << "row " << row;
        ASSERT_EQ(taken, Shouted(TextOfRow(row))) << "row " << row;
        taken.assign(row % 200, '#');
        EXPECT_FALSE(ahead.Take(row, 2, &taken)) << "taken twice, row " << row;
        if (i + 1 < walk.order.size() && walk.order[i + 1] == row) {
          // Fetched again, it is left to the caller.
          EXPECT_FALSE(ahead.Find(row, 2, walk.rows, column, &text));
          ++i;
        }
      }
    }
    if (walk.one_pass) {
      // The first row is read by the caller; every later one once, in
      // order, each batch's pages asked for before its rows.
      const std::size_t first = walk.order.front() + 1;
      EXPECT_EQ(column.reads, Range(first, walk.rows));
      std::vector<std::size_t> batches;
      for (std::size_t row = first; row < walk.rows; row += kBatch) batches.push_back(row);
      EXPECT_EQ(column.pages_ahead, batches);
    }
  }
}

// Two memo columns fetched in turn, row by row: neither is a walk of its
// own, so nothing is read ahead (batches of one column would throw away
// those of the other at every row).
TEST(TextsAheadTest, ColumnsFetchedInTurnAreLeftToTheCaller) {
  FakeColumn column(0);
  TextsAhead ahead(&Shout);
  std::size_t served = 0;
  for (std::size_t row = 0; row < 600; ++row) {
    for (std::size_t col : {1, 3}) {
      Cell text;
      if (!ahead.Find(row, col, 600, column, &text)) continue;
      ++served;
    }
  }
  EXPECT_EQ(served, 0u);
  EXPECT_TRUE(column.reads.empty());
}

}  // namespace
}  // namespace jet
