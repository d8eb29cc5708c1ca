/*
 * Holds the simulated mousepad's settings block, colour frame and device information. Apart from
 * the commands AnswerCommon handles, the only command it answers is colour streaming. Device
 * events change the active slot or the active slot's light mode and then ask the host to read
 * again. Only the settings block is saved, restored and reset.
 */
#include "sim/mousepad_firmware.h"

#include "sim/sim_state.h"
#include "transport/notification_code.h"

namespace qv::sim {

namespace {

constexpr size_t kFrameMemory = 512;
constexpr uint8_t kDeviceKindPad = 0x03;

}  // namespace

// Slot 3 is written at bytes 192 to 212. Slot 4 would end at byte 276, past the 256-byte block, so
// it yields an empty record. A write to slot 1 at bytes 64 to 84 overlaps the read views of slots
// 2 and 3.
std::vector<uint8_t> MousePadTables::WrittenRecord(uint8_t slot) const {
  const size_t at = kPadWriteStride * slot;
  if (at + kPadRecordSize > settings.size()) return {};
  return {settings.begin() + static_cast<ptrdiff_t>(at),
          settings.begin() + static_cast<ptrdiff_t>(at + kPadRecordSize)};
}

// Light l is the three bytes at 3l. The 512-byte frame holds lights 0 to 169, and any higher light
// yields zeros.
std::array<uint8_t, 3> MousePadTables::FrameColor(size_t light) const {
  if (3 * light + 2 >= frame.size()) return {};
  return {frame[3 * light], frame[3 * light + 1], frame[3 * light + 2]};
}

MousePadTables FactoryMousePadTables() {
  MousePadTables t;
  t.deviceInfo[0] = kDeviceKindPad;
  t.deviceInfo[1] = kPadFirmwareVersion & 0xFF;
  t.deviceInfo[2] = kPadFirmwareVersion >> 8;
  t.settings.assign(kPadSettingsMemory, 0);
  // Every slot's read view; slot 0's is also where slot 0 is written.
  for (size_t k = 0; k * kPadReadStride + kPadReadStride <= kPadSettingsMemory; ++k) {
    uint8_t* r = t.settings.data() + kPadReadStride * k;
    r[1] = 0x00;  // light mode code: wave
    r[2] = 4;     // brightness
    r[3] = 2;     // 4 - speed
    r[4] = 0x5A;  // the pad's own
    r[5] = 1;     // multi-colour
    r[6] = 0xFF;  // red
    // Bytes 9 to 20 get 0xA0 + i, so byte 9 holds 0xA9 and byte 20 holds 0xB4. Bytes 7 and 8 stay
    // zero.
    for (size_t i = 9; i < kPadRecordSize; ++i) r[i] = static_cast<uint8_t>(0xA0 + i);
  }
  t.settings[0] = 0;  // active slot
  t.frame.assign(kFrameMemory, 0);
  return t;
}

MousePadFirmware::MousePadFirmware(MousePadTables tables)
    : tables_(std::move(tables)), factory_(tables_) {}

MousePadFirmware::~MousePadFirmware() = default;

MousePadTables MousePadFirmware::Tables() const {
  std::lock_guard<std::mutex> hold(lock_);
  return tables_;
}

void MousePadFirmware::SetTables(MousePadTables tables) {
  std::lock_guard<std::mutex> hold(lock_);
  tables_ = std::move(tables);
  MemoryChangedLocked();
}

Json::Value MousePadFirmware::KeptStateLocked() const {
  Json::Value state(Json::objectValue);
  state["settings"] = BlockText(tables_.settings);
  return state;
}

void MousePadFirmware::RestoreKeptStateLocked(const Json::Value& state) {
  ReadBlock(state, "settings", &tables_.settings);
}

void MousePadFirmware::ResetKeptStateLocked() {
  tables_.settings = factory_.settings;
}

void MousePadFirmware::SetLightMode(uint8_t code) {
  Edit([code](MousePadTables& t) {
    // The active slot's mode byte is at 25 × slot + 1, so slot 2 writes byte 51. A slot whose byte
    // would lie outside the block leaves the memory unchanged.
    const size_t at = kPadReadStride * t.settings[0] + 1;
    if (at < t.settings.size()) t.settings[at] = code;
  });
  Notify(kNotifyReread);
}

void MousePadFirmware::SelectSlot(uint8_t slot) {
  // The value is stored as given, unlike the mouse, which keeps only four bits.
  Edit([slot](MousePadTables& t) { t.settings[0] = slot; });
  Notify(kNotifyReread);
}

void MousePadFirmware::Execute(SimPath, const CommandPacket& request, CommandPacket* answer) {
  MousePadTables& t = tables_;
  bool ok = true;
  if (AnswerCommon(t, request, answer, &ok)) {
    if (!ok) (*answer)[7] = kStatusRejected;
    return;
  }
  switch (request.Command()) {
    case kCmdStreamColors:
      ok = Access(t.frame, request, answer, true);
      break;
    default:
      // No key map, macros, LED table or power status on the pad.
      (*answer)[7] = kStatusError;
      return;
  }
  if (!ok) (*answer)[7] = kStatusRejected;
}

}  // namespace qv::sim
