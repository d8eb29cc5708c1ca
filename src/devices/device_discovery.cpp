/*
 * Turns interface arrivals, removals and link changes, each given as a row index into the runtime
 * interface table, into device blocks, opened HID channels and entry visibility on the host. Rows
 * of one device share vendor, product and type code: the primary row carries the command channel
 * and other rows carry notify channels. Dual-mode devices pair a cable row with a receiver row
 * through PairIndex. When both halves are present the cable wins, and SwitchOver moves the open
 * channel from one half to the other. Device objects come from the families store, and channels
 * are opened and closed under their link's locks.
 */
#include "devices/device_discovery.h"

#include <thread>

#include "devices/keyboard_device.h"
#include "platform/trace.h"

namespace qv::ui {
namespace {

// After a switch to the receiver, at most 26 link queries are made, with a 50 ms pause after each
// failure: about 1.3 s of waiting when the link never answers.
constexpr int kLinkQueries = 26;
constexpr std::chrono::milliseconds kLinkQueryPause{50};
// The delay handed to RestartLinkWatch after a switch to the receiver.
constexpr int kLinkWatchAfterSwitchMs = 2000;

// Ignores interface, collection, role and usage, so every row of one product kind matches.
// SameIdentity, by contrast, pins a single interface.
bool SameDevice(const SupportedInterface& a, const SupportedInterface& b) {
  return a.VendorId == b.VendorId && a.ProductId == b.ProductId && a.TypeCode == b.TypeCode;
}

// Receiver type codes use the receiver channel. Every other code, cable-only kinds included, uses
// the wired one.
NotifyChannel ChannelOfKind(uint32_t typeCode) {
  return IsReceiverKind(typeCode) ? NotifyChannel::kReceiver : NotifyChannel::kWired;
}

}  // namespace

// The full comparison used to find the device object whose current interface is exactly this row.
bool SameIdentity(const SupportedInterface& a, const SupportedInterface& b) {
  return a.VendorId == b.VendorId && a.ProductId == b.ProductId &&
         a.InterfaceNumber == b.InterfaceNumber && a.CollectionNumber == b.CollectionNumber &&
         a.TypeCode == b.TypeCode && a.Role == b.Role && a.UsagePage == b.UsagePage &&
         a.Usage == b.Usage;
}

// A type code that is neither a cable kind nor a receiver kind is treated as single-mode by the
// attach and remove paths.
bool IsCableKind(uint32_t typeCode) {
  return typeCode == kTypeKeyboard || typeCode == kTypeMouse;
}

bool IsReceiverKind(uint32_t typeCode) {
  return typeCode == kTypeKeyboardSecond || typeCode == kTypeMouseSecond;
}

// sleep_ is a member so the pause between link queries can be replaced. The default blocks the
// calling thread.
DeviceDiscovery::DeviceDiscovery(DiscoveryHost& host, const RuntimeInterfaceTable& table,
                                 DeviceFamilies& families)
    : host_(host),
      table_(table),
      families_(families),
      sleep_([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

// Creates blocks for the mouse kind first, then the keyboard kind, before any arrival. A kind with
// no row in the table is skipped.
void DeviceDiscovery::PreCreate() {
  for (int kind : {kKindMouse, kKindKeyboard}) {
    const int row = FindInterfaceRowOfKind(kind);
    if (row >= 0) CreateBlock(row);
  }
}

// Returns the first row, in table order, of the same device with the primary role, or -1 when the
// table has none.
int DeviceDiscovery::PrimaryRowOf(int row) const {
  const SupportedInterface& r = Row(row);
  for (size_t i = 0; i < table_.RowCount(); ++i) {
    const SupportedInterface& c = Row(static_cast<int>(i));
    if (SameDevice(c, r) && c.Role == kRolePrimary) return static_cast<int>(i);
  }
  return -1;
}

// PairIndex counts only when HasPair is set and the index lies inside the table; otherwise the
// result is -1.
int DeviceDiscovery::PartnerOf(int row) const {
  const SupportedInterface& r = Row(row);
  if (!r.HasPair || r.PairIndex >= table_.RowCount()) return -1;
  return r.PairIndex;
}

// The partner counts only when it is present, has a path and its PairIndex points back at this
// row, so a one-sided pairing never counts.
bool DeviceDiscovery::PartnerAttached(int row) const {
  const int p = PartnerOf(row);
  if (p < 0) return false;
  const SupportedInterface& partner = Row(p);
  return partner.Present && !partner.DevicePath.empty() && partner.PairIndex == row;
}

// A receiver row takes its cable partner's identity. A device therefore keeps one identity
// whichever half carries it.
const SupportedInterface& DeviceDiscovery::DeviceIdentityOf(int row) const {
  const int p = PartnerOf(row);
  if (IsReceiverKind(Row(row).TypeCode) && p >= 0) return Row(p);
  return Row(row);
}

// Null entries of the host's list are skipped.
CKestravaUSBDevice* DeviceDiscovery::EntryDevice(const SupportedInterface& identity) const {
  for (CKestravaUSBDevice* d : host_.EntryDevices()) {
    if (d && SameIdentity(d->GetInterface(), identity)) return d;
  }
  return nullptr;
}

// Returns null when the type code maps to no family.
CKestravaUSBDevice* DeviceDiscovery::FamilyDevice(const SupportedInterface& identity) const {
  DeviceFamily family;
  if (!FamilyOfType(identity.TypeCode, &family)) return nullptr;
  for (CKestravaUSBDevice* d : families_.Snapshot(family)) {
    if (SameIdentity(d->GetInterface(), identity)) return d;
  }
  return nullptr;
}

// The result may be -1 when the device's current interface has no kind row.
int DeviceDiscovery::KindRowOf(const CKestravaUSBDevice& device) const {
  const SupportedInterface& id = device.GetInterface();
  return FindKindRow(id.VendorId, id.ProductId, id.TypeCode, kRolePrimary);
}

// No block is made without a kind row or when the host creates none. A block is added to a family
// only when its type code maps to one.
void DeviceDiscovery::CreateBlock(int primaryRow) {
  const SupportedInterface& r = Row(primaryRow);
  const int kindRow = FindKindRow(r.VendorId, r.ProductId, r.TypeCode, kRolePrimary);
  if (kindRow < 0) return;
  CKestravaUSBDevice* device = host_.CreateDeviceBlock(primaryRow, kindRow);
  if (!device) return;
  DeviceFamily family;
  if (FamilyOfType(r.TypeCode, &family)) families_.Append(family, device);
}

// Secondary rows resolve to their primary's identity, or to that primary's cable partner when the
// primary is a receiver. A primary receiver takes its partner's identity only when the pairing is
// mutual. A block for the primary is created when no entry device has that identity yet.
void DeviceDiscovery::OnArrived(uintptr_t index) {
  if (!InTable(index)) return;
  const int s = static_cast<int>(index);
  const SupportedInterface& row = Row(s);
  const int primary = PrimaryRowOf(s);

  const SupportedInterface* identity = &row;
  if (row.Role != kRolePrimary) {
    if (primary < 0) return;
    identity = &Row(primary);
    const int p = PartnerOf(primary);
    if (IsReceiverKind(Row(primary).TypeCode) && p >= 0) identity = &Row(p);
  } else if (IsReceiverKind(row.TypeCode)) {
    const int p = PartnerOf(s);
    if (p >= 0 && Row(p).PairIndex == s) identity = &Row(p);
  }
  DeviceFamily family;
  // Rows whose type maps to no family are dropped before any block is created.
  if (!FamilyOfType(row.TypeCode, &family)) return;
  if (!EntryDevice(*identity) && primary >= 0) CreateBlock(primary);

  if (row.Role == kRolePrimary) {
    AttachPrimary(s);
  } else {
    AttachSecondary(s);
  }
  host_.BringForward();
}

void DeviceDiscovery::AttachPrimary(int s) {
  const SupportedInterface& row = Row(s);
  const bool dualMode = IsCableKind(row.TypeCode) || IsReceiverKind(row.TypeCode);
  // Mirrors RemovePrimary: an arriving receiver leaves the device on its cable.
  if (dualMode && PartnerAttached(s)) {
    // Already connected through its other half: a cable takes over, a receiver waits.
    if (IsCableKind(row.TypeCode)) SwitchOver(s, PartnerOf(s));
    return;
  }
  const SupportedInterface& identity = dualMode ? DeviceIdentityOf(s) : row;
  CKestravaUSBDevice* device = FamilyDevice(identity);
  // Link.Open set means some channel already carries the device, so a second arrival does nothing.
  if (!device || device->Link.Open) return;

  const bool receiver = IsReceiverKind(row.TypeCode);
  bool opened = false;
  {
    std::lock_guard<std::mutex> hold(device->Link.TransferLock);
    HidChannel& channel = receiver ? device->Link.Receiver : device->Link.Wired;
    opened = channel.Open(row.DevicePath, true, true, true, false);
    if (opened) {
      device->Link.Open = true;
      // Every kind: a cable-only device (the mousepad) takes the cable's chunk size too.
      device->Link.SetMode(receiver ? kModeWireless : kModeWired);
      device->SetInterface(identity);
      // The switch-over decides its direction by this flag, so it follows the channel in use.
      device->SetWireless(receiver);
    }
  }
  // Runs only after the interface and wireless flag are set above, because AttachSecondary matches
  // devices by both.
  if (opened) OfferSecondaries(s);

  if (!EntryDevice(identity)) return;
  // A receiver's entry is not shown here; OnLinkChanged shows it when its link reports up. The
  // flag passed is true only when no entry is visible yet.
  if (!receiver) host_.ShowEntry(device, !host_.AnyEntryVisible());
  host_.StartConnectTimer(device);
}

void DeviceDiscovery::AttachSecondary(int s) {
  const SupportedInterface& row = Row(s);
  DeviceFamily family;
  if (!FamilyOfType(row.TypeCode, &family)) return;
  const int p = PartnerOf(s);
  for (CKestravaUSBDevice* d : families_.Snapshot(family)) {
    const SupportedInterface& id = d->GetInterface();
    // A wireless device holds its cable identity, so it is matched against this row's partner; a
    // wired device is matched against this row itself.
    const bool match = d->IsWireless() ? (p >= 0 && SameDevice(id, Row(p))) : SameDevice(id, row);
    if (!match) continue;
    // On a wireless device, a row whose own type is not a receiver kind takes its partner's type
    // code. Keyboards receive that kind directly, while other devices map it to a channel.
    const uint32_t kind =
        d->IsWireless() && p >= 0 && !IsReceiverKind(row.TypeCode) ? Row(p).TypeCode : row.TypeCode;
    if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(d)) {
      keyboard->OpenNotifyChannel(row.DevicePath, static_cast<DeviceTypeCode>(kind));
    } else {
      OpenNotifyChannel(*d, ChannelOfKind(kind), row.DevicePath);
    }
  }
}

// Rows that are not present are skipped, so a missing secondary simply waits for its own arrival.
void DeviceDiscovery::OfferSecondaries(int primaryRow) {
  const SupportedInterface& primary = Row(primaryRow);
  for (size_t i = 0; i < table_.RowCount(); ++i) {
    const SupportedInterface& r = Row(static_cast<int>(i));
    if (r.Role == kRolePrimary || !r.Present || !SameDevice(r, primary)) continue;
    AttachSecondary(static_cast<int>(i));
  }
}

void DeviceDiscovery::SwitchOver(int cableRow, int receiverRow) {
  CKestravaUSBDevice* device = EntryDevice(Row(cableRow));
  if (!device) device = EntryDevice(Row(receiverRow));
  if (!device) return;
  const bool wireless = device->IsWireless();
  // The direction comes from the current wireless flag: a wireless device moves to the cable path,
  // a wired one to the receiver path.
  const std::string target = wireless ? Row(cableRow).DevicePath : Row(receiverRow).DevicePath;
  bool reopened = false;
  {
    std::lock_guard<std::mutex> hold(device->Link.TransferLock);
    device->Link.Open = false;
    HidChannel& channel = wireless ? device->Link.Wired : device->Link.Receiver;
    channel.Close();
    reopened = channel.Open(target, true, true, true, false);
  }
  // When reopening fails, Link.Open stays false and the wireless flag is unchanged.
  if (!reopened) return;
  device->Link.Open = true;
  device->SetWireless(!wireless);
  // After moving to the receiver, the link is queried before power is read, secondaries are
  // offered for the receiver row, and the link watch restarts after 2000 ms. The wired branch
  // instead starts the connect timer and sends a link message with 1.
  if (device->IsWireless()) {
    device->Link.SetMode(kModeWireless);
    if (device->GetPowerFlag()) {
      for (int i = 1; i <= kLinkQueries; ++i) {
        if (device->Link.QueryLink()) break;
        sleep_(kLinkQueryPause);
        if (i < kLinkQueries) TraceText("获取2.4G模式失败");
      }
      TraceText("获取2");
      device->ReadPowerStatus();
    }
    OfferSecondaries(receiverRow);
    host_.RestartLinkWatch(device, kLinkWatchAfterSwitchMs);
  } else {
    device->Link.SetMode(kModeWired);
    OfferSecondaries(cableRow);
    host_.StartConnectTimer(device);
    host_.SendLinkMessage(KindRowOf(*device), 1);
    if (device->GetPowerFlag()) device->ReadPowerStatus();
  }
}

// Indices outside the table are ignored.
void DeviceDiscovery::OnRemoved(uintptr_t index) {
  if (!InTable(index)) return;
  const int s = static_cast<int>(index);
  if (Row(s).Role == kRolePrimary) {
    RemovePrimary(s);
  } else {
    RemoveSecondary(s);
  }
}

void DeviceDiscovery::RemovePrimary(int s) {
  const SupportedInterface& row = Row(s);
  DeviceFamily family;
  if (!FamilyOfType(row.TypeCode, &family)) return;
  if (family == DeviceFamily::kKeyboard || family == DeviceFamily::kMouse) {
    TraceText(family == DeviceFamily::kKeyboard ? "键盘设备丢失" : "鼠标设备丢失");
    // A removed cable with its receiver still attached hands the device over to the receiver. A
    // removed receiver with its cable attached changes nothing, since the cable carries the
    // device.
    if (PartnerAttached(s)) {
      if (IsCableKind(row.TypeCode)) SwitchOver(s, PartnerOf(s));
      return;
    }
    CKestravaUSBDevice* device = FamilyDevice(DeviceIdentityOf(s));
    if (!device) return;
    {
      std::lock_guard<std::mutex> hold(device->Link.TransferLock);
      device->Link.Open = false;
      device->Link.Wired.Close();
      device->Link.Receiver.Close();
    }
    host_.HideEntry(device);
    return;
  }
  // Single-mode families have only the wired channel to close.
  CKestravaUSBDevice* device = FamilyDevice(row);
  if (!device) return;
  {
    std::lock_guard<std::mutex> hold(device->Link.TransferLock);
    device->Link.Open = false;
    device->Link.Wired.Close();
  }
  host_.HideEntry(device);
}

void DeviceDiscovery::RemoveSecondary(int s) {
  const SupportedInterface& row = Row(s);
  DeviceFamily family;
  if (!FamilyOfType(row.TypeCode, &family)) return;
  const int p = PartnerOf(s);
  // Matched on either half: the device may have moved to its other half since this interface
  // was attached, and its reader must not stay on a channel that is gone.
  for (CKestravaUSBDevice* d : families_.Snapshot(family)) {
    const SupportedInterface& id = d->GetInterface();
    if (SameDevice(id, row) || (p >= 0 && SameDevice(id, Row(p)))) {
      if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(d)) {
        // The channel to close is chosen by this row's own type code, not by its partner's.
        keyboard->CloseNotifyChannel(row.TypeCode);
      } else {
        CloseNotifyChannel(*d, ChannelOfKind(row.TypeCode));
      }
    }
  }
}

// entryIndex indexes the host's entry list; an index out of range or a null entry is ignored. An
// up value of 0 hides the entry; any other value shows it when it is hidden.
void DeviceDiscovery::OnLinkChanged(uintptr_t entryIndex, intptr_t up) {
  const std::vector<CKestravaUSBDevice*> devices = host_.EntryDevices();
  if (entryIndex >= devices.size() || !devices[entryIndex]) return;
  CKestravaUSBDevice* device = devices[entryIndex];
  if (up == 0) {
    host_.HideEntry(device);
    TraceText("2.4gcesvdfherhue 1");
  } else if (!host_.IsEntryVisible(device)) {
    host_.ShowEntry(device, !host_.AnyEntryVisible());
  }
}

void DeviceDiscovery::OpenNotifyChannel(CKestravaUSBDevice& device, NotifyChannel channel,
                                        const std::string& path) {
  // A running reader is stopped first, so it never reads a channel while the channel is reopened.
  if (device.NotificationThreadRunning(channel)) device.StopNotificationThread(channel);
  const bool receiver = channel == NotifyChannel::kReceiver;
  CommandLink& link = device.NotifyLink;
  bool opened = false;
  {
    // Uses the notify link, not the command link, with ReceiverLock for the receiver and
    // TransferLock for the wired channel. The flag records whether the open succeeded.
    std::lock_guard<std::mutex> hold(receiver ? link.ReceiverLock : link.TransferLock);
    HidChannel& ch = receiver ? link.Receiver : link.Wired;
    ch.Close();
    opened = ch.Open(path, true, true, true, false);
    (receiver ? link.WirelessMode : link.Open) = opened;
  }
  if (opened) device.StartNotificationThread(channel);
}

void DeviceDiscovery::CloseNotifyChannel(CKestravaUSBDevice& device, NotifyChannel channel) {
  const bool receiver = channel == NotifyChannel::kReceiver;
  CommandLink& link = device.NotifyLink;
  device.StopNotificationThread(channel);  // closes the channel under its lock
  // Closes again under the lock and clears the flag even when no reader was running.
  std::lock_guard<std::mutex> hold(receiver ? link.ReceiverLock : link.TransferLock);
  (receiver ? link.Receiver : link.Wired).Close();
  (receiver ? link.WirelessMode : link.Open) = false;
}

}  // namespace qv::ui
