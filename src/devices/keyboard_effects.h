// The keyboard's host-side lighting effect engine: for a light mode and the light settings it
// computes the colour of every light, pass by pass, as the keyboard itself would show it. The
// keyboard device runs it for the on-screen preview and, in the host-driven modes 29 (audio)
// and 30 (external colour), for the frames streamed to the keyboard.
//
// One pass (RunEffectPass) stands for one pass of an effect loop that waits 1 ms between passes:
// a new tick of the coarse effect clock (kEffectTick) counts one towards the mode's step
// interval (keyboard_effect_tables.h); the mode's step runs when the count reaches the interval,
// the user-defined sequence (light modes 0, 19 and past 30) on every pass, and the area lights
// are drawn over the result on every pass. Key events, audio band values and the lists of area
// lights and user effect steps come in through the functions below.
//
// Time is a parameter: every function takes `now` where it needs one. Randomness comes from the
// state's generator (KeyboardEffectState::random; seeded and deterministic unless replaced).
//
// Pure state and functions: no threads, no locks. The keyboard device holds its EffectLock
// around every call. Values from files or the device (levels, indexes, phases, band values) are
// bounded where they index a table, so that no value can read past one.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <vector>

#include "devices/keyboard_effect_tables.h"
#include "devices/light_tables.h"
#include "profiles/profile_records.h"

namespace qv {

using EffectClock = std::chrono::steady_clock;
using EffectTime = EffectClock::time_point;

// The coarse clock the step intervals count in: the system tick the keyboard's effects were
// paced by.
inline constexpr std::chrono::milliseconds kEffectTick{16};

inline constexpr uint8_t kModeColumnWave = 1;
inline constexpr uint8_t kModeReactiveGlow = 7;
inline constexpr uint8_t kModeRipple = 8;
inline constexpr uint8_t kModeReactiveFlash = 9;
inline constexpr uint8_t kModeStatic = 6;
inline constexpr uint8_t kModeFixedColor = 17;
inline constexpr uint8_t kModeCustomColors = 20;
inline constexpr uint8_t kModeGlowNeighbours = 25;
inline constexpr uint8_t kModeOff = 28;
inline constexpr uint8_t kModeAudio = 29;
inline constexpr uint8_t kModeExternalColor = 30;

inline constexpr size_t kAudioBandCount = 25;
inline constexpr size_t kAudioColorCount = 6;
inline constexpr uint8_t kAudioRippleMode = 2;
// The light the audio trigger starts its ripples at (the O key).
inline constexpr uint8_t kAudioRippleKey = 51;
inline constexpr unsigned kAudioTriggerTotal = 71;

// The light settings the effects read (the light record's bytes, levels as stored).
struct EffectParams {
  uint8_t mode = 0;
  uint8_t brightness = 0;  // level 0..4
  uint8_t speed = 0;       // level 0..4
  uint8_t direction = 0;
  bool multiColor = false;
  Rgb color;
  uint8_t subEffect = 0;  // "ZZCCLedMode"
  bool operator==(const EffectParams&) const = default;
};

// The drawing state of one area light.
struct AreaLightState {
  uint8_t phase = 0;
  uint8_t colorIndex = 0;
  bool on = false;
  EffectTime lastFlip{};
};

// What the reactive glow does with a key.
enum KeyGlow : uint8_t { kGlowIdle = 0, kGlowRising = 1, kGlowFalling = 2 };

struct KeyboardEffectState {
  // Per light (logical key).
  std::array<uint8_t, kEffectLightCount> intensity{};
  std::array<uint8_t, kEffectLightCount> colorIndex{};
  std::array<uint8_t, kEffectLightCount> keyStep{};  // glow state, or a key's own phase
  std::array<bool, kEffectLightCount> held{};
  // Wave sources moving left, right, up and down; byte c is column c, bit j row j.
  std::array<std::array<uint8_t, kMapColumns>, 4> masks{};
  uint8_t phase = 0;
  uint8_t color = 0;
  bool blinkOn = false;
  EffectTime lastBlink{};
  uint32_t steps = 0;  // steps of the current mode
  uint8_t audioBandOffset = 0;

  // The loop: ticks counted towards the next step.
  int64_t lastTick = -1;
  unsigned tickCount = 0;
  bool stepDue = true;  // the next pass steps at once (new mode or settings)
  int activeMode = -1;
  EffectParams lastParams;

  // The user-defined sequence.
  std::vector<LightEffectStep> userSteps;
  size_t userStep = 0;
  bool userStarted = false;
  EffectTime userStepStart{};
  unsigned userPasses = 0;
  uint8_t userPhase = 0;
  uint8_t userColor = 0;
  bool userBlinkOn = false;
  EffectTime userLastFlip{};
  uint32_t userDraws = 0;

  // Area lights: one entry per light; entries not marked present are not drawn.
  std::vector<LightListEntry> areaLights;
  std::array<AreaLightState, kEffectLightCount> area{};

  // From the capture program.
  std::array<int32_t, kAudioBandCount> audioBands{};
  std::array<int32_t, kAudioColorCount> audioColors{};
  AudioLightSettings audio;
  unsigned audioTotal = 0;

  // Random numbers: `random` when set (tests script it), else the seeded generator.
  std::minstd_rand generator{20260101};
  std::function<uint32_t()> random;
};

// Lights a pass writes: all that exist in `lights` (at most kEffectLightCount are drawn).
using EffectLights = std::span<uint32_t>;

// A new light mode (or custom colours again): intensities, masks and phases start over; the
// lists, the audio values and the lights themselves are kept.
void ResetEffectState(KeyboardEffectState& s, uint8_t mode);

// One pass at `now`. True when any light was given another value.
bool RunEffectPass(KeyboardEffectState& s, const EffectParams& p, EffectTime now,
                   EffectLights lights);

// One step of a built-in light mode (1..18, 20..30); other modes do nothing. The loop's timing
// is RunEffectPass's; this is its step alone.
void StepLightMode(KeyboardEffectState& s, const EffectParams& p, EffectTime now,
                   EffectLights lights);

// One step of the audio effect chosen by the audio light record's "AudioMode".
void StepAudioEffect(KeyboardEffectState& s, const EffectParams& p, EffectLights lights);

// A ripple from `key`: its row bit in all four masks of its column (keys off the map: none).
void StartRipple(KeyboardEffectState& s, size_t key);

// The user-defined sequence's pass; an empty list shows every light off.
void RunUserSequence(KeyboardEffectState& s, EffectTime now, EffectLights lights);

// Draws every present area light over `lights`; `tick` advances their phases.
void RenderAreaLights(KeyboardEffectState& s, bool tick, EffectTime now, EffectLights lights);

// A key of the keyboard went down or up; only the reactive modes 7, 8, 9 and 25 take it.
void ReactToKeyEvent(KeyboardEffectState& s, const EffectParams& p, size_t key, bool down);

// New band values from the capture program (missing ones read as 0); in the audio mode with
// audio effect 2 they feed the trigger that starts ripples.
void TakeAudioBands(KeyboardEffectState& s, const EffectParams& p, std::span<const int32_t> bands);

// The lists: the step index and the area phases start over.
void SetUserSteps(KeyboardEffectState& s, std::vector<LightEffectStep> steps);
void SetAreaLightList(KeyboardEffectState& s, std::vector<LightListEntry> entries);

// True when the mode's colours do not move by themselves (nothing but a change of settings
// changes them).
bool EffectModeIsStill(const KeyboardEffectState& s, uint8_t mode);
// A light mode that runs the user-defined sequence.
bool IsUserSequenceMode(uint8_t mode);

// Table reads that wrap or bound their index.
Rgb WheelColor(unsigned index);
uint8_t BreathingValue(unsigned phase);
uint8_t ShortCurveValue(unsigned phase);

// A band value on the meters' scale: 600 for silence down to 0 for the loudest (and past it).
int32_t AudioLevelOf(int64_t band);

}  // namespace qv
