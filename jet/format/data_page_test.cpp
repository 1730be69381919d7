// PageRoom: where a writer looks for a page with room, mixing figures it has
// seen with the one guess a free-space map gives for all its pages.
#include <gtest/gtest.h>

#include <optional>

#include "jet/format/data_page.h"

namespace jet {
namespace {

struct Ask {
  std::uint32_t needed;
  std::optional<std::uint32_t> page;
};

void ExpectAnswers(const PageRoom& room, std::initializer_list<Ask> asks) {
  for (const Ask& ask : asks) {
    EXPECT_EQ(room.FindAtLeast(ask.needed), ask.page) << "needing " << ask.needed;
  }
}

TEST(PageRoom, BestFitRunsOverSeenAndGuessedPages) {
  PageRoom room;
  room.Set(10, 500);
  room.Set(11, 3000);
  room.Guess({3, 5, 7}, 4000);
  EXPECT_EQ(room.size(), 5u);
  ExpectAnswers(room, {{400, 10}, {500, 10}, {501, 11}, {3001, 7}, {4000, 7}, {4001, std::nullopt}});
}

TEST(PageRoom, GuessedPagesLeaveWhenSeenOrForgotten) {
  PageRoom room;
  room.Guess({3, 5, 7}, 4000);
  room.Forget(7);
  ExpectAnswers(room, {{3500, 5}});
  room.Set(5, 100);  // looked at: it holds less than guessed
  ExpectAnswers(room, {{3500, 3}, {50, 5}});
  EXPECT_TRUE(room.Contains(5));
  EXPECT_FALSE(room.Contains(7));
  room.Forget(3);
  ExpectAnswers(room, {{3500, std::nullopt}, {100, 5}});
  EXPECT_EQ(room.size(), 1u);
}

TEST(PageRoom, AmongEqualRoomTheNewestPageWins) {
  PageRoom seen_newer;
  seen_newer.Set(20, 4000);
  seen_newer.Guess({3, 5}, 4000);
  ExpectAnswers(seen_newer, {{1000, 20}});

  PageRoom guessed_newer;
  guessed_newer.Set(20, 4000);
  guessed_newer.Guess({3, 30}, 4000);
  ExpectAnswers(guessed_newer, {{1000, 30}});
}

TEST(PageRoom, AGuessLeavesSeenFiguresAlone) {
  PageRoom room;
  room.Set(5, 100);
  room.Guess({5, 6}, 4000);
  EXPECT_EQ(room.size(), 2u);
  ExpectAnswers(room, {{50, 5}, {200, 6}});
  room.Guess({8}, 2000);  // replaces the first guess
  ExpectAnswers(room, {{200, 8}, {2001, std::nullopt}});
}

}  // namespace
}  // namespace jet
