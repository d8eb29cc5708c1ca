/*
 * Simulates the headset's firmware over a set of tables guarded by `lock_`: four light records,
 * the active slot and a power-status block. `Execute` serves the vendor commands, reading settings
 * through the `ReadView` layout and writing whole records at 64-byte strides. `Execute` takes no
 * lock itself. `TakeColorReport` logs each colour output report, with the log capped, and turns
 * target-0x22 reports into the colours of the 13 lights. The kept state holds only the active slot
 * and the records; reset restores those two from the tables given at construction.
 */
#include "sim/headset_firmware.h"

#include <algorithm>

#include "sim/sim_state.h"
#include "transport/notification_code.h"

namespace qv::sim {

namespace {

// Effect code for static light, written into byte 1 of every factory record.
constexpr uint8_t kStaticCode = 3;
// A program streaming for hours must not grow the record without end.
constexpr size_t kReportLimit = 4096;

}  // namespace

// Builds 1 + 25 × 4 = 101 bytes. Slot s's record bytes 1..20 go to 25 × s + 1 .. 25 × s + 20, so
// bytes 25 × s + 21 .. 25 × s + 25 stay zero, and record byte 0 never appears.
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
  // The status block starts all zero; only the power bytes get the factory battery level of 72,
  // not charging.
  t.status.assign(kStatusMemory, 0);
  PutPowerStatus(&t.status, kHeadsetFactoryBattery, 0);
  return t;
}

// `factory_` is built from `tables_`, which is declared first, so it copies the tables already
// moved in; `ResetKeptStateLocked` restores from it.
HeadsetFirmware::HeadsetFirmware(HeadsetTables tables)
    : tables_(std::move(tables)), factory_(tables_) {}
HeadsetFirmware::~HeadsetFirmware() = default;

HeadsetTables HeadsetFirmware::Tables() const {
  std::lock_guard<std::mutex> hold(lock_);
  return tables_;
}

void HeadsetFirmware::SetTables(HeadsetTables tables) {
  std::lock_guard<std::mutex> hold(lock_);
  tables_ = std::move(tables);
  MemoryChangedLocked();
}

// The status block and the update flags are left out of the kept state, so they are not persisted.
// The block is 1 + 4 × 21 = 85 bytes.
Json::Value HeadsetFirmware::KeptStateLocked() const {
  // The slots as one block of kHeadsetSlotCount records, the active slot first.
  std::vector<uint8_t> slots{tables_.activeSlot};
  for (const HeadsetRecord& r : tables_.slots) slots.insert(slots.end(), r.begin(), r.end());
  Json::Value state(Json::objectValue);
  state["slots"] = BlockText(slots);
  return state;
}

// When `ReadBlock` reports failure, nothing changes. A stored active slot of 6 comes back as 6 % 4
// = 2.
void HeadsetFirmware::RestoreKeptStateLocked(const Json::Value& state) {
  std::vector<uint8_t> slots(1 + kHeadsetSlotCount * kHeadsetRecordSize);
  if (!ReadBlock(state, "slots", &slots)) return;
  tables_.activeSlot = static_cast<uint8_t>(slots[0] % kHeadsetSlotCount);
  for (size_t s = 0; s < kHeadsetSlotCount; ++s) {
    std::copy_n(slots.begin() + static_cast<ptrdiff_t>(1 + s * kHeadsetRecordSize),
                kHeadsetRecordSize, tables_.slots[s].begin());
  }
}

// Battery and status keep their current values; only the profile memory returns to the
// construction-time tables.
void HeadsetFirmware::ResetKeptStateLocked() {
  tables_.activeSlot = factory_.activeSlot;
  tables_.slots = factory_.slots;
}

void HeadsetFirmware::SetBattery(uint8_t level, uint8_t charging) {
  std::lock_guard<std::mutex> hold(lock_);
  PutPowerStatus(&tables_.status, level, charging);
}

// The slot wraps modulo 4. The inner scope updates memory and releases `lock_` before `Notify`, so
// the host's reread finds the new slot in place.
void HeadsetFirmware::SelectSlot(uint8_t slot) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    tables_.activeSlot = static_cast<uint8_t>(slot % kHeadsetSlotCount);
    MemoryChangedLocked();
  }
  Notify(kNotifyReread);
}

void HeadsetFirmware::TakeColorReport(const uint8_t* report, size_t size) {
  // Short reports and reports with another id are neither logged nor decoded.
  if (size < kHeadsetReportSize || report[0] != kHeadsetReportId) return;
  HeadsetReport r{};
  std::copy_n(report, kHeadsetReportSize, r.begin());
  std::lock_guard<std::mutex> hold(lock_);
  // At 4096 entries the oldest twelve are dropped, so the log never grows past the limit.
  if (reports_.size() >= kReportLimit) reports_.erase(reports_.begin(), reports_.begin() + 12);
  reports_.push_back(r);
  // Only subcommands 0xAA..0xAF of target 0x22 set colours. For example, 0xAE is in the second
  // group: channel 1 (green) of lights 7..12 comes from bytes 4..9. Channels 0xAA..0xAC cover
  // lights 0..6 from bytes 4..10.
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
  // A light index past 12 gives black rather than failing.
  return light < lights_.size() ? lights_[light] : std::array<uint8_t, 3>{};
}

// Commands outside the switch get `kStatusError` and return before the rejection check. Accepted
// commands that fail get `kStatusRejected`.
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
      // An offset of 128 with length 21 lands in slot 2, and payload bytes 1..20 become record
      // bytes 1..20. An offset such as 100 is not a multiple of 64 and is refused.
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
