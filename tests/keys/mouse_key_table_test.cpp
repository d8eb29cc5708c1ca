/*
 * Checks that the mouse key table has exactly eleven entries whose kind, first and second triples
 * are pairwise distinct, with fixed function codes and name identifiers at chosen positions.
 */
#include "keys/mouse_key_table.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace qv {
namespace {

TEST(MouseKeyTableTest, ElevenDistinctKeysWithTheirFactoryFunctionsAndNames) {
  const auto& t = MouseKeyTable();
  ASSERT_EQ(t.size(), 11u);
  std::set<std::tuple<int, int, int>> seen;
  // Positions 1, 2, 5, 6 and 7 are covered only by this check: the set of triples shrinks below
  // eleven if any two entries share all three fields.
  for (const MouseKey& k : t) seen.emplace(k.function.kind, k.function.first, k.function.second);
  EXPECT_EQ(seen.size(), 11u) << "a key map position must name one logical key";

  EXPECT_EQ(t[0].function, (KeyFunction{0x10, 0x01, 0x00}));
  EXPECT_EQ(t[0].nameId, "mouse_key_left");
  EXPECT_EQ(t[3].function, (KeyFunction{0x10, 0x10, 0x00}));
  EXPECT_EQ(t[3].nameId, "mouse_key_forward");
  EXPECT_EQ(t[4].function, (KeyFunction{0x10, 0x08, 0x00}));
  EXPECT_EQ(t[8].function, (KeyFunction{0xA0, 0x1B, 0x00}));
  EXPECT_EQ(t[8].nameId, "keyboard_key_GM");
  EXPECT_EQ(t[9].function, (KeyFunction{0x16, 0x90, 0x01}));
  EXPECT_EQ(t[10].function, (KeyFunction{0x14, 0x78, 0x02}));
  EXPECT_EQ(t[10].nameId, "mouse_key_fire_key");
}

}  // namespace
}  // namespace qv
