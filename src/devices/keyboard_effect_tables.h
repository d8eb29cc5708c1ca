// The constant tables that give the keyboard's host-side lighting effects their timing and their
// geometry on the 61-key layout: step intervals by light mode and speed, the column map, the key
// order, the row, diagonal and path maps, the sweep pattern of the sweeping line, the random
// picks of the twinkle, and two short breathing curves.
//
// Light indexes are logical key numbers (0..169); kNoLight marks an empty place in the tables of
// light indexes, kNoDiagonalLight in the diagonal map and the sweep pattern.
//
// Pure constant data; callable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr size_t kEffectLightCount = 170;
inline constexpr uint8_t kNoLight = 170;
inline constexpr uint8_t kNoDiagonalLight = 255;

// Light modes the table of step intervals covers (0..30); speed levels 0..4.
inline constexpr size_t kBuiltInModeCount = 31;
inline constexpr size_t kSpeedLevelCount = 5;
// Effect thread ticks between two steps of a light mode at a speed level.
extern const std::array<std::array<uint8_t, kSpeedLevelCount>, kBuiltInModeCount>
    kEffectStepIntervals;
// The interval for any mode and speed: modes past the table have none (0), speeds above 4 count
// as 4.
unsigned EffectStepInterval(unsigned mode, unsigned speedLevel);

// The physical layout: 23 columns of 6 rows. Column 0 holds the five extra keys (rows 1..5),
// columns 1..14 the key columns from the left; row 0 and columns 15..22 are empty.
inline constexpr size_t kMapColumns = 23;
inline constexpr size_t kMapRows = 6;
using EffectColumnMap = std::array<std::array<uint8_t, kMapRows>, kMapColumns>;
extern const EffectColumnMap kEffectColumnMap;
inline constexpr size_t kFirstKeyColumn = 1;
inline constexpr size_t kLastKeyColumn = 14;

// A path over the keys, ended by kNoLight.
inline constexpr size_t kKeyOrderSize = 126;
extern const std::array<uint8_t, kKeyOrderSize> kKeyOrder;

// Logical keys by keyboard row (each keyboard row split into halves), for row waves.
inline constexpr size_t kRowMapRows = 12;
inline constexpr size_t kRowMapKeys = 12;
extern const std::array<std::array<uint8_t, kRowMapKeys>, kRowMapRows> kRowMap;

// Slanted bands: band d holds the lights whose column plus (row - 1) is d.
inline constexpr size_t kDiagonalBands = 23;
inline constexpr size_t kDiagonalLights = 7;
extern const std::array<std::array<uint8_t, kDiagonalLights>, kDiagonalBands> kDiagonalMap;

// The running light's path: across the rows in turn, then back up and down the columns.
inline constexpr size_t kPathSize = 110;
extern const std::array<uint8_t, kPathSize> kPathMap;

// Short breathing curves of 96 entries: the shared one (22 up to 255 and back) and the linear
// one of the column wave's single colour.
inline constexpr size_t kShortCurveSize = 96;
extern const std::array<uint8_t, kShortCurveSize> kShortBreathingCurve;
extern const std::array<uint8_t, kShortCurveSize> kSecondBreathingCurve;

// Candidates for the twinkle: every lit place of the map, then the middle of the board again.
inline constexpr size_t kRandomPickCount = 104;
extern const std::array<uint8_t, kRandomPickCount> kRandomPicks;

// The sweeping line: for each of 52 positions, up to 12 lights (two neighbouring diagonal
// bands, sweeping right and then back left).
inline constexpr size_t kSweepPositions = 52;
inline constexpr size_t kSweepLights = 12;
extern const std::array<std::array<uint8_t, kSweepLights>, kSweepPositions> kSweepPattern;

// Where a light sits in the column map; false when it has no place there.
bool FindInColumnMap(size_t light, size_t* column, size_t* row);

}  // namespace qv
