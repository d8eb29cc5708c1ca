#include "sim/headset_firmware.h"

#include <algorithm>

#include "transport/notification_code.h"

namespace qv::sim {

namespace {

constexpr uint8_t kStaticCode = 3;
// A program streaming for hours must not grow the record without end.
constexpr size_t kReportLimit = 4096;

}  // namespace

std::vector<uint8_t> HeadsetTables::ReadView() const {
  std::vector<uint8_t> view(kHeadsetReadStride * kHeadsetSlotCount + 1, 0);
  view[0] = activeSlot;
  for (size_t s = 0; s < kHeadsetSlotCount; ++s) {
    std::copy(slots[s].begin() + 1, slots[s].end(),
              view.begin() + static_cast<ptrdiff_t>(kHeadsetReadStride * s + 1));
  }
  return view;
}

HeadsetTables FactoryHeadsetTables() {
  HeadsetTables t;
  for (HeadsetRecord& r : t.slots) {
    r[1] = kStaticCode;
    r[2] = 4;  // brightness level
    r[3] = 2;  // 4 minus the speed level
    r[6] = 0x00;
    r[7] = 0x80;
    r[8] = 0xFF;
  }
  t.status.assign(kStatusMemory, 0);
  PutPowerStatus(&t.status, kHeadsetFactoryBattery, 0);
  return t;
}

HeadsetFirmware::HeadsetFirmware(HeadsetTables tables) : tables_(std::move(tables)) {}
HeadsetFirmware::~HeadsetFirmware() = default;

HeadsetTables HeadsetFirmware::Tables() const {
  std::lock_guard<std::mutex> hold(lock_);
  return tables_;
}

void HeadsetFirmware::SetTables(HeadsetTables tables) {
  std::lock_guard<std::mutex> hold(lock_);
  tables_ = std::move(tables);
}

void HeadsetFirmware::SetBattery(uint8_t level, uint8_t charging) {
  std::lock_guard<std::mutex> hold(lock_);
  PutPowerStatus(&tables_.status, level, charging);
}

void HeadsetFirmware::SelectSlot(uint8_t slot) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    tables_.activeSlot = static_cast<uint8_t>(slot % kHeadsetSlotCount);
  }
  Notify(kNotifyReread);
}

void HeadsetFirmware::TakeColorReport(const uint8_t* report, size_t size) {
  if (size < kHeadsetReportSize || report[0] != kHeadsetReportId) return;
  HeadsetReport r{};
  std::copy_n(report, kHeadsetReportSize, r.begin());
  std::lock_guard<std::mutex> hold(lock_);
  if (reports_.size() >= kReportLimit) reports_.erase(reports_.begin(), reports_.begin() + 12);
  reports_.push_back(r);
  if (r[1] != 0x22 || r[2] < 0xAA || r[2] > 0xAF) return;
  const bool second = r[2] >= 0xAD;
  const size_t colour = second ? r[2] - 0xAD : r[2] - 0xAA;
  const size_t first = second ? 7 : 0;
  const size_t count = second ? 6 : 7;
  for (size_t i = 0; i < count; ++i) lights_[first + i][colour] = r[4 + i];
}

std::vector<HeadsetReport> HeadsetFirmware::ColorReports() const {
  std::lock_guard<std::mutex> hold(lock_);
  return reports_;
}

void HeadsetFirmware::ClearColorReports() {
  std::lock_guard<std::mutex> hold(lock_);
  reports_.clear();
}

std::array<uint8_t, 3> HeadsetFirmware::LightColor(size_t light) const {
  std::lock_guard<std::mutex> hold(lock_);
  return light < lights_.size() ? lights_[light] : std::array<uint8_t, 3>{};
}

void HeadsetFirmware::Execute(SimPath, const CommandPacket& request, CommandPacket* answer) {
  HeadsetTables& t = tables_;
  bool ok = true;
  switch (request.Command()) {
    case kCmdBeginUpdate:
      t.updating = true;
      break;
    case kCmdEndUpdate:
      t.updating = false;
      ++t.updatesEnded;
      break;
    case kCmdReadSettings: {
      std::vector<uint8_t> view = t.ReadView();
      ok = Access(view, request, answer, false);
      break;
    }
    case kCmdWriteSettings: {
      const size_t offset = request.Offset();
      const size_t slot = offset / kHeadsetWriteStride;
      ok = offset % kHeadsetWriteStride == 0 && slot < kHeadsetSlotCount &&
           request.Length() <= kHeadsetRecordSize;
      if (ok) std::copy_n(request.Payload() + 1, request.Length() - 1, t.slots[slot].begin() + 1);
      break;
    }
    case kCmdReadStatus:
      ok = Access(t.status, request, answer, false);
      break;
    default:
      (*answer)[7] = kStatusError;
      return;
  }
  if (!ok) (*answer)[7] = kStatusRejected;
}

}  // namespace qv::sim
