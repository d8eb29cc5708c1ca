/*
 * Builds the keyboard effect engine's constant lookup tables from one hand-written column map:
 * speed intervals per built-in mode, row lists, a key order, diagonal bands, a serpentine path,
 * two breathing curves, weighted random picks and a sweep pattern. The diagonal, path, pick and
 * sweep builders all walk kColumns, so any change to that map reshapes every one of them. Each
 * builder's result is stored in a namespace-scope constant under its public name.
 * EffectStepInterval clamps lookups into the interval table, and FindInColumnMap searches the map
 * back from a light to its cell.
 */
#include "devices/keyboard_effect_tables.h"

#include <algorithm>

namespace qv {

namespace {

constexpr uint8_t N = kNoLight;

constexpr std::array<std::array<uint8_t, kSpeedLevelCount>, kBuiltInModeCount> MakeIntervals() {
  std::array<std::array<uint8_t, kSpeedLevelCount>, kBuiltInModeCount> t{};
  // By default a higher speed level gets a shorter interval: level 0 waits 5, level 4 waits 1.
  for (auto& row : t) row = {5, 4, 3, 2, 1};
  // The two corner and row waves keep one pace; the external colour follows the capture program
  // as fast as the loop runs.
  t[16] = {4, 4, 4, 4, 4};
  t[18] = {4, 4, 4, 4, 4};
  t[30] = {1, 0, 0, 0, 0};
  return t;
}

// clang-format off
constexpr EffectColumnMap kColumns = {{
    {N, 120, 121, 122, 123, 124},  // the extra keys
    {N, 0, 42, 63, 84, 105},       // Esc, Tab, Caps, left Shift, left Ctrl
    {N, 22, 43, 64, 102, 106},
    {N, 23, 44, 65, 85, 107},
    {N, 24, 45, 66, 86, N},
    {N, 25, 46, 67, 87, N},
    {N, 26, 47, 68, 88, N},
    {N, 27, 48, 69, 89, 108},      // Space under the middle column
    {N, 28, 49, 70, 90, N},
    {N, 29, 50, 71, 91, N},
    {N, 30, 51, 72, 92, N},
    {N, 31, 52, 73, 93, 109},
    {N, 32, 53, 74, 94, 110},
    {N, 33, 54, 62, N, 111},
    {N, 34, 55, 75, 95, 112},      // Backspace, \, Enter, right Shift, right Ctrl
    {N, N, N, N, N, N}, {N, N, N, N, N, N}, {N, N, N, N, N, N}, {N, N, N, N, N, N},
    {N, N, N, N, N, N}, {N, N, N, N, N, N}, {N, N, N, N, N, N}, {N, N, N, N, N, N},
}};

// Hand-ordered lead of kKeyOrder; MakeKeyOrder pads every slot after it with kNoLight, so it may
// hold at most kKeyOrderSize entries.
constexpr uint8_t kOrderHead[] = {
    34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 0,
    42, 63, 84, 105, 106, 107, 108, 109, 111, 112, 110, 95, 75,
    55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43,
    64, 102, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94,
    62, 74, 73, 72, 71, 70, 69, 68, 67, 66, 65,
};

// Each row lists up to kRowMapKeys lights, padded with N; RowMapMeters lights them from index 0,
// so the padding is skipped there, and the last row is all padding.
constexpr std::array<std::array<uint8_t, kRowMapKeys>, kRowMapRows> kRows = {{
    {0, 22, 23, 24, 25, 26, 27, N, N, N, N, N},
    {28, 29, 30, 31, 32, 33, 34, N, N, N, N, N},
    {42, 43, 44, 45, 46, 47, 48, N, N, N, N, N},
    {49, 50, 51, 52, 53, 54, 55, N, N, N, N, N},
    {63, 64, 65, 66, 67, 68, 69, N, N, N, N, N},
    {70, 71, 72, 73, 74, 62, 75, N, N, N, N, N},
    {84, 102, 85, 86, 87, 88, 89, N, N, N, N, N},
    {90, 91, 92, 93, 94, 95, N, N, N, N, N, N},
    {105, 106, 107, 108, N, N, N, N, N, N, N, N},
    {109, 110, 111, 112, N, N, N, N, N, N, N, N},
    {120, 121, 122, 123, 124, N, N, N, N, N, N, N},
    {N, N, N, N, N, N, N, N, N, N, N, N},
}};
// clang-format on

constexpr std::array<uint8_t, kKeyOrderSize> MakeKeyOrder() {
  std::array<uint8_t, kKeyOrderSize> order{};
  order.fill(kNoLight);
  for (size_t i = 0; i < std::size(kOrderHead); ++i) order[i] = kOrderHead[i];
  return order;
}

// Lights whose column plus row are equal share band column + row − 1, each taking the first free
// slot. For example, light 0 (column 1, row 1) goes to band 1, while 22 (column 2, row 1) and 42
// (column 1, row 2) both go to band 2. Row 0 holds no lights and is skipped.
constexpr std::array<std::array<uint8_t, kDiagonalLights>, kDiagonalBands> MakeDiagonals() {
  std::array<std::array<uint8_t, kDiagonalLights>, kDiagonalBands> bands{};
  for (auto& band : bands) band.fill(kNoDiagonalLight);
  for (size_t row = 1; row < kMapRows; ++row) {
    for (size_t column = 0; column <= kLastKeyColumn; ++column) {
      const uint8_t light = kColumns[column][row];
      if (light == kNoLight) continue;
      auto& band = bands[column + row - 1];
      *std::find(band.begin(), band.end(), kNoDiagonalLight) = light;
    }
  }
  return bands;
}

// Across the rows (left to right, then right to left), then up and down the columns from the
// right until the path is full.
constexpr std::array<uint8_t, kPathSize> MakePath() {
  std::array<uint8_t, kPathSize> path{};
  size_t n = 0;
  uint8_t last = kNoLight;
  // Skips empty cells and a light equal to the one just added, and stops once the path is full.
  // The light that ends the last row pass also opens the first column pass, and this check keeps
  // it from appearing twice.
  auto add = [&](uint8_t light) {
    if (light == kNoLight || light == last || n == kPathSize) return;
    path[n++] = last = light;
  };
  for (size_t row = 1; row < kMapRows; ++row) {
    for (size_t i = 0; i <= kLastKeyColumn; ++i) {
      // Odd rows run left to right, even rows right to left.
      add(kColumns[row % 2 == 1 ? i : kLastKeyColumn - i][row]);
    }
  }
  for (size_t i = 0; i <= kLastKeyColumn; ++i) {
    const size_t column = kLastKeyColumn - i;
    // Columns alternate direction: even passes start at the last row and go up to row 1, odd
    // passes go down.
    for (size_t j = 1; j < kMapRows; ++j) add(kColumns[column][i % 2 == 0 ? kMapRows - j : j]);
  }
  return path;
}

constexpr std::array<uint8_t, kShortCurveSize> MakeShortCurve() {
  struct Run {
    uint8_t step;
    uint8_t count;
  };
  // The rise writes 48 values, from 22 up to 255 (22 + 2·1 + 3·7 + 4·11 + 5·10 + 6·10 + 7·8). The
  // mirror then copies the first half, reversed, over the top half, so the curve falls the way it
  // rose.
  constexpr Run kRise[] = {{2, 1}, {3, 7}, {4, 11}, {5, 10}, {6, 10}, {7, 8}};
  std::array<uint8_t, kShortCurveSize> curve{};
  size_t i = 0;
  int value = 22;
  curve[i++] = static_cast<uint8_t>(value);
  for (const Run& run : kRise) {
    for (int k = 0; k < run.count; ++k) {
      value += run.step;
      curve[i++] = static_cast<uint8_t>(value);
    }
  }
  for (size_t j = 0; j < kShortCurveSize / 2; ++j) curve[kShortCurveSize - 1 - j] = curve[j];
  return curve;
}

constexpr std::array<uint8_t, kShortCurveSize> MakeSecondCurve() {
  std::array<uint8_t, kShortCurveSize> curve{};
  constexpr size_t kHalf = kShortCurveSize / 2;
  for (size_t j = 0; j < kHalf; ++j) {
    // A straight ramp from 0 at j = 0 to 255 at j = kHalf − 1, written from both ends at once so
    // the curve is symmetric.
    curve[j] = curve[kShortCurveSize - 1 - j] = static_cast<uint8_t>(j * 255 / (kHalf - 1));
  }
  return curve;
}

constexpr std::array<uint8_t, kRandomPickCount> MakeRandomPicks() {
  std::array<uint8_t, kRandomPickCount> picks{};
  size_t n = 0;
  for (size_t row = 1; row < kMapRows; ++row) {
    for (size_t column = 0; column <= kLastKeyColumn; ++column) {
      if (kColumns[column][row] != kNoLight) picks[n++] = kColumns[column][row];
    }
  }
  // The middle of the board twice as often.
  for (size_t row = 1; row <= 4 && n < kRandomPickCount; ++row) {
    for (size_t column = 3; column <= 11 && n < kRandomPickCount; ++column) {
      picks[n++] = kColumns[column][row];
    }
  }
  return picks;
}

constexpr std::array<std::array<uint8_t, kSweepLights>, kSweepPositions> MakeSweep() {
  constexpr auto kBands = MakeDiagonals();
  std::array<std::array<uint8_t, kSweepLights>, kSweepPositions> pattern{};
  constexpr size_t kHalf = kSweepPositions / 2;
  for (size_t p = 0; p < kSweepPositions; ++p) {
    pattern[p].fill(kNoDiagonalLight);
    // k climbs to the middle of the positions and then falls back, so the sweep goes out and
    // returns.
    const size_t k = p < kHalf ? p : kSweepPositions - 1 - p;
    size_t n = 0;
    // A line two bands wide, entering from beyond the left edge.
    for (size_t back = 3; back <= 4; ++back) {
      // Each position joins bands k − 3 and k − 4. The first three positions stay empty, and
      // position 5, for example, shows bands 2 and 1.
      if (k < back) continue;
      for (uint8_t light : kBands[k - back]) {
        if (light != kNoDiagonalLight && n < kSweepLights) pattern[p][n++] = light;
      }
    }
  }
  return pattern;
}

}  // namespace

const std::array<std::array<uint8_t, kSpeedLevelCount>, kBuiltInModeCount> kEffectStepIntervals =
    MakeIntervals();
const EffectColumnMap kEffectColumnMap = kColumns;
const std::array<uint8_t, kKeyOrderSize> kKeyOrder = MakeKeyOrder();
const std::array<std::array<uint8_t, kRowMapKeys>, kRowMapRows> kRowMap = kRows;
const std::array<std::array<uint8_t, kDiagonalLights>, kDiagonalBands> kDiagonalMap =
    MakeDiagonals();
const std::array<uint8_t, kPathSize> kPathMap = MakePath();
const std::array<uint8_t, kShortCurveSize> kShortBreathingCurve = MakeShortCurve();
const std::array<uint8_t, kShortCurveSize> kSecondBreathingCurve = MakeSecondCurve();
const std::array<uint8_t, kRandomPickCount> kRandomPicks = MakeRandomPicks();
const std::array<std::array<uint8_t, kSweepLights>, kSweepPositions> kSweepPattern = MakeSweep();

unsigned EffectStepInterval(unsigned mode, unsigned speedLevel) {
  // A mode past the table gets 0, while a speed past the last level is clamped to it: speed level
  // 9 reads level 4.
  if (mode >= kBuiltInModeCount) return 0;
  return kEffectStepIntervals[mode][std::min<size_t>(speedLevel, kSpeedLevelCount - 1)];
}

bool FindInColumnMap(size_t light, size_t* column, size_t* row) {
  // Column-major search that returns the first matching cell; on false the output pointers are
  // left untouched.
  if (light >= kNoLight) return false;
  for (size_t c = 0; c < kMapColumns; ++c) {
    for (size_t r = 0; r < kMapRows; ++r) {
      if (kEffectColumnMap[c][r] == light) {
        *column = c;
        *row = r;
        return true;
      }
    }
  }
  return false;
}

}  // namespace qv
