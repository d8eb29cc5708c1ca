// The keyboard's colour stream, its custom colours (light mode 20 and the custom groups) and the
// device side of its effect engine: the effect pass, key events, mode changes and the engine's
// inputs.
#include <algorithm>

#include "devices/keyboard_device.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"

namespace qv {

namespace {

// LED positions above this have no place in a colour bank.
constexpr uint8_t kLastBankLed = 170;

// Multiplies by brightness and shifts right 8, so a level of 255 never quite reaches full. For
// example, value 200 at brightness 128 gives 25600 >> 8 = 100, and 255 at 255 gives 254.
uint8_t Scaled(uint8_t value, uint8_t brightness) {
  return static_cast<uint8_t>((unsigned{value} * brightness) >> 8);
}

}  // namespace

// A wireless link is never host-driven and direct colours always are. Otherwise it depends on the
// in-memory light mode being one of the two stream modes. The mutex is recursive, so
// SendColorFrame may call this while already holding EffectLock.
bool CKestravaKeyboardDevice::IsHostDriven() const {
  if (Wireless) return false;
  if (Direct) return true;
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  const uint8_t mode = LightSettings[kLightMode];
  return mode == kStreamModeA || mode == kStreamModeB;
}

TransactionResult CKestravaKeyboardDevice::SendColorFrame() {
  std::array<uint8_t, kColorFrameSize> frame{};
  size_t n = 0;
  {
    // The colours and the LED map (which a connection read replaces) are read under the lock;
    // the frame is sent without it.
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // When the keyboard runs its own effect, nothing is streamed and the call still reports
    // success.
    if (!IsHostDriven()) return kResultSuccess;
    // The engine is advanced first, so the frame carries this moment's LightColors rather than the
    // last pass's.
    AdvanceEffects(SteadyClock::now());
    // Three bytes per device position, capped at the buffer. For example, 120 positions give n =
    // 360.
    n = std::min(FramePositions() * 3, size_t{kColorFrameSize});
    if (n == 0) return kResultSuccess;
    const size_t lights = std::min(LightColors.size(), kLogicalKeyCount);
    for (size_t i = 0; i < lights; ++i) {
      const size_t q = LedMap[i];
      // Unmapped lights are skipped, and so is any position whose blue byte would fall past n.
      // With n = 360, q = 119 writes bytes 357..359, while q = 120 (needing byte 362) is skipped.
      if (q == kNoPosition || 3 * q + 2 >= n) continue;
      const uint32_t entry = LightColors[i];
      const Rgb c = LightRgb(entry);
      // The brightness is the entry's top byte, and it scales each channel in the non-direct case.
      const uint8_t b = LightBrightness(entry);
      // Direct colours go out exactly as they were given.
      frame[3 * q] = Direct ? c.red : Scaled(c.red, b);
      frame[3 * q + 1] = Direct ? c.green : Scaled(c.green, b);
      frame[3 * q + 2] = Direct ? c.blue : Scaled(c.blue, b);
    }
  }
  // Direct colours change only when a client sends new ones: the same frame again is skipped,
  // as the base does, but for a refresh now and then.
  const SteadyTime now = SteadyClock::now();
  // The size test comes first, so a frame of a different length never counts as the same.
  const bool same =
      LastFrame.size() == n && std::equal(LastFrame.begin(), LastFrame.end(), frame.begin());
  // Skipping applies only to direct colours. exchange(false) both reads and clears a pending
  // resend, so each request forces exactly one send. Outside direct mode the flag is left
  // untouched.
  if (Direct && !ResendFrame.exchange(false) && same && now - LastFrameAt < kRepeatFramePeriod) {
    return kResultSuccess;
  }
  // The frame goes out after the lock block has ended, so the effect engine is not held up by the
  // transfer.
  const TransactionResult result = StreamFrame(frame.data(), n);
  if (result != kResultSuccess) {
    // After a failure the next frame is forced out even if it is identical. The pause keeps a
    // failing link from being retried at full rate.
    ResendFrame = true;
    Sleep(kFailedFramePause);
    return result;
  }
  // LastFrame and LastFrameAt change only on success, so a failed frame never suppresses a later
  // identical one.
  LastFrame.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
  LastFrameAt = now;
  return result;
}

// Reads the current group's colour bank from the device and merges it into LightColors, keeping
// each light's brightness. It then stores every light in the profile under that group and writes
// the result back through UploadCustomColors.
TransactionResult CKestravaKeyboardDevice::ReadCustomColors() {
  const size_t n = std::min(FramePositions() * 3, size_t{kColorFrameSize});
  // With the link closed or no positions known, nothing is read and the profile is left as it was.
  if (!Link.Open || n == 0) return kResultNoAnswer;
  const int group = GetLightSettings()[kLightCustomGroup];
  std::array<uint8_t, kColorFrameSize> bank{};
  const TransactionResult result = Link.ReadColorBank(group, bank.data(), n);
  if (result != kResultSuccess) {
    Trace("keyboard: colour bank %d not read: %d\n", group, result);
    return result;
  }
  std::vector<CustomLightColor> stored;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    for (size_t i = 0; i < LightColors.size(); ++i) {
      // Lights at or beyond kLogicalKeyCount have no LedMap entry; they keep their colour but are
      // still stored.
      const size_t q = i < kLogicalKeyCount ? LedMap[i] : kNoPosition;
      // Only positions up to kLastBankLed whose three bytes lie inside the n bytes read are taken
      // from the bank.
      if (q != kNoPosition && q <= kLastBankLed && 3 * q + 2 < n) {
        LightColors[i] = PackLightColor({bank[3 * q], bank[3 * q + 1], bank[3 * q + 2]},
                                        LightBrightness(LightColors[i]));
      }
      const Rgb c = LightRgb(LightColors[i]);
      stored.push_back({c.red, c.green, c.blue, LightBrightness(LightColors[i])});
    }
  }
  // The preview is marked stale because LightColors changed outside an effect pass.
  MarkPreviewStale();
  Profile.SetCustomLightColors(group, stored);
  // The final result is the upload's, which sends only while the light mode is the custom colour
  // mode.
  return UploadCustomColors();
}

// Sends the lights' unscaled colours to bank 0. The frame is built under the lock and written
// after it is released. Outside the custom colour mode it sends nothing and reports success.
TransactionResult CKestravaKeyboardDevice::UploadCustomColors() {
  const size_t n = std::min(FramePositions() * 3, size_t{kColorFrameSize});
  std::array<uint8_t, kColorFrameSize> frame{};
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    if (LightSettings[kLightMode] != kCustomColorMode) return kResultSuccess;
    for (size_t i = 0; i < LightColors.size() && i < kLogicalKeyCount; ++i) {
      const size_t q = LedMap[i];
      if (q == kNoPosition || 3 * q + 2 >= n) continue;
      const Rgb c = LightRgb(LightColors[i]);
      frame[3 * q] = c.red;
      frame[3 * q + 1] = c.green;
      frame[3 * q + 2] = c.blue;
    }
  }
  // The link check comes after the mode check, so a non-custom mode reports success even with the
  // link closed.
  if (!Link.Open || n == 0) return kResultNoAnswer;
  return Link.WriteColorBank(0, frame.data(), n);
}

// Sends the profile's stored colours for the selected group to that group's bank, not LightColors.
// Each colour is scaled by its alpha, e.g. red 200 at alpha 128 goes out as 100.
TransactionResult CKestravaKeyboardDevice::UploadCustomGroup() {
  const size_t n = std::min(FramePositions() * 3, size_t{kColorFrameSize});
  if (!Link.Open || n == 0) return kResultNoAnswer;
  const int group = GetLightSettings()[kLightCustomGroup];
  const std::vector<CustomLightColor> colors =
      Profile.CustomLightColors(group, static_cast<int>(LightCount));
  std::array<uint8_t, kColorFrameSize> frame{};
  for (size_t i = 0; i < colors.size() && i < kLogicalKeyCount; ++i) {
    const size_t q = LedMap[i];
    if (q == kNoPosition || 3 * q + 2 >= n) continue;
    frame[3 * q] = Scaled(colors[i].red, colors[i].alpha);
    frame[3 * q + 1] = Scaled(colors[i].green, colors[i].alpha);
    frame[3 * q + 2] = Scaled(colors[i].blue, colors[i].alpha);
  }
  const TransactionResult result = Link.WriteColorBank(group, frame.data(), n);
  // A failed write pauses before returning, as a failed colour frame does.
  if (result != kResultSuccess) Sleep(kFailedFramePause);
  return result;
}

// Valid only in the custom colour mode, for a light from 0 to LightCount − 1. The light takes the
// settings colour and keeps its own brightness.
TransactionResult CKestravaKeyboardDevice::SetOneCustomColor(int light) {
  const LightSettingsRecord s = GetLightSettings();
  if (s[kLightMode] != kCustomColorMode || light < 0 ||
      static_cast<uint32_t>(light) >= LightCount) {
    return kResultNoAnswer;
  }
  SetLightColor(light, PackLightColor(SettingsColor(), LightBrightness(GetLightColor(light))));
  // The group here comes from the profile, whereas ReadCustomColors and UploadCustomGroup take it
  // from the in-memory settings byte. SelectCustomGroup sets both.
  const int group = Profile.CustomLightGroup();
  std::vector<CustomLightColor> stored;
  // Every light is stored, not only the changed one, so the group's list stays complete.
  for (uint32_t i = 0; i < LightCount; ++i) {
    const uint32_t entry = GetLightColor(static_cast<int>(i));
    const Rgb c = LightRgb(entry);
    stored.push_back({c.red, c.green, c.blue, LightBrightness(entry)});
  }
  Profile.SetCustomLightColors(group, stored);
  SaveProfile();
  return UploadCustomColors();
}

// ---- the effect engine ----------------------------------------------------------------------

EffectParams CKestravaKeyboardDevice::CurrentEffectParams() const {
  // Reads LightSettings directly; every caller in this file holds EffectLock around the call.
  const LightSettingsRecord& s = LightSettings;
  EffectParams p;
  p.mode = s[kLightMode];
  p.brightness = s[kLightBrightness];
  p.speed = s[kLightSpeed];
  p.direction = s[kLightDirection];
  p.multiColor = s[kLightMultiColor] != 0;
  p.color = Rgb{s[kLightRed], s[kLightGreen], s[kLightBlue]};
  p.subEffect = s[kLightSubEffect];
  return p;
}

void CKestravaKeyboardDevice::EffectPass(SteadyTime now) {
  // A host effect picked in the base class takes over, and the keyboard engine is not advanced.
  if (CurrentEffect != HostEffect::kNone) {
    CKestravaUSBDevice::EffectPass(now);
    return;
  }
  bool changed = false;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // RunEffectPass writes the lights in place and reports whether any changed.
    changed = RunEffectPass(EffectEngine, CurrentEffectParams(), now, LightColors);
  }
  // A still effect is computed once after a change, possibly after the preview looked.
  if (changed) MarkPreviewStale();
}

bool CKestravaKeyboardDevice::EffectIsStill() const {
  if (CurrentEffect != HostEffect::kNone) return CKestravaUSBDevice::EffectIsStill();
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  // Stillness depends on the engine state as well as the mode, so it is read under the lock.
  return EffectModeIsStill(EffectEngine, LightSettings[kLightMode]);
}

void CKestravaKeyboardDevice::ReactToKey(int logicalKey, int state) {
  // Negative keys are ignored. Any state other than kKeyEventDown is passed as a release.
  if (logicalKey < 0) return;
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  ReactToKeyEvent(EffectEngine, CurrentEffectParams(), static_cast<size_t>(logicalKey),
                  state == kKeyEventDown);
}

void CKestravaKeyboardDevice::PrepareModeEffect(uint8_t mode) {
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // The reset runs under the lock, so no effect pass sees a half-reset engine.
    ResetEffectState(EffectEngine, mode);
  }
  // The custom mode's colours come from the device bank. ReadCustomColors takes the lock itself
  // around its own updates.
  if (mode == kCustomColorMode) ReadCustomColors();
}

void CKestravaKeyboardDevice::SetUserEffectSteps(std::vector<LightEffectStep> steps) {
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    SetUserSteps(EffectEngine, std::move(steps));
  }
  // EffectDemandChanged is called only after the lock is released.
  EffectDemandChanged();
}

void CKestravaKeyboardDevice::SetAreaLights(std::vector<LightListEntry> entries) {
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    SetAreaLightList(EffectEngine, std::move(entries));
  }
  EffectDemandChanged();
}

void CKestravaKeyboardDevice::SetAudioLevels(std::span<const int32_t> levels) {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  TakeAudioBands(EffectEngine, CurrentEffectParams(), levels);
}

void CKestravaKeyboardDevice::SetAudioColors(std::span<const int32_t> colors) {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  // Missing colours become 0 and extra ones are dropped. For example, 3 colours into 8 slots leave
  // the last 5 at 0.
  for (size_t i = 0; i < EffectEngine.audioColors.size(); ++i) {
    EffectEngine.audioColors[i] = i < colors.size() ? colors[i] : 0;
  }
}

void CKestravaKeyboardDevice::SetAudioLightSettings(const AudioLightSettings& settings) {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  EffectEngine.audio = settings;
}

AudioLightSettings CKestravaKeyboardDevice::GetAudioLightSettings() const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  return EffectEngine.audio;
}

// Returns a copy of the whole engine taken under the lock, so the caller can read it without
// holding EffectLock.
KeyboardEffectState CKestravaKeyboardDevice::GetEffectState() const {
  std::lock_guard<std::recursive_mutex> hold(EffectLock);
  return EffectEngine;
}

}  // namespace qv

namespace qv {

// ---- the lighting model -------------------------------------------------------------------

void CKestravaKeyboardDevice::LoadProfileData() {
  LoadLightEffects(LightModeList);
}

bool CKestravaKeyboardDevice::ReloadEffectList() {
  // An unchanged list skips reloading and returns false. A changed one reloads the light effects
  // with LightModeList and returns true.
  if (LoadEffectList(DefaultDataFolder(), KindDataFolder(), DefaultDataIndex) == Effects) {
    return false;
  }
  LoadProfileData();
  return true;
}

AudioLightSettings CKestravaKeyboardDevice::GetAudioLightRecord() const {
  return const_cast<CKeyboardProfiledata&>(Profile).AudioLightInfo();
}

void CKestravaKeyboardDevice::SetAudioLightRecord(const AudioLightSettings& record) {
  uint32_t w0 = 0, w1 = 0, w2 = 0;
  // The record is stored in the profile as three words.
  record.ToWords(&w0, &w1, &w2);
  Profile.SetAudioLightInfo(w0, w1, w2);
}

int CKestravaKeyboardDevice::ApplyLightSettings() {
  // TakeProfileLighting returns the mode held before the profile's bytes were taken.
  const uint8_t before = TakeProfileLighting();
  const uint8_t mode = GetLightSettings()[kLightMode];
  // The custom colour mode is prepared even when unchanged, so its colours are read again from the
  // device bank.
  if (mode != before || mode == kCustomColorMode) PrepareModeEffect(mode);
  {
    // New settings start the animation from its beginning: the engine's phase with the base's.
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    EffectPhase = 0;
    EffectEngine.phase = 0;
  }
  // Always reports 1.
  return 1;
}

// Copies the profile's light bytes into the in-memory record, except bytes 8 to 10. It applies the
// record, reloads the effect data and returns the previous mode.
uint8_t CKestravaKeyboardDevice::TakeProfileLighting() {
  const LightSettingsRecord before = GetLightSettings();
  LightSettingsRecord record = before;
  const auto bytes = Profile.LightInfo().Bytes();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i < 8 || i > 10) record[i] = bytes[i];  // 8..10 live in memory only
  }
  // An effect index past the list (a hand-edited profile) shows the first effect.
  if (const size_t n = Effects.Size(); n > 0 && record[kLightMode] >= n) record[kLightMode] = 0;
  SetLightSettings(record);
  // Runs after SetLightSettings, so the user effect is looked up by the new mode.
  LoadEffectData();
  return before[kLightMode];
}

void CKestravaKeyboardDevice::LoadEffectData() {
  SetAudioLightSettings(Profile.AudioLightInfo());
  SetAreaLights(Profile.LightList());
  const UserEffect* user = Effects.UserEffectAt(GetLightSettings()[kLightMode]);
  // Without a user effect at this mode the engine gets an empty step list, so no steps of an
  // earlier user effect remain.
  SetUserEffectSteps(user ? LoadUserEffectSteps(DataFolder(), *user)
                          : std::vector<LightEffectStep>{});
}

void CKestravaKeyboardDevice::ShowLightPanel() {
  LightPanelView* panel = PageView ? PageView->LightPanel() : nullptr;
  if (!panel) return;
  panel->ShowRecord(GetLightSettings());
  panel->ShowCustomGroup(Profile.CustomLightGroup());
  panel->ShowAudioRecord(Profile.AudioLightInfo());
}

bool CKestravaKeyboardDevice::SelectCustomGroup(int group) {
  // Groups from 0 to kMaxCustomLightGroups − 1 are accepted; any other value changes nothing and
  // returns false.
  if (group < 0 || group >= kMaxCustomLightGroups) return false;
  Profile.SetCustomLightGroup(group);
  qv::LightSettings record = GetLightRecord();
  record.customGroup = static_cast<uint8_t>(group);
  SetLightRecord(record);
  SaveProfile();  // the group and the record in one write
  {
    LightSettingsRecord memory = GetLightSettings();
    // ReadCustomColors and UploadCustomGroup read the group from this in-memory byte, so it must
    // match the profile.
    memory[kLightCustomGroup] = static_cast<uint8_t>(group);
    SetLightSettings(memory);
  }
  SendSettingsBlock();
  const std::vector<CustomLightColor> colors =
      Profile.CustomLightColors(group, static_cast<int>(LightCount));
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    // Only the colours stored for the group are applied; lights past that list keep theirs, and
    // every light keeps its brightness.
    for (size_t i = 0; i < colors.size() && i < LightColors.size(); ++i) {
      LightColors[i] = PackLightColor({colors[i].red, colors[i].green, colors[i].blue},
                                      LightBrightness(LightColors[i]));
    }
  }
  MarkPreviewStale();
  // The upload's result is not returned; a valid group always returns true.
  UploadCustomColors();
  return true;
}

// Only the first kUploadedKeyCount lights take the colour, each keeping its brightness, but every
// light is stored.
int CKestravaKeyboardDevice::FillCustomGroup(int group, Rgb color) {
  std::vector<CustomLightColor> stored;
  {
    std::lock_guard<std::recursive_mutex> hold(EffectLock);
    for (size_t i = 0; i < LightColors.size(); ++i) {
      if (i < kUploadedKeyCount) {
        LightColors[i] = PackLightColor(color, LightBrightness(LightColors[i]));
      }
      const Rgb c = LightRgb(LightColors[i]);
      stored.push_back({c.red, c.green, c.blue, LightBrightness(LightColors[i])});
    }
  }
  MarkPreviewStale();
  int result = kResultSuccess;
  // The device is written only in the custom colour mode, and its result is returned even when the
  // group is saved.
  if (GetLightSettings()[kLightMode] == kCustomColorMode) result = UploadCustomColors();
  if (group < 0) return result;  // no group to keep it in: not saved
  Profile.SetCustomLightColors(group, stored);
  SaveProfile();
  return result;
}

}  // namespace qv
