// The keyboard effect tables: shapes, the entries given for them, and that every light they
// name is a place of the 61-key layout.
#include "devices/keyboard_effect_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace qv {
namespace {

// The keys of the 61-key keyboard, row by row.
const std::set<uint8_t> kBoardKeys = {
    0,  22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,  33,  34,  42,  43,  44,  45,  46, 47, 48,
    49, 50, 51, 52, 53, 54, 55, 63, 64, 65, 66, 67,  68,  69,  70,  71,  72,  73,  74, 75, 84,
    85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 105, 106, 107, 108, 109, 110, 111, 112};

// Counts how often each light appears across all columns of kEffectColumnMap, skipping kNoLight. A
// count above 1 marks a duplicate, and the map's size is the number of distinct places. It
// rebuilds the map on every call.
std::map<uint8_t, int> MapPlaces() {
  std::map<uint8_t, int> places;
  for (const auto& column : kEffectColumnMap) {
    for (uint8_t light : column) {
      if (light != kNoLight) ++places[light];
    }
  }
  return places;
}

// A std::map key counts as 0 or 1, so this is true whenever the light appears anywhere in the
// column map. Each call walks the whole map again through MapPlaces.
bool OnMap(uint8_t light) {
  return MapPlaces().count(light) == 1;
}

// Rows are indexed by mode and columns by speed level 0 to 4. Entry 0 is the longest interval, so
// level 4 steps most often: mode 1 goes from 5 down to 1. Mode 30's row ends in zeros.
TEST(KeyboardEffectTablesTest, StepIntervals) {
  EXPECT_EQ(kEffectStepIntervals[1], (std::array<uint8_t, 5>{5, 4, 3, 2, 1}));
  EXPECT_EQ(kEffectStepIntervals[29], (std::array<uint8_t, 5>{5, 4, 3, 2, 1}));
  EXPECT_EQ(kEffectStepIntervals[16], (std::array<uint8_t, 5>{4, 4, 4, 4, 4}));
  EXPECT_EQ(kEffectStepIntervals[18], (std::array<uint8_t, 5>{4, 4, 4, 4, 4}));
  EXPECT_EQ(kEffectStepIntervals[30], (std::array<uint8_t, 5>{1, 0, 0, 0, 0}));
  EXPECT_EQ(EffectStepInterval(6, 200), 1u) << "a damaged speed counts as the top level";
  EXPECT_EQ(EffectStepInterval(31, 0), 0u) << "past the table: no interval";
}

// Column 0 holds the extra lights 120 to 124. Column 1 runs Esc down the left edge, rows 1 to 5.
// Every column keeps row 0 empty, and columns past kLastKeyColumn are empty throughout. Each
// mapped light appears once, and all 61 board keys are among them.
TEST(KeyboardEffectTablesTest, ColumnMapHoldsTheLayoutOnce) {
  EXPECT_EQ(kEffectColumnMap[1], (std::array<uint8_t, 6>{kNoLight, 0, 42, 63, 84, 105}));
  EXPECT_EQ(kEffectColumnMap[0], (std::array<uint8_t, 6>{kNoLight, 120, 121, 122, 123, 124}));
  EXPECT_EQ(kEffectColumnMap[14][1], 34);
  for (size_t c = 0; c < kMapColumns; ++c) {
    EXPECT_EQ(kEffectColumnMap[c][0], kNoLight) << "row 0 is a wave source only";
    if (c > kLastKeyColumn) {
      for (uint8_t light : kEffectColumnMap[c]) EXPECT_EQ(light, kNoLight) << "column " << c;
    }
  }
  const auto places = MapPlaces();
  for (const auto& [light, count] : places) EXPECT_EQ(count, 1) << "light " << int{light};
  for (uint8_t key : kBoardKeys) EXPECT_TRUE(places.count(key)) << "key " << int{key};
  // column and row are out-parameters and are read only after a true return. Light 110 sits in
  // column 12, row 5.
  size_t column = 0;
  size_t row = 0;
  ASSERT_TRUE(FindInColumnMap(110, &column, &row));
  EXPECT_EQ(column, 12u);
  EXPECT_EQ(row, 5u);
  EXPECT_FALSE(FindInColumnMap(16, &column, &row));
  // Row 0 of every column holds kNoLight, yet the search does not report it as found.
  EXPECT_FALSE(FindInColumnMap(kNoLight, &column, &row));
}

// The head walks the top row right to left (34 down to 22), then Esc. It goes down the left column
// (42, 63, 84, 105), along the bottom row, and up the right side.
TEST(KeyboardEffectTablesTest, KeyOrder) {
  const std::vector<uint8_t> head = {34,  33,  32,  31,  30,  29, 28, 27,  26,  25,
                                     24,  23,  22,  0,   42,  63, 84, 105, 106, 107,
                                     108, 109, 111, 112, 110, 95, 75, 55,  54,  53};
  EXPECT_EQ(std::vector<uint8_t>(kKeyOrder.begin(), kKeyOrder.begin() + head.size()), head);
  std::set<uint8_t> seen;
  size_t end = 0;
  // The order ends at its first kNoLight. Everything before it must be on the map and appear only
  // once.
  while (kKeyOrder[end] != kNoLight) {
    EXPECT_TRUE(OnMap(kKeyOrder[end])) << int{kKeyOrder[end]};
    EXPECT_TRUE(seen.insert(kKeyOrder[end]).second) << "twice: " << int{kKeyOrder[end]};
    ++end;
  }
  // There are 63 distinct entries and all 61 board keys are among them, so exactly two entries are
  // places that are not board keys.
  EXPECT_EQ(end, 63u);
  EXPECT_EQ(kKeyOrder[end - 1], 65);
  for (size_t i = end; i < kKeyOrderSize; ++i) EXPECT_EQ(kKeyOrder[i], kNoLight);
  for (uint8_t key : kBoardKeys) EXPECT_TRUE(seen.count(key)) << "key " << int{key};
}

// Entries 0 through 47 rise strictly, and 47 and 48 both hold 255. The ends mirror each other,
// with 22, 24 at the start and 24, 22 at the end.
TEST(KeyboardEffectTablesTest, ShortCurvesRiseAndFall) {
  EXPECT_EQ(kShortBreathingCurve[0], 22);
  EXPECT_EQ(kShortBreathingCurve[1], 24);
  EXPECT_EQ(kShortBreathingCurve[2], 27);
  EXPECT_EQ(kShortBreathingCurve[47], 255);
  EXPECT_EQ(kShortBreathingCurve[48], 255);
  EXPECT_EQ(kShortBreathingCurve[49], 248);
  EXPECT_EQ(kShortBreathingCurve[94], 24);
  EXPECT_EQ(kShortBreathingCurve[95], 22);
  for (size_t i = 1; i < 48; ++i) {
    EXPECT_GT(kShortBreathingCurve[i], kShortBreathingCurve[i - 1]) << i;
    EXPECT_GT(kSecondBreathingCurve[i], kSecondBreathingCurve[i - 1]) << i;
  }
  EXPECT_EQ(kSecondBreathingCurve[0], 0);
  EXPECT_EQ(kSecondBreathingCurve[47], 255);
  EXPECT_EQ(kSecondBreathingCurve[95], 0);
}

// Each path entry is a mapped light, and no two neighbouring entries are equal. The moving point
// therefore changes place on every path step, starting at the extra light 120 and then Esc.
TEST(KeyboardEffectTablesTest, PathPicksRowsAndBandsStayOnTheLayout) {
  for (size_t i = 0; i < kPathSize; ++i) {
    EXPECT_TRUE(OnMap(kPathMap[i])) << "path " << i;
    if (i > 0) {
      EXPECT_NE(kPathMap[i], kPathMap[i - 1]) << "the point stands still at " << i;
    }
  }
  EXPECT_EQ(kPathMap[0], 120);
  EXPECT_EQ(kPathMap[1], 0);
  for (uint8_t light : kRandomPicks) EXPECT_TRUE(OnMap(light)) << int{light};

  // kRowMap must list every board key, with no light appearing twice across all rows.
  std::set<uint8_t> rows;
  for (const auto& row : kRowMap) {
    for (uint8_t light : row) {
      if (light == kNoLight) continue;
      EXPECT_TRUE(OnMap(light)) << int{light};
      EXPECT_TRUE(rows.insert(light).second) << "twice: " << int{light};
    }
  }
  for (uint8_t key : kBoardKeys) EXPECT_TRUE(rows.count(key)) << "key " << int{key};

  // Every place of the map lies in exactly one diagonal band.
  std::map<uint8_t, int> banded;
  for (const auto& band : kDiagonalMap) {
    for (uint8_t light : band) {
      if (light != kNoDiagonalLight) ++banded[light];
    }
  }
  // Matching the size of MapPlaces, with each light counted once, means the bands hold as many
  // distinct lights as the column map has places.
  EXPECT_EQ(banded.size(), MapPlaces().size());
  for (const auto& [light, count] : banded) EXPECT_EQ(count, 1) << int{light};
}

// Position p mirrors position kSweepPositions-1-p, so the second half replays the first half in
// reverse.
TEST(KeyboardEffectTablesTest, SweepGoesOutAndBack) {
  size_t lit = 0;
  for (size_t p = 0; p < kSweepPositions; ++p) {
    EXPECT_EQ(kSweepPattern[p], kSweepPattern[kSweepPositions - 1 - p]) << p;
    for (uint8_t light : kSweepPattern[p]) {
      if (light == kNoDiagonalLight) continue;
      EXPECT_TRUE(OnMap(light)) << int{light};
      ++lit;
    }
  }
  // Without this check, a pattern that lights nothing would pass every check above.
  EXPECT_GT(lit, 0u);
  // The line enters from beyond the left edge: the first positions light nothing.
  EXPECT_EQ(kSweepPattern[0][0], kNoDiagonalLight);
  EXPECT_EQ(kSweepPattern[3][0], 120) << "then the first band: the first extra key";
}

}  // namespace
}  // namespace qv
