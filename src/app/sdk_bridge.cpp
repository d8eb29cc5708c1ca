/*
 * Serves the app's devices to lighting clients through a server. The window thread builds a
 * snapshot of controllers (modes, zones, LEDs) and profile names, and client requests read or act
 * on it. Rebuild runs on device connect and disconnect, on profile load, and every second while
 * the server runs, and swaps the snapshot under lock_. Reads and LED writes run under the lock on
 * the caller's thread. Mode changes and profile loads are posted to the window as tasks that first
 * check the device is still live. Configure validates, stores and restarts the server; Stop hands
 * every device back to its effects.
 */
#include "app/sdk_bridge.h"

#include <arpa/inet.h>

#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <set>

#include "app/control_service.h"
#include "app/light_flows.h"
#include "app/main_wnd.h"
#include "devices/device_families.h"
#include "devices/keyboard_device.h"
#include "devices/keyboard_effect_tables.h"
#include "keys/key_code_tables.h"
#include "keys/logical_key_table.h"
#include "lighting/light_model.h"
#include "transport/catalogue.h"
#include "ui/language.h"
#include "ui/settings_file.h"

namespace qv::ui {

namespace {

// Levels run 0 to 4; values from the record and from clients are clamped to 4 in both directions.
constexpr int kLevelMax = 4;  // brightness and speed levels of the light record
constexpr const char* kVendor = "QV5307";

// Links a device family to the protocol's device type and to the zone name, which also prefixes
// the LED names of devices other than keyboards.
struct KindInfo {
  DeviceFamily family;
  int32_t type;
  const char* zone;
};
// In the order controllers are listed.
constexpr std::array<KindInfo, kFamilyCount> kKinds = {{
    {DeviceFamily::kKeyboard, sdk::kTypeKeyboard, "Keyboard"},
    {DeviceFamily::kMouse, sdk::kTypeMouse, "Mouse"},
    {DeviceFamily::kMousePad, sdk::kTypeMousemat, "Mousepad edge"},
    {DeviceFamily::kHeadset, sdk::kTypeHeadset, "Headset"},
}};

// The high byte in hex, then the low byte as two hex digits: 0x0123 becomes "1.23", and 0x1A05
// becomes "1a.05".
std::string FirmwareText(uint16_t version) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%02x", version >> 8, version & 0xFF);
  return text;
}

// The name of a keyboard key as the page names it (its factory function), in the window's
// language.
std::string KeyName(size_t logicalKey) {
  // Each text id is translated, and an id without a translation is used as it is. No ids gives
  // "Key <n>" with the logical index; otherwise the parts are joined with '+', so ids translated
  // as Ctrl and C give "Key: Ctrl+C".
  const KeyFunctionName name = NameOfKeyFunction(LogicalKeyTable()[logicalKey]);
  QStringList parts;
  for (std::string_view id : name.textIds) {
    const QString text = CResourceManager::Text(QString::fromUtf8(id.data(), id.size()));
    parts << (text.isEmpty() ? QString::fromUtf8(id.data(), id.size()) : text);
  }
  if (parts.isEmpty()) return "Key " + std::to_string(logicalKey);
  return "Key: " + parts.join(QLatin1Char('+')).toStdString();
}

// When the layout leaves every control at kKeep, any is false and on() is true for all, so the
// mode claims speed, brightness, direction and a colour; once any state is set, only those at kOn
// count. Speed is also claimed when speedShown is on, and a colour when the palette is on. The
// values come from the current record, and fx picks right over left.
sdk::Mode ModeOf(const std::string& name, int effect, int layout, const LightSettings& record) {
  sdk::Mode m;
  m.name = name;
  m.value = effect;
  const LightControlStates states = ControlStatesFor(layout, effect);
  const bool any = states.speed != Switch::kKeep || states.brightness != Switch::kKeep ||
                   states.direction != Switch::kKeep || states.colorLayout != Switch::kKeep;
  auto on = [any](Switch s) { return !any || s == Switch::kOn; };
  m.flags = sdk::kModeManualSave;
  if (on(states.speed) || states.speedShown == Switch::kOn) m.flags |= sdk::kModeHasSpeed;
  if (on(states.brightness)) m.flags |= sdk::kModeHasBrightness;
  if (on(states.direction)) m.flags |= sdk::kModeHasDirectionLR;
  if (on(states.colorLayout) || states.palette == Switch::kOn) {
    m.flags |= sdk::kModeHasModeSpecificColor;
    // Exactly one colour, taken from the record's red, green and blue.
    m.colorsMin = m.colorsMax = 1;
    m.colorMode = sdk::kColorModeModeSpecific;
    m.colors = {sdk::MakeColor(record.red, record.green, record.blue)};
  }
  m.speedMax = kLevelMax;
  m.brightnessMax = kLevelMax;
  m.speed = std::min<uint32_t>(record.speed, kLevelMax);
  m.brightness = std::min<uint32_t>(record.light, kLevelMax);
  m.direction = record.fx ? sdk::kDirectionRight : sdk::kDirectionLeft;
  return m;
}

}  // namespace

// Connects and disconnects also tell clients the device list changed; a profile load only rebuilds
// the snapshot.
SdkBridge::SdkBridge(CMainWnd& window, ControlService& control, QObject* parent)
    : QObject(parent), window_(window), control_(control) {
  connect(&window_, &CMainWnd::DeviceConnected, this, [this] {
    Rebuild();
    server_.NotifyDeviceListUpdated();
  });
  connect(&window_, &CMainWnd::DeviceDisconnected, this, [this] {
    Rebuild();
    server_.NotifyDeviceListUpdated();
  });
  connect(&window_, &CMainWnd::ProfileLoaded, this, [this] { Rebuild(); });
  // Changes made in the window (an effect picked, a profile renamed) reach the clients' next
  // request within a second.
  refresh_.setInterval(1000);
  connect(&refresh_, &QTimer::timeout, this, [this] { Rebuild(); });
}

// Stop takes every device out of direct colours, so destroying the bridge hands the lights back to
// their effects.
SdkBridge::~SdkBridge() {
  Stop();
}

bool SdkBridge::FromEnvironment(QString* address, uint16_t* port) {
  const QString value = qEnvironmentVariable("QV5307_SDK_SERVER").trimmed();
  if (value.isEmpty() || value == QLatin1String("0")) return false;
  *address = QStringLiteral("127.0.0.1");
  *port = sdk::kDefaultPort;
  if (value == QLatin1String("1")) return true;
  QString portText = value;
  const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) {
    *address = value.left(colon);
    portText = value.mid(colon + 1);
  }
  bool ok = false;
  const uint n = portText.toUInt(&ok);
  if (!ok || n > 65535) return false;
  *port = static_cast<uint16_t>(n);
  return true;
}

namespace {

// An IPv4 address in dotted form; false for anything else.
bool ParseIPv4(const QString& text, in_addr* address) {
  // inet_pton returns 1 only for a dotted IPv4 address; host names and IPv6 text fail.
  return inet_pton(AF_INET, text.toLatin1().constData(), address) == 1;
}

QString SettingsPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return folder + QStringLiteral("/QV5307/QV5307.conf");
}

}  // namespace

// Each value keeps the Settings default unless it is valid: the address only when it parses as
// IPv4, the port only when it is an integer from 1 to 65535. Enabled defaults to false.
SdkBridge::Settings SdkBridge::ReadSettings() {
  const QSettings file(SettingsPath(), QSettings::IniFormat);
  Settings s;
  s.enabled = file.value(QStringLiteral("LightingServer/Enabled"), false).toBool();
  const QString address = file.value(QStringLiteral("LightingServer/Address")).toString();
  in_addr parsed{};
  if (ParseIPv4(address, &parsed)) s.address = address;
  bool ok = false;
  const int port = file.value(QStringLiteral("LightingServer/Port")).toInt(&ok);
  if (ok && port > 0 && port <= 65535) s.port = port;
  return s;
}

bool SdkBridge::IsIPv4(const QString& address) {
  in_addr parsed{};
  return ParseIPv4(address, &parsed);
}

bool SdkBridge::Exposed(const QString& address) {
  in_addr parsed{};
  return !ParseIPv4(address, &parsed) || (ntohl(parsed.s_addr) >> 24) != 127;
}

// Bad input returns a message before anything changes. After that the choice is kept in memory and
// in the file, and the server is stopped and started again only if enabled. A start error takes
// precedence over a failed save; an empty string means success.
QString SdkBridge::Configure(const Settings& settings) {
  in_addr parsed{};
  if (!ParseIPv4(settings.address, &parsed)) {
    return QStringLiteral("\"%1\" is not an IPv4 address").arg(settings.address);
  }
  if (settings.port < 1 || settings.port > 65535) {
    return QStringLiteral("port %1 is out of range (1 to 65535)").arg(settings.port);
  }
  settings_ = settings;
  const bool stored = ChangeSettingsFile(SettingsPath(), [&settings](QSettings& file) {
    file.setValue(QStringLiteral("LightingServer/Enabled"), settings.enabled);
    file.setValue(QStringLiteral("LightingServer/Address"), settings.address);
    file.setValue(QStringLiteral("LightingServer/Port"), settings.port);
  });
  Stop();
  QString error;
  if (settings.enabled) error = Start(settings.address, static_cast<uint16_t>(settings.port));
  if (!stored && error.isEmpty()) {
    error = QStringLiteral("the choice could not be saved in %1").arg(SettingsPath());
  }
  return error;
}

// Start's error is not returned; it stays in lastError_, and StateChanged tells listeners.
void SdkBridge::StartFromSettings() {
  settings_ = ReadSettings();
  if (settings_.enabled) Start(settings_.address, static_cast<uint16_t>(settings_.port));
}

// The snapshot is built before the server starts, so the first client already sees the devices;
// the refresh timer runs only after a successful start.
QString SdkBridge::Start(const QString& address, uint16_t port) {
  Rebuild();
  sdk::SdkServerOptions options;
  options.address = address.toStdString();
  options.port = port;
  const std::string error = server_.Start(options);
  if (error.empty()) refresh_.start();
  lastError_ = QString::fromStdString(error);
  Q_EMIT StateChanged();
  return lastError_;
}

void SdkBridge::Stop() {
  refresh_.stop();
  server_.Stop();
  // The lights go back to their effects when no client drives them any more.
  for (CKestravaUSBDevice* d : window_.Families().All()) d->SetDirectColors(false);
  // StateChanged is emitted even when nothing was running.
  Q_EMIT StateChanged();
}

// Null for a missing, closed or hidden device, so Rebuild and the posted tasks skip such devices.
CKestravaUSBDevice* SdkBridge::Live(CKestravaUSBDevice* device) const {
  if (!device || !device->Link.Open || !window_.IsEntryVisible(device)) return nullptr;
  return device;
}

// An unknown type code leaves the family as keyboard, and a family missing from kKinds falls back
// to the first entry. The name is the model name when the window has a block for the device, else
// the control id. A zero firmware version gives an empty string, and the location shows the USB
// vendor and product ids as four hex digits each.
SdkBridge::Entry SdkBridge::Describe(CKestravaUSBDevice& d) const {
  Entry e;
  e.device = &d;
  sdk::Controller& c = e.controller;
  DeviceFamily family = DeviceFamily::kKeyboard;
  FamilyOfType(d.GetTypeCode(), &family);
  const KindInfo* kind = &kKinds[0];
  for (const KindInfo& k : kKinds) {
    if (k.family == family) kind = &k;
  }
  const DeviceBlock* block = window_.BlockOf(&d);
  const char* model = block ? ModelNameOfKind(block->kindRow) : nullptr;
  const std::string id = ControlService::IdOf(d).toStdString();
  c.type = kind->type;
  c.name = model ? model : id;
  c.vendor = kVendor;
  c.description = std::string(kVendor) + " " + id + (d.IsWireless() ? " (receiver)" : " (cable)");
  const uint16_t version = d.Link.Active().VersionNumber();
  c.version = version ? FirmwareText(version) : "";
  char location[32];
  std::snprintf(location, sizeof location, "USB %04x:%04x", d.GetInterface().VendorId,
                d.GetInterface().ProductId);
  c.location = location;

  // Modes: "Direct" first, then the effects the lighting panel offers.
  sdk::Mode direct;
  // Mode 0 is Direct with value -1, and effects[0] is -1 to match: effects[m] is the effect-list
  // index that client mode m selects.
  direct.name = "Direct";
  direct.value = -1;
  direct.flags = sdk::kModeHasPerLedColor;
  direct.colorMode = sdk::kColorModePerLed;
  c.modes.push_back(direct);
  e.effects.push_back(-1);
  const LightSettings record = d.GetLightRecord();
  const EffectList& list = d.GetEffectList();
  c.activeMode = 0;
  std::set<std::string> names;
  // Built-in effects come first in the list index, then user effects. Hidden built-ins, empty
  // names and repeated names are skipped, so mode numbers stay compact: if built-in 1 is hidden,
  // effect 0 is mode 1 and effect 2 is mode 2. The active mode matches the record's selectItem,
  // unless direct colours are on, in which case it stays 0.
  for (size_t i = 0; i < list.Size(); ++i) {
    std::string name;
    if (i < list.builtIn.size()) {
      if (!list.builtIn[i].visible) continue;
      name =
          ControlService::EffectNameOf(QString::fromStdString(list.builtIn[i].name)).toStdString();
    } else {
      name = list.user[i - list.builtIn.size()].name;
    }
    if (name.empty() || !names.insert(name).second) continue;
    if (!d.DirectColors() && record.selectItem == i) {
      c.activeMode = static_cast<int32_t>(c.modes.size());
    }
    // User effects keep their list index as the value; only built-ins get it replaced with the
    // device code.
    c.modes.push_back(ModeOf(name, static_cast<int>(i), d.LightLayoutType(), record));
    // The mode's value is the effect's device code, as the settings record carries it.
    if (i < list.builtIn.size()) c.modes.back().value = list.builtIn[i].value;
    e.effects.push_back(static_cast<int>(i));
  }

  // LEDs and zones.
  sdk::Zone zone;
  zone.name = kind->zone;
  if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(&d)) {
    // The keys as they sit: the rows and key columns of the effect layout, then any lit key
    // the layout does not place.
    const auto& leds = keyboard->GetLedMap();
    // Row 0 of the effect map is left out, so the matrix has kMapRows - 1 rows across the key
    // columns; cells without a lit key stay kNoLed.
    constexpr size_t kRows = kMapRows - 1, kColumns = kLastKeyColumn - kFirstKeyColumn + 1;
    zone.type = sdk::kZoneMatrix;
    zone.matrixHeight = kRows;
    zone.matrixWidth = kColumns;
    zone.matrix.assign(kRows * kColumns, sdk::kNoLed);
    std::set<size_t> placed;
    for (size_t r = 1; r < kMapRows; ++r) {
      for (size_t col = kFirstKeyColumn; col <= kLastKeyColumn; ++col) {
        const size_t key = kEffectColumnMap[col][r];
        // Keys outside the logical table, keys without an LED position, and keys already placed in
        // an earlier cell are skipped, so each key gets one LED.
        if (key >= kLogicalKeyCount || leds[key] == kNoPosition || !placed.insert(key).second) {
          continue;
        }
        // The cell holds the LED's index in e.lights, which is also its index in c.leds.
        zone.matrix[(r - 1) * kColumns + (col - kFirstKeyColumn)] =
            static_cast<uint32_t>(e.lights.size());
        e.lights.push_back(static_cast<int>(key));
      }
    }
    // Lit keys the map never places are appended after the matrix LEDs; they get LED entries but
    // no cell.
    for (size_t key = 0; key < kLogicalKeyCount; ++key) {
      if (leds[key] != kNoPosition && !placed.count(key)) e.lights.push_back(static_cast<int>(key));
    }
    for (int key : e.lights) c.leds.push_back({KeyName(static_cast<size_t>(key)), 0});
  } else {
    // One LED per light, named from the zone, as in "Mouse LED 1"; more than one light makes the
    // zone linear.
    zone.type = d.GetLightCount() > 1 ? sdk::kZoneLinear : sdk::kZoneSingle;
    for (uint32_t i = 0; i < d.GetLightCount(); ++i) {
      e.lights.push_back(static_cast<int>(i));
      c.leds.push_back({std::string(kind->zone) + " LED " + std::to_string(i + 1), 0});
    }
  }
  // Each LED's value is its own index.
  for (size_t i = 0; i < c.leds.size(); ++i) c.leds[i].value = static_cast<uint32_t>(i);
  zone.ledsMin = zone.ledsMax = zone.ledsCount = static_cast<uint32_t>(e.lights.size());
  // A device with no lights gets no zone.
  if (!e.lights.empty()) c.zones.push_back(zone);
  return e;
}

// Devices are gathered family by family in kKinds order, and client controller indices follow that
// order. Profile names are merged across devices in first-seen order without duplicates; a device
// whose listing fails adds none. Only the final swap takes the lock, so readers never wait while
// the snapshot is built.
void SdkBridge::Rebuild() {
  std::vector<Entry> entries;
  std::vector<std::string> profiles;
  for (const KindInfo& k : kKinds) {
    for (CKestravaUSBDevice* d : window_.Families().Snapshot(k.family)) {
      if (!Live(d)) continue;
      entries.push_back(Describe(*d));
      QStringList names;
      int selected = -1;
      const QString id = ControlService::IdOf(*d);
      if (!control_.ListProfiles(id, &names, &selected).IsError()) {
        for (const QString& n : names) {
          const std::string name = n.toStdString();
          if (std::find(profiles.begin(), profiles.end(), name) == profiles.end()) {
            profiles.push_back(name);
          }
        }
      }
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  entries_ = std::move(entries);
  profiles_ = std::move(profiles);
}

// The snapshot is copied, then the colours are read from the devices at this moment in LED order.
// A device in direct colours reports mode 0 whatever the snapshot holds.
std::vector<sdk::Controller> SdkBridge::Controllers() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<sdk::Controller> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) {
    out.push_back(e.controller);
    // The colours as they are this moment (the light colours are any thread's to read).
    sdk::Controller& c = out.back();
    c.colors.clear();
    for (int light : e.lights) {
      const Rgb rgb = LightRgb(e.device->GetLightColor(light));
      c.colors.push_back(sdk::MakeColor(rgb.red, rgb.green, rgb.blue));
    }
    if (e.device->DirectColors()) c.activeMode = 0;
  }
  return out;
}

// Under the lock, the client's indices are checked against the snapshot and turned into a device
// and an effect index; an out-of-range controller or mode is ignored. The work runs later on the
// window thread: the QPointer stops it if the bridge is gone, and Live stops it if the device is
// closed or hidden.
void SdkBridge::UpdateMode(uint32_t index, int32_t mode, const sdk::Mode& fields, bool save) {
  (void)save;  // a mode chosen is stored in the profile and saved either way, as in the window
  CKestravaUSBDevice* device = nullptr;
  int effect = -1;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= entries_.size() || mode < 0 ||
        static_cast<size_t>(mode) >= entries_[index].effects.size()) {
      return;
    }
    device = entries_[index].device;
    effect = entries_[index].effects[static_cast<size_t>(mode)];
  }
  QPointer<SdkBridge> self(this);
  window_.PostTask([self, device, effect, fields] {
    if (!self || !self->Live(device)) return;
    if (effect < 0) {
      device->SetDirectColors(true);
    } else if (LightFlows* flows = self->window_.Lighting()) {
      // A field is passed only when its flag is set, otherwise -1 or no colour. Brightness and
      // speed are clamped to 4. The colour is packed as 0xRRGGBB: red 255, green 16 and blue 0
      // give 0xFF1000. Direction is 1 for right and 0 for left.
      const int brightness =
          (fields.flags & sdk::kModeHasBrightness)
              ? static_cast<int>(std::min<uint32_t>(fields.brightness, kLevelMax))
              : -1;
      const int speed = (fields.flags & sdk::kModeHasSpeed)
                            ? static_cast<int>(std::min<uint32_t>(fields.speed, kLevelMax))
                            : -1;
      std::optional<unsigned> rgb;
      if ((fields.flags & sdk::kModeHasModeSpecificColor) && !fields.colors.empty()) {
        const sdk::Color c = fields.colors.front();
        rgb = (unsigned{sdk::RedOf(c)} << 16) | (unsigned{sdk::GreenOf(c)} << 8) | sdk::BlueOf(c);
      }
      const int direction = (fields.flags & sdk::kModeHasDirectionLR)
                                ? (fields.direction == sdk::kDirectionRight ? 1 : 0)
                                : -1;
      flows->SetEffect(*device, effect, brightness, speed, rgb, direction);
    }
    // Rebuilt afterwards so the next client read shows the new mode.
    self->Rebuild();
  });
}

// effects[0] is -1, so this only turns direct colours on; the empty fields are never read.
void SdkBridge::SetCustomMode(uint32_t index) {
  sdk::Mode direct;
  UpdateMode(index, 0, direct, false);
}

// Runs on the caller's thread under the lock. Colours fill the lights from LED first onward, and
// any past the last LED are dropped: first 100 on a device with 104 LEDs applies only four
// colours.
void SdkBridge::UpdateLeds(uint32_t index, uint32_t first, const std::vector<sdk::Color>& colors) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index >= entries_.size()) return;
  const Entry& e = entries_[index];
  // Colours sent to a device that runs an effect take it into direct colours, as clients that
  // only ever send colours expect.
  if (!e.device->DirectColors()) e.device->SetDirectColors(true);
  for (size_t i = 0; i < colors.size() && first + i < e.lights.size(); ++i) {
    const sdk::Color c = colors[i];
    e.device->SetLightColor(e.lights[first + i],
                            PackLightColor({sdk::RedOf(c), sdk::GreenOf(c), sdk::BlueOf(c)}, 255));
  }
}

// A copy of the names merged by the last Rebuild.
std::vector<std::string> SdkBridge::Profiles() {
  std::lock_guard<std::mutex> hold(lock_);
  return profiles_;
}

// Runs on the window thread; the result of SelectProfile is not checked.
void SdkBridge::LoadProfile(const std::string& name) {
  QPointer<SdkBridge> self(this);
  const QString wanted = QString::fromStdString(name);
  window_.PostTask([self, wanted] {
    if (!self) return;
    // Every connected device that has a profile of that name takes it.
    for (const KindInfo& k : kKinds) {
      for (CKestravaUSBDevice* d : self->window_.Families().Snapshot(k.family)) {
        if (!self->Live(d)) continue;
        self->control_.SelectProfile(ControlService::IdOf(*d), wanted);
      }
    }
    self->Rebuild();
  });
}

// Saving over or deleting the user's profiles is not offered to network clients: a client on
// the desk's other computer must not be able to remove what the user keeps. The window does
// both.
void SdkBridge::SaveProfile(const std::string& name) {
  (void)name;
}
// Does nothing, like SaveProfile.
void SdkBridge::DeleteProfile(const std::string& name) {
  (void)name;
}

}  // namespace qv::ui
