// The mouse's exchanges: the connection read, the settings read and write, and the downloads of
// the key map and the macro image.
#include <algorithm>

#include "devices/key_map_image.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "keys/key_function.h"
#include "macros/macro_image.h"
#include "macros/macro_store.h"
#include "platform/trace.h"
#include "profiles/json_file_store.h"

namespace qv {

TransactionResult CKestravaMouseDevice::ConnectionRead() {
  if (!Link.Open) return kResultNoAnswer;
  // Through the receiver nothing is asked of a mouse the receiver cannot reach.
  if (!Reachable()) return kResultUnreachable;
  TransactionResult result = Link.BeginUpdate();
  bool identified = false;
  std::vector<uint8_t> keyMap;
  size_t positions = 0;
  if (result == kResultSuccess) result = Link.ReadDeviceInfo(DeviceInfo.data(), DeviceInfo.size());
  if (result == kResultSuccess) {
    positions = DeviceInfo[5];
    if (!Link.SetDataSize(static_cast<unsigned>(positions * 3))) {
      Trace("mouse: %zu key positions do not fit a key map\n", positions);
      result = kResultNoAnswer;
    } else {
      identified = true;
    }
  }
  if (identified) {
    keyMap.assign(positions * 3, 0);
    result = Link.ReadKeyMap(keyMap.data());
  }
  // Whatever failed in between, a sequence that was begun is ended.
  const TransactionResult ended = Link.EndUpdate();
  if (result == kResultSuccess) result = ended;

  // Only a complete read gives positions; after any failure no key is mapped, rather than keys
  // of an earlier connection.
  const bool complete = identified && result == kResultSuccess;
  DefaultKeyMap = complete ? keyMap : std::vector<uint8_t>{};
  ConnectedPositions = complete ? positions : 0;
  Positions = BuildMouseKeyPositions(DefaultKeyMap, ConnectedPositions);
  if (identified && Hooks.dpiRanges) Hooks.dpiRanges(DpiConversionOf(DeviceInfo));
  if (result != kResultSuccess) Trace("mouse: connection read failed: %d\n", result);
  return result;
}

TransactionResult CKestravaMouseDevice::ReadSettingsArea() {
  if (!Link.Open) return kResultNoAnswer;
  if (!Reachable()) return kResultUnreachable;
  uint8_t slot = 0;
  TransactionResult result = Link.ReadSettings(0, &slot, 1);
  if (result != kResultSuccess) return result;
  // The mouse numbers its slots 0..15, as the slot notifications do.
  ActiveSlot = slot & 0x0F;
  MouseSettingsRecord raw{};
  result = Link.ReadSettings(static_cast<uint16_t>(kMouseSettingsSlotStride * ActiveSlot),
                             raw.data(), raw.size());
  if (result != kResultSuccess) return result;
  SettingsRaw = raw;

  const DecodedMouseSettings decoded =
      DecodeMouseSettingsRecord(raw, LightModeList, Profile.LightInfo(), Profile.ActiveDpiStage());
  Profile.SetLightInfo(decoded.light);
  Profile.SetActiveDpiStage(decoded.activeStage);
  ApplyLightSettings();
  const int saved = Profile.SaveProfile();
  if (saved != kStoreOk) Trace("mouse: profile not saved after the settings read: %d\n", saved);
  return kResultSuccess;
}

int CKestravaMouseDevice::WriteSettings(int slot, uint8_t firstByte) {
  return WriteMouseSettings(slot, firstByte, 1, ScreenWidth, ScreenHeight);
}

int CKestravaMouseDevice::WriteMouseSettings(int slot, uint8_t firstByte, uint8_t third,
                                             uint16_t width, uint16_t height) {
  MouseSettingsInput in;
  in.light = Profile.LightInfo();
  in.words = Profile.MouseSettings();
  in.activeStage = Profile.ActiveDpiStage();
  in.stages = Profile.DpiStages();
  in.corrections = Profile.Corrections();
  in.firstByte = firstByte;
  in.third = third;
  in.screenWidth = width;
  in.screenHeight = height;
  const MouseSettingsRecord record = EncodeMouseSettingsRecord(in, LightModeList);
  if (!Link.Open) return kResultNoAnswer;
  if (slot < 0 || slot > 3) return kResultWriteFailed;
  const auto reachable = [this] { return Reachable(); };
  const TransactionResult result = ReachableBracketed(Link, reachable, [&] {
    return Link.WriteSettings(static_cast<uint16_t>(kMouseSettingsSlotStride * slot), record.data(),
                              kMouseSettingsWriteSize);
  });
  if (result != kResultSuccess) Trace("mouse: settings write failed: %d\n", result);
  return result;
}

size_t CKestravaMouseDevice::MacroCount() const {
  JsonFileStore store;
  return MacroGuids(store.ReadJsonFile(DataFolder() + kMacroConfigFileName)).size();
}

std::vector<int> CKestravaMouseDevice::AssignedMacros(const KeyAssignmentMap& assignments,
                                                      size_t macroCount) const {
  std::vector<int> list;
  for (size_t key = 0; key < kMouseKeyCount; ++key) {
    if (PositionOf(key) == kMouseNoPosition) continue;
    auto it = assignments.find(static_cast<int>(key));
    if (it == assignments.end() || it->second.size() < kAssignmentEntrySize) continue;
    const std::vector<uint8_t>& entry = it->second;
    if (!IsMacroKind(entry[2]) || entry[3] >= macroCount) continue;
    if (std::find(list.begin(), list.end(), entry[3]) == list.end()) list.push_back(entry[3]);
  }
  return list;
}

std::vector<int> CKestravaMouseDevice::GetAssignedMacros() {
  return AssignedMacros(KeyAssignments, MacroCount());
}

int CKestravaMouseDevice::ValidateMacroAssignments() {
  LoadProfileData();
  const size_t count = MacroCount();
  bool changed = false;
  KeyAssignmentMap all = KeyAssignments;
  for (auto& [key, entry] : all) {
    if (entry.size() < kAssignmentEntrySize || !IsMacroKind(entry[2]) || entry[3] < count) {
      continue;
    }
    // The key index and function take the default's (bytes 6..10).
    std::copy(entry.begin() + 6, entry.begin() + 11, entry.begin());
    changed = true;
  }
  if (!changed) return 0;
  // Into the profile in memory only: the file keeps what the user saved, and the next load
  // repairs the same entries again.
  SetKeyAssignments(all);
  ShowKeyTexts();
  return 1;
}

int CKestravaMouseDevice::UploadKeyAssignments(int page, const KeyAssignmentMap& assignments) {
  if (!Link.Open) return kResultNoAnswer;
  if (page != 0) return kResultBadPage;
  if (!Reachable()) return kResultUnreachable;
  TransactionResult result = Link.ReadDeviceInfo(DeviceInfo.data(), DeviceInfo.size());
  if (result != kResultSuccess) return result;
  // The image is built on the key map learned at connection; a mouse that now reports another
  // layout would have its buttons shifted.
  const size_t positions = ConnectedPositions;
  if (positions == 0 || DeviceInfo[5] != positions || DefaultKeyMap.size() != positions * 3) {
    Trace("mouse: key map upload refused: %u key positions, %zu at connection\n",
          static_cast<unsigned>(DeviceInfo[5]), positions);
    return kResultLayoutChanged;
  }
  if (!Link.SetDataSize(static_cast<unsigned>(positions * 3))) return kResultLayoutChanged;

  const std::vector<uint8_t> image = ComposeKeyMapImage(
      DefaultKeyMap, assignments, kMouseKeyCount,
      [this](size_t key) {
        const uint8_t p = PositionOf(key);
        return p == kMouseNoPosition ? -1 : int{p};
      },
      MacroCount());
  result = ReachableBracketed(
      Link, [this] { return Reachable(); }, [&] { return Link.WriteKeyMap(page, image.data()); });
  if (result != kResultSuccess) Trace("mouse: key map upload failed: %d\n", result);
  return result;
}

int CKestravaMouseDevice::UploadCurrentKeyAssignments(int page) {
  return UploadKeyAssignments(page, KeyAssignments);
}

int CKestravaMouseDevice::UploadMacros(const std::vector<int>& macros) {
  // A device's refusal keeps its code; no answer and a failed write are both "not sent".
  auto failure = [](TransactionResult r) { return r < kResultWriteFailed ? r : kMacroNotSent; };
  if (Link.Open) {
    const TransactionResult read = Reachable()
                                       ? Link.ReadDeviceInfo(DeviceInfo.data(), DeviceInfo.size())
                                       : kResultUnreachable;
    // With no macro in use nothing is sent, so nothing failed.
    if (read != kResultSuccess && !macros.empty()) return failure(read);
  }
  // The files are read as the macro store reads them: identifiers only of the store's own
  // form, hostile events left out, at most 250 events a macro.
  JsonFileStore store;
  const MacroUploadSet set = ReadMacrosForUpload(store, DataFolder(), macros);
  if (!set.listRead || macros.empty()) return 0;
  if (set.trimmed > 0) Trace("mouse: %zu macro events left out\n", set.trimmed);
  std::vector<size_t> counts;
  for (const auto& events : set.macros) counts.push_back(events.size());
  const size_t total = MacroImageSize(counts);
  const size_t capacity = size_t{DeviceInfo[6]} * kMacroMemoryUnit;
  // The mouse takes an image that fills its memory exactly.
  if (const int over = MacroOverflowInclusive(total, capacity); over > 0) return over;

  const std::vector<uint8_t> image = BuildMacroImage(set.macros);
  if (image.empty()) return kMacroNoMemory;
  if (!Link.Open) return kMacroNotSent;
  const TransactionResult result = ReachableBracketed(
      Link, [this] { return Reachable(); },
      [&] { return Link.WriteMacros(image.data(), image.size()); });
  if (result != kResultSuccess) {
    Trace("mouse: macro upload failed: %d\n", result);
    return failure(result);
  }
  return 0;
}

}  // namespace qv
