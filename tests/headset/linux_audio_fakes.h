// Fakes of the Linux audio library's two seams: a mixer with coarse steps whose controls can
// be missing or gone, and an equaliser host that records what it is given.
#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headset/linux_audio_config_library.h"

namespace qv::test {

// A mixer whose levels move in `steps` raw steps, as small USB cards do.
struct FakeMixerState {
  bool micLevel = true, micSwitch = true, monitorLevel = true, monitorSwitch = true;
  int steps = 31;
  std::array<long, 2> raw{10, 5};
  std::array<bool, 2> on{true, true};
  std::array<double, 2> db{-6.0, -12.0};
  bool alive = true;
  int opens = 0;
  int lastCard = -1;
};

class FakeMixer : public MixerBackend {
 public:
  explicit FakeMixer(FakeMixerState& s) : s_(s) {}
  bool HasLevel(MixerControl c) const override { return Mic(c) ? s_.micLevel : s_.monitorLevel; }
  bool HasSwitch(MixerControl c) const override { return Mic(c) ? s_.micSwitch : s_.monitorSwitch; }
  std::optional<double> Level(MixerControl c) override {
    if (!HasLevel(c) || !s_.alive) return std::nullopt;
    return static_cast<double>(s_.raw[Index(c)]) / s_.steps;
  }
  bool SetLevel(MixerControl c, double level) override {
    if (!HasLevel(c) || !s_.alive) return false;
    s_.raw[Index(c)] = std::lround(level * s_.steps);
    return true;
  }
  std::optional<double> LevelDb(MixerControl c) override {
    if (!HasLevel(c) || !s_.alive) return std::nullopt;
    return s_.db[Index(c)];
  }
  bool SetLevelDb(MixerControl c, double db) override {
    if (!HasLevel(c) || !s_.alive) return false;
    s_.db[Index(c)] = db;
    return true;
  }
  std::optional<double> MaxDb(MixerControl c) override {
    return HasLevel(c) ? std::optional<double>(6.0) : std::nullopt;
  }
  std::optional<bool> SwitchOn(MixerControl c) override {
    if (!HasSwitch(c) || !s_.alive) return std::nullopt;
    return s_.on[Index(c)];
  }
  bool SetSwitchOn(MixerControl c, bool on) override {
    if (!HasSwitch(c) || !s_.alive) return false;
    s_.on[Index(c)] = on;
    return true;
  }
  bool Alive() const override { return s_.alive; }

 private:
  static bool Mic(MixerControl c) { return c == MixerControl::kMicrophone; }
  static size_t Index(MixerControl c) { return Mic(c) ? 0 : 1; }
  FakeMixerState& s_;
};

struct FakeEqualiserState {
  std::string unavailable;
  std::string fault;
  std::vector<std::pair<int, EqualiserState>> applied;
  int reapplied = 0;  // of the applied, how many asked for a fresh start
};

class FakeEqualiser : public EqualiserHost {
 public:
  explicit FakeEqualiser(FakeEqualiserState& s) : s_(s) {}
  std::string Unavailable() const override { return s_.unavailable; }
  std::string Fault() const override { return s_.fault; }
  void Apply(int card, const EqualiserState& state) override {
    s_.applied.push_back({card, state});
  }
  void Reapply(int card, const EqualiserState& state) override {
    ++s_.reapplied;
    Apply(card, state);
  }

 private:
  FakeEqualiserState& s_;
};

// A system of the fakes over the given state; the state must outlive it.
inline LinuxAudioSystem FakeLinuxAudioSystem(std::optional<int>& card, FakeMixerState& mixer,
                                             FakeEqualiserState& eq,
                                             std::chrono::milliseconds cardWait) {
  LinuxAudioSystem system;
  system.findCard = [&card] { return card; };
  system.openMixer = [&mixer](int c) -> std::unique_ptr<MixerBackend> {
    ++mixer.opens;
    mixer.lastCard = c;
    mixer.alive = true;
    return std::make_unique<FakeMixer>(mixer);
  };
  system.equaliser = std::make_unique<FakeEqualiser>(eq);
  system.cardWait = cardWait;
  return system;
}

}  // namespace qv::test
