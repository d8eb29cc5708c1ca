// Small drawing helpers shared by the files of the keyboard effect engine (keyboard_effects.cpp,
// keyboard_effect_sequences.cpp). Not for use outside the engine.
#pragma once

#include <algorithm>
#include <cstdint>

#include "devices/keyboard_effects.h"

namespace qv::effects {

// A light's colour entry: red in the low byte, then green, blue and brightness (the device's
// light colour entry).
constexpr uint32_t Pack(Rgb c, uint8_t brightness) {
  return c.red | (uint32_t{c.green} << 8) | (uint32_t{c.blue} << 16) | (uint32_t{brightness} << 24);
}

// level × value ÷ 256.
constexpr uint8_t Scaled(unsigned level, unsigned value) {
  return static_cast<uint8_t>(level * std::min(value, 255u) / 256);
}

inline void Put(EffectLights lights, size_t light, uint32_t entry) {
  if (light < lights.size()) lights[light] = entry;
}

inline void Fill(EffectLights lights, uint32_t entry) {
  std::fill(lights.begin(), lights.end(), entry);
}

// The lights of the engine's reach (the 170 light places).
inline size_t LightsDrawn(EffectLights lights) {
  return std::min(lights.size(), kEffectLightCount);
}

inline uint32_t Random(KeyboardEffectState& s) {
  return s.random ? s.random() : static_cast<uint32_t>(s.generator());
}

inline uint8_t RandomWheelIndex(KeyboardEffectState& s) {
  return static_cast<uint8_t>(Random(s) % kWheelSize);
}

inline uint8_t WheelStep(uint8_t index, unsigned step) {
  return static_cast<uint8_t>((index + step) % kWheelSize);
}

// The wave masks (keyboard_effects.cpp).
// One fade step of a key's intensity; mode 0 fades the middle band faster.
uint8_t Decayed(uint8_t v, unsigned mode);
void DecayAll(KeyboardEffectState& s, unsigned mode);
// The four masks of a column together.
uint8_t MasksAt(const KeyboardEffectState& s, size_t column);
// Every light under a set bit takes intensity 255 (and, with multi-colour, a random wheel
// colour).
void DrawMasks(KeyboardEffectState& s, bool multiColor);
// The masks one column left, one column right, one row up and one row down.
void MoveMasks(KeyboardEffectState& s);
// `bits` set in all four masks of `column`.
void SetSource(KeyboardEffectState& s, size_t column, uint8_t bits);

}  // namespace qv::effects
