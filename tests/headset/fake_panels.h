// The headset's two panels as plain values, with one shared log of the calls that change what
// they show, in order.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "headset/headset_panel_views.h"

namespace qv::test {

// Holds the voice panel's state in public fields that tests set and read directly. Calls that
// change what the panel shows also add a line, prefixed "voice ", to the shared log, so a test can
// check the order of calls across both panels. SetTypeCode, SetCustomName and SetAudioNote change
// their field without logging.
class FakeVoicePanel : public VoicePanelView {
 public:
  // The log is not owned. A null pointer turns logging off, as for a panel made only to receive
  // notes.
  explicit FakeVoicePanel(std::vector<std::string>* log) : log_(log) {}

  void SetTypeCode(int code) override { typeCode = code; }
  void EnableCustomEq(bool on) override {
    customEnabled = on;
    Log("EnableCustomEq " + std::to_string(on));
  }
  void SelectEqOption(int n) override {
    // Options outside 1..13 are kept as 0, but the log records the number as requested, so a test
    // can see that an out-of-range request was made.
    eqOption = (n >= 1 && n <= 13) ? n : 0;
    Log("SelectEqOption " + std::to_string(n));
  }
  int CurrentEqOption() const override { return eqOption; }
  void SetBandSlider(int b, int value) override {
    // at() throws std::out_of_range for a band outside 0..9, while GetBandSlider answers -1 for
    // the same index.
    bands.at(static_cast<size_t>(b)) = value;
    Log("SetBandSlider " + std::to_string(b) + " " + std::to_string(value));
  }
  int GetBandSlider(int b) const override {
    return (b >= 0 && b < 10) ? bands[static_cast<size_t>(b)] : -1;
  }
  void SetMicOption(bool on) override {
    micOn = on;
    Log("SetMicOption " + std::to_string(on));
  }
  void SetMonitorOption(bool on) override {
    monitorOn = on;
    Log("SetMonitorOption " + std::to_string(on));
  }
  void SetMicSlider(int value) override {
    mic = value;
    Log("SetMicSlider " + std::to_string(value));
  }
  int GetMicSlider() const override { return mic; }
  void SetMonitorSlider(int value) override {
    monitor = value;
    Log("SetMonitorSlider " + std::to_string(value));
  }
  int GetMonitorSlider() const override { return monitor; }
  void SetCustomName(const std::string& text) override { name = text; }
  std::string GetCustomName() const override { return name; }
  void AddCustomPreset(const std::string& preset) override {
    presets.push_back(preset);
    Log("AddCustomPreset " + preset);
  }
  int GetCustomSelection() const override { return selection; }
  int GetCustomCount() const override { return static_cast<int>(presets.size()); }
  void SelectCustomPreset(int index) override {
    // An index outside the current list leaves nothing selected (-1). Every selection also empties
    // the name field, whatever the index.
    selection = (index >= 0 && index < GetCustomCount()) ? index : -1;
    name.clear();
    Log("SelectCustomPreset " + std::to_string(index));
  }
  void RemoveCustomPreset(int index) override {
    presets.erase(presets.begin() + index);
    // Removing the selected preset leaves nothing selected. Removing one before it shifts the
    // selection down, so it still names the same preset: with selection 2, removing index 0 leaves
    // 1.
    if (selection == index) selection = -1;
    if (selection > index) --selection;
    Log("RemoveCustomPreset " + std::to_string(index));
  }
  void ClearCustomPresets() override {
    presets.clear();
    selection = -1;
    Log("ClearCustomPresets");
  }
  std::string GetCustomPresetName(int index) const override {
    return presets.at(static_cast<size_t>(index));
  }
  void SetAudioNote(const std::string& text) override { note = text; }

  int typeCode = 0;
  bool customEnabled = false;
  int eqOption = 0;
  std::array<int, 10> bands{};
  bool micOn = false;
  bool monitorOn = false;
  int mic = 0;
  int monitor = 0;
  std::string name;
  std::vector<std::string> presets;
  int selection = -1;
  // "unset" tells a note that was never given apart from an empty note, which tests read as "no
  // limitation".
  std::string note = "unset";

 private:
  void Log(std::string line) {
    if (log_ != nullptr) log_->push_back("voice " + line);
  }
  std::vector<std::string>* log_;
};

// The magic panel's counterpart of FakeVoicePanel: public fields, with logged lines prefixed
// "magic ".
class FakeMagicPanel : public MagicPanelView {
 public:
  explicit FakeMagicPanel(std::vector<std::string>* log) : log_(log) {}

  void SetTypeCode(int code) override { typeCode = code; }
  void EnableVoiceOptions(bool on) override { optionsEnabled = on; }
  void SetVoiceChanger(bool on) override {
    enabled = on;
    // The options follow the switch in both directions, so a refused or reverted switch also greys
    // them out again.
    EnableVoiceOptions(on);
    Log("SetVoiceChanger " + std::to_string(on));
  }
  bool IsVoiceChangerOn() const override { return enabled; }
  void SelectVoiceOption(int n) override {
    // Voices outside 1..4 are kept as 0, and the log still shows the requested number.
    voice = (n >= 1 && n <= 4) ? n : 0;
    Log("SelectVoiceOption " + std::to_string(n));
  }
  int CurrentVoice() const override { return voice; }
  void SetUnavailable(const std::string& reason) override { unavailable = reason; }

  int typeCode = 0;
  bool enabled = false;
  bool optionsEnabled = false;
  int voice = 0;
  // "unset" marks a reason that was never given, as the voice panel's note does.
  std::string unavailable = "unset";

 private:
  void Log(std::string line) {
    if (log_ != nullptr) log_->push_back("magic " + line);
  }
  std::vector<std::string>* log_;
};

}  // namespace qv::test
