// The mouse's recoil upload: the four gun files of its data folder as one recoil image.
#include "devices/mouse_device.h"
#include "mouse/recoil_pattern.h"
#include "platform/trace.h"
#include "profiles/json_file_store.h"

namespace qv {

TransactionResult CKestravaMouseDevice::UploadRecoilPatterns() {
  if (!Link.Open) return kResultNoAnswer;
  if (!Reachable()) return kResultUnreachable;
  const TransactionResult info = Link.ReadDeviceInfo(DeviceInfo.data(), DeviceInfo.size());
  if (info != kResultSuccess) Trace("mouse: device information not read: %d\n", info);

  // Each file is checked as an import is: a missing or damaged gun is sent empty, a long one
  // cut at 180 events and out-of-range values at their bounds, never as their low bits.
  JsonFileStore store;
  std::array<std::vector<std::optional<MacroEvent>>, kGunCount> guns;
  for (int g = 0; g < kGunCount; ++g) {
    Json::Value document;
    const std::string path = DataFolder() + PatternFileName(g);
    if (ReadPatternFile(store, path, &document) != PatternRead::kOk) {
      Trace("recoil: %s not read; gun %d sent empty\n", path.c_str(), g);
      continue;
    }
    PatternCheck check = CheckPattern(document);
    if (check.cut || check.clamped || check.refused) {
      Trace("recoil: gun %d: %zu events cut, %zu brought within bounds, %zu refused\n", g,
            check.cut, check.clamped, check.refused);
    }
    guns[static_cast<size_t>(g)] = std::move(check.events);
  }
  const std::vector<uint8_t> image = BuildRecoilImage(guns);
  if (image.size() > kRecoilImageCapacity) return kResultWriteFailed;

  const TransactionResult result = ReachableBracketed(
      Link, [this] { return Reachable(); },
      [&] { return Link.WriteRecoilData(image.data(), image.size()); });
  if (result != kResultSuccess) Trace("mouse: recoil upload failed: %d\n", result);
  return result;
}

}  // namespace qv
