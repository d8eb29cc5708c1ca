/*
 * Answers control requests that arrive over D-Bus through a ControlEndpoint, by resolving a device
 * id to a connected device and then driving the main window's own panels and operations, so that a
 * call changes what the window shows and stores. Each request method validates every argument
 * before changing anything and reports failure as a ControlError value rather than a message box.
 * The set read_ holds the devices the service treats as present; it is seeded at construction and
 * kept current by the window's connect and disconnect signals, which are also forwarded to the
 * endpoint as DeviceAdded, DeviceRemoved and ProfileChanged. SaveWatch is created around each
 * change so that a save failing inside the window is turned into the call's answer.
 */
#include "app/control_service.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <limits>
#include <optional>

#include "app/device_power.h"
#include "app/main_wnd.h"
#include "app/profile_follow.h"
#include "app/sdk_bridge.h"
#include "devices/device_families.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "mouse/dpi_conversion.h"
#include "mouse/dpi_panel.h"
#include "mouse/ui/dpi_control.h"
#include "profiles/json_file_store.h"
#include "profiles/names.h"
#include "profiles/ui/device_profile.h"
#include "transport/catalogue.h"
#include "ui/control_ops.h"

namespace qv::ui {

namespace {

namespace err = control_error;

// Ties a device family to the id callers name it by; kKinds' order decides the order of listings
// and which device an empty id falls back to.
struct KindId {
  DeviceFamily family;
  const char* id;
  const char* type;  // the model table's type of the kind
};
// In the order devices are listed.
constexpr std::array<KindId, kFamilyCount> kKinds = {{
    {DeviceFamily::kKeyboard, "keyboard", "KB"},
    {DeviceFamily::kMouse, "mouse", "MS"},
    {DeviceFamily::kMousePad, "mousepad", "TM43"},
    {DeviceFamily::kHeadset, "headset", ""},
}};

// Accepted inclusively by SetEffect, so 0 to 4 passes and 5 is out of range.
constexpr int kLevelMax = 4;  // brightness and speed levels
// The count of both the keyboard's polling-rate options and its repeat-delay options; the stored
// option number indexes kPollingRates directly.
constexpr int kOptionCount = 4;
constexpr int kPollingRates[kOptionCount] = {125, 250, 500, 1000};
// The mouse's DPI page has a fifth option.
constexpr int kMousePollingOptions = 5;
// Indexed by the mouse's stored report stage, so stage 4 reads as 2000 Hz.
constexpr int kMousePollingRates[kMousePollingOptions] = {125, 250, 500, 1000, 2000};
// Repeat-delay option i stands for (i + 1) * 250 ms: option 0 is 250 ms and option 3 is 1000 ms.
constexpr int kRepeatDelayStepMs = 250;
// The System page's switches: setting name, option control.
constexpr std::pair<const char*, const char*> kSwitches[] = {
    {"win-lock", "winlockflag_option"},
    {"w-switch", "wflag_option"},
    {"six-key-switch", "6flag_option"},
};

// Joins the ids in kKinds order for error messages, giving "keyboard, mouse, mousepad, headset".
QString KnownIds() {
  QStringList ids;
  for (const KindId& k : kKinds) ids << QString::fromLatin1(k.id);
  return ids.join(QStringLiteral(", "));
}

// "RRGGBB" or "#RRGGBB".
std::optional<unsigned> ParseColor(const QString& text) {
  // Trims, drops at most one leading '#' and then demands exactly six characters, which toUInt
  // must read as hexadecimal: "#FF8000" gives 0xFF8000, while "FF80" or "GGGGGG" gives nullopt.
  // Six digits keep the value within 0xFFFFFF.
  QString hex = text.trimmed();
  if (hex.startsWith(QLatin1Char('#'))) hex.remove(0, 1);
  if (hex.size() != 6) return std::nullopt;
  bool ok = false;
  const unsigned value = hex.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return value;
}

// An integer option: D-Bus integers of any width arrive as such; a string is not one. The whole
// value is kept, so that 2^32 + 2 is out of range rather than 2 (an unsigned value beyond the
// signed range reads as the largest signed one, out of every range too).
std::optional<long long> IntegerOf(const QVariant& value) {
  // Goes by the variant's exact type, so a double or a string such as "3" is rejected rather than
  // converted.
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
      return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
      // Example: an unsigned 2^64 - 1 becomes the largest long long, which then fails every range
      // check that follows.
      const qulonglong n = value.toULongLong();
      return n > static_cast<qulonglong>(std::numeric_limits<long long>::max())
                 ? std::numeric_limits<long long>::max()
                 : static_cast<long long>(n);
    }
    default:
      return std::nullopt;
  }
}

std::optional<bool> BooleanOf(const QVariant& value) {
  // Takes a real boolean, or an integer that is exactly 0 or 1; 2, -1 and strings give nullopt.
  if (value.metaType().id() == QMetaType::Bool) return value.toBool();
  const std::optional<long long> n = IntegerOf(value);
  if (n && (*n == 0 || *n == 1)) return *n == 1;
  return std::nullopt;
}

// Why a file could not be written, as a user can act on it.
QString WriteFailureReason(const QString& path, int code) {
  // The store's own codes come first because they name the cause exactly; the probes below run
  // from the folder down to the file, so a missing folder is reported before a read-only file.
  if (code == kStoreNotRegular) {
    return QStringLiteral("it is not a regular file (a folder, device, pipe or socket)");
  }
  if (code == kStoreNotOurs) {
    return QStringLiteral("it is a link, or a file, of another user in a shared folder");
  }
  const QFileInfo file(path);
  const QFileInfo folder(file.absolutePath());
  if (!folder.exists())
    return QStringLiteral("the folder %1 does not exist").arg(folder.filePath());
  if (!folder.isDir()) return QStringLiteral("%1 is not a folder").arg(folder.filePath());
  if (file.isDir()) return QStringLiteral("a folder of that name is in the way");
  if (!folder.isWritable()) {
    return QStringLiteral("you may not write in the folder %1").arg(folder.filePath());
  }
  if (file.exists() && !file.isWritable()) return QStringLiteral("the file is read-only");
  // Reached only when the file system shows no cause, so the code alone picks the text.
  switch (code) {
    case kStoreWriteFailed:
      return QStringLiteral("writing failed; the disk may be full");
    case kStoreRenameFailed:
      return QStringLiteral("the finished file could not replace the old one");
    case kStoreTooLarge:
    case kStoreEncodeFailed:
      return QStringLiteral("the profile could not be turned into a file");
    default:
      return QStringLiteral("the file could not be created");
  }
}

// While a change asked for over the bus runs: a save that fails is caught for the answer (the
// caller is told, and no window opens for a call).
class SaveWatch {
 public:
  // Registers failure_ with the window for the watch's whole life and unregisters in the
  // destructor, so it must be created before the change runs and read with Result before it goes
  // out of scope. Copying is deleted because a copy's destructor would clear the registration
  // while the original still expected to receive failures.
  explicit SaveWatch(CMainWnd& window) : window_(window) { window_.WatchSaveFailures(&failure_); }
  ~SaveWatch() { window_.WatchSaveFailures(nullptr); }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // No error when everything was saved; else Failed, saying what was changed but not kept.
  ControlError Result(const QString& what) const {
    // failure_ stays empty unless the window stored a save failure in it while the watch was
    // registered.
    if (!failure_) return {};
    return ControlError::Of(
        err::kFailed,
        QStringLiteral("%1, but could not be saved (%2): %3; it is lost when the program ends.")
            .arg(what, failure_->path, WriteFailureReason(failure_->path, failure_->code)));
  }

 private:
  CMainWnd& window_;
  std::optional<CMainWnd::SaveFailure> failure_;
};

// The high byte is printed in hex without padding and the low byte as two zero-padded hex digits:
// 0x0104 gives "1.04" and 0x0A05 gives "a.05".
QString FirmwareText(uint16_t version) {
  // Stored as BCD: 0x0104 is version 1.04.
  return QStringLiteral("%1.%2")
      .arg(version >> 8, 0, 16)
      .arg(version & 0xFF, 2, 16, QLatin1Char('0'));
}

}  // namespace

// Seeds read_ with the devices whose link is already open and whose entry the window shows; the
// connections below keep it current from then on.
ControlService::ControlService(CMainWnd& window, QObject* parent)
    : QObject(parent), window_(window), endpoint_(std::make_unique<ControlEndpoint>(*this)) {
  for (CKestravaUSBDevice* d : window_.Families().All()) {
    if (d->Link.Open && window_.IsEntryVisible(d)) read_.insert(d);
  }
  // The device joins read_ whatever its type, but the endpoint's signal is raised only for devices
  // whose type maps to a kind id.
  connect(&window_, &CMainWnd::DeviceConnected, this, [this](CKestravaUSBDevice* d) {
    read_.insert(d);
    const QString id = IdOf(*d);
    if (!id.isEmpty()) Q_EMIT endpoint_->DeviceAdded(id);
  });
  connect(&window_, &CMainWnd::DeviceDisconnected, this, [this](CKestravaUSBDevice* d) {
    read_.erase(d);
    const QString id = IdOf(*d);
    if (!id.isEmpty()) Q_EMIT endpoint_->DeviceRemoved(id);
  });
  // Announces the name of the profile the device's panel now selects; nothing is sent when the
  // device has no profile panel or the selected index falls outside the list.
  connect(&window_, &CMainWnd::ProfileLoaded, this, [this](CKestravaUSBDevice* d) {
    const QString id = IdOf(*d);
    CDeviceProfileUI* panel = nullptr;
    CKestravaUSBDevice* device = nullptr;
    if (id.isEmpty() || ResolvePanel(id, &device, &panel).IsError()) return;
    const qv::ProfileList& list = panel->Model();
    const int selected = list.SelectedIndex();
    if (selected < 0 || selected >= static_cast<int>(list.Entries().size())) return;
    Q_EMIT endpoint_->ProfileChanged(
        id, QString::fromStdString(list.Entries()[static_cast<size_t>(selected)].name));
  });
}

ControlService::~ControlService() = default;

// Succeeds only as far as the endpoint's own export does; its result is returned unchanged.
bool ControlService::Export(QDBusConnection connection) {
  return endpoint_->Export(std::move(connection));
}

// Maps the device's type code to a family and the family to its kKinds id; an unknown type code,
// or a family missing from kKinds, gives an empty string.
QString ControlService::IdOf(const CKestravaUSBDevice& device) {
  DeviceFamily family;
  if (!FamilyOfType(device.GetTypeCode(), &family)) return {};
  for (const KindId& k : kKinds) {
    if (k.family == family) return QString::fromLatin1(k.id);
  }
  return {};
}

// Strips the 13-character "light_effect_" prefix and the 5-character "_text" suffix, then turns
// underscores into hyphens: "light_effect_color_wave_text" becomes "color-wave". Any text without
// both affixes is returned unchanged.
QString ControlService::EffectNameOf(const QString& textId) {
  QString name = textId;
  if (!name.startsWith(QLatin1String("light_effect_")) || !name.endsWith(QLatin1String("_text"))) {
    return name;
  }
  name = name.mid(13, name.size() - 13 - 5);
  return name.replace(QLatin1Char('_'), QLatin1Char('-'));
}

// All three must hold: the service saw the device, its link is open, and the window shows its
// entry.
bool ControlService::Connected(const CKestravaUSBDevice* device) const {
  return device && read_.count(device) != 0 && device->Link.Open && window_.IsEntryVisible(device);
}

// Ids are matched after trimming and lower-casing. An empty id takes the device the window
// currently shows if it is connected, otherwise the first connected device in kKinds order. A
// known id takes the first connected device of its family, giving NotConnected when none is; any
// other id gives UnknownDevice. *device is null whenever an error is returned.
ControlError ControlService::Resolve(const QString& id, CKestravaUSBDevice** device) const {
  *device = nullptr;
  const QString wanted = id.trimmed().toLower();
  if (wanted.isEmpty()) {
    CKestravaUSBDevice* shown = window_.CurrentDevice();
    if (Connected(shown)) {
      *device = shown;
      return {};
    }
    for (const KindId& k : kKinds) {
      for (CKestravaUSBDevice* d : window_.Families().Snapshot(k.family)) {
        if (Connected(d)) {
          *device = d;
          return {};
        }
      }
    }
    return ControlError::Of(err::kNotConnected, QStringLiteral("No device is connected."));
  }
  for (const KindId& k : kKinds) {
    if (wanted != QLatin1String(k.id)) continue;
    for (CKestravaUSBDevice* d : window_.Families().Snapshot(k.family)) {
      if (Connected(d)) {
        *device = d;
        return {};
      }
    }
    return ControlError::Of(err::kNotConnected,
                            QStringLiteral("The %1 is not connected.").arg(wanted));
  }
  return ControlError::Of(
      err::kUnknownDevice,
      QStringLiteral("Unknown device \"%1\"; devices are named %2.").arg(id, KnownIds()));
}

// The panel is looked up by the control name "DeviceProfileItem" on the device's page; a device
// with no block or no such control gives NotSupported, with *panel left null.
ControlError ControlService::ResolvePanel(const QString& id, CKestravaUSBDevice** device,
                                          CDeviceProfileUI** panel) const {
  *panel = nullptr;
  ControlError error = Resolve(id, device);
  if (error.IsError()) return error;
  DeviceBlock* block = window_.BlockOf(*device);
  *panel = block ? FindControlAs<CDeviceProfileUI>(block->page.data(),
                                                   QStringLiteral("DeviceProfileItem"))
                 : nullptr;
  if (!*panel) {
    return ControlError::Of(err::kNotSupported,
                            QStringLiteral("The %1 has no profiles.").arg(IdOf(**device)));
  }
  return {};
}

// Compares case-insensitively and returns the first match, so "GAMING" finds "Gaming"; -1 when
// nothing matches.
int ControlService::ProfileIndex(const CDeviceProfileUI& panel, const QString& name) {
  const std::vector<qv::ProfileEntry>& entries = panel.Model().Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (QString::fromStdString(entries[i].name).compare(name, Qt::CaseInsensitive) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Adds one map per connected device, in kKinds order. "id" and "kind" both carry the family's id,
// and "model" falls back to that id when the window's block has no model name.
ControlError ControlService::ListDevices(QList<QVariantMap>* devices) {
  for (const KindId& k : kKinds) {
    for (CKestravaUSBDevice* d : window_.Families().Snapshot(k.family)) {
      if (!Connected(d)) continue;
      QVariantMap entry;
      entry.insert(QStringLiteral("id"), QString::fromLatin1(k.id));
      entry.insert(QStringLiteral("kind"), QString::fromLatin1(k.id));
      // The model the window's device list shows.
      const DeviceBlock* block = window_.BlockOf(d);
      const char* model = block ? ModelNameOfKind(block->kindRow) : nullptr;
      entry.insert(QStringLiteral("model"),
                   model ? QString::fromLatin1(model) : QString::fromLatin1(k.id));
      entry.insert(QStringLiteral("link"),
                   d->IsWireless() ? QStringLiteral("receiver") : QStringLiteral("cable"));
      // A version of 0 is reported as an empty firmware string.
      const uint16_t version = d->Link.Active().VersionNumber();
      entry.insert(QStringLiteral("firmware"), version ? FirmwareText(version) : QString());
      // The level the window's power block shows, whichever device reported it; -1 for none.
      const auto* power =
          block ? qobject_cast<const CMpDevicePowerUI*>(block->power.data()) : nullptr;
      entry.insert(QStringLiteral("battery"), power ? power->ShownLevel() : -1);
      devices->append(entry);
    }
  }
  return {};
}

// Turns any id a caller may use, including an empty one, into the kind id of the device Resolve
// picks.
ControlError ControlService::ResolveDevice(const QString& device, QString* id) {
  CKestravaUSBDevice* d = nullptr;
  ControlError error = Resolve(device, &d);
  if (error.IsError()) return error;
  *id = IdOf(*d);
  return {};
}

// Names come out in the list's own order, and *selected is the model's selected index as it
// stands.
ControlError ControlService::ListProfiles(const QString& device, QStringList* names,
                                          int* selected) {
  CKestravaUSBDevice* d = nullptr;
  CDeviceProfileUI* panel = nullptr;
  ControlError error = ResolvePanel(device, &d, &panel);
  if (error.IsError()) return error;
  for (const qv::ProfileEntry& e : panel->Model().Entries())
    *names << QString::fromStdString(e.name);
  *selected = panel->Model().SelectedIndex();
  return {};
}

// The name is matched case-insensitively; the selection itself goes through the window's profile
// manager, and a missing manager or a refused request gives Failed.
ControlError ControlService::SelectProfile(const QString& device, const QString& name) {
  CKestravaUSBDevice* d = nullptr;
  CDeviceProfileUI* panel = nullptr;
  ControlError error = ResolvePanel(device, &d, &panel);
  if (error.IsError()) return error;
  const int index = ProfileIndex(*panel, name);
  if (index < 0) {
    return ControlError::Of(
        err::kProfileNotFound,
        QStringLiteral("The %1 has no profile named \"%2\".").arg(IdOf(*d), name));
  }
  if (!window_.Profiles() || !window_.Profiles()->RequestSelect(d, index)) {
    return ControlError::Of(err::kFailed, QStringLiteral("The profile could not be selected."));
  }
  return {};
}

// An empty name exports the selected profile. The check order is the device's panel, then an
// absolute path, then the profile's existence, so a relative path is refused before any name
// lookup.
ControlError ControlService::ExportProfile(const QString& device, const QString& name,
                                           const QString& path) {
  CKestravaUSBDevice* d = nullptr;
  CDeviceProfileUI* panel = nullptr;
  ControlError error = ResolvePanel(device, &d, &panel);
  if (error.IsError()) return error;
  if (!QDir::isAbsolutePath(path)) {
    return ControlError::Of(
        err::kInvalidArgument,
        QStringLiteral("The file name must be an absolute path: \"%1\".").arg(path));
  }
  const int index = name.isEmpty() ? panel->Model().SelectedIndex() : ProfileIndex(*panel, name);
  if (index < 0) {
    return ControlError::Of(
        err::kProfileNotFound,
        QStringLiteral("The %1 has no profile named \"%2\".").arg(IdOf(*d), name));
  }
  // The profile file as the list names it, written whole to the target, as the panel's export
  // writes the selected one; without the panel's message box, since the caller is told.
  panel->ProfileCount();
  // Reads the profile's stored JSON and writes the whole document to the target through the same
  // store, whose status code also names the failure reason.
  const std::string source = panel->ProfileFilePath(index).toStdString();
  Json::Value document;
  if (panel->Store().ReadJsonFile(source, &document) != JsonReadStatus::kOk) {
    return ControlError::Of(err::kFailed, QStringLiteral("The profile's file could not be read."));
  }
  const int written = panel->Store().WriteJsonFile(path.toStdString(), document);
  if (written != kStoreOk) {
    return ControlError::Of(
        err::kFailed,
        QStringLiteral("Could not write \"%1\": %2.").arg(path, WriteFailureReason(path, written)));
  }
  return {};
}

// Checks run in order: the device's panel, an absolute path, a readable regular file, and room
// below kMaxProfiles. The panel then imports with false so that no message box opens.
ControlError ControlService::ImportProfile(const QString& device, const QString& path,
                                           QString* name) {
  CKestravaUSBDevice* d = nullptr;
  CDeviceProfileUI* panel = nullptr;
  ControlError error = ResolvePanel(device, &d, &panel);
  if (error.IsError()) return error;
  if (!QDir::isAbsolutePath(path)) {
    return ControlError::Of(
        err::kInvalidArgument,
        QStringLiteral("The file name must be an absolute path: \"%1\".").arg(path));
  }
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) {
    return ControlError::Of(err::kInvalidArgument, QStringLiteral("Cannot read \"%1\".").arg(path));
  }
  if (panel->Model().Entries().size() >= static_cast<size_t>(qv::ProfileList::kMaxProfiles)) {
    return ControlError::Of(err::kOutOfRange, QStringLiteral("The %1 already has %2 profiles.")
                                                  .arg(IdOf(*d))
                                                  .arg(qv::ProfileList::kMaxProfiles));
  }
  // Never a message box here: the caller is answered, and may be a script that sends many.
  switch (panel->ImportProfile(path, false)) {
    // The new profile's name is read from the list's last entry.
    case qv::ProfileResult::kDone:
      *name = QString::fromStdString(panel->Model().Entries().back().name);
      return {};
    case qv::ProfileResult::kBadFile:
      return ControlError::Of(err::kInvalidArgument,
                              QStringLiteral("\"%1\" is not a profile file.").arg(path));
    case qv::ProfileResult::kNameInvalid:
      return ControlError::Of(err::kInvalidArgument,
                              QStringLiteral("The file's name holds control characters (such as "
                                             "a line break); rename the file first."));
    // Describes the profile folder by probing the path of the first profile file, with
    // kStoreWriteFailed standing for the general write failure.
    case qv::ProfileResult::kWriteFailed:
      return ControlError::Of(
          err::kFailed, QStringLiteral("The profile could not be stored: %1.")
                            .arg(WriteFailureReason(panel->ProfileFilePath(0), kStoreWriteFailed)));
    default:
      return ControlError::Of(err::kFailed, QStringLiteral("The profile could not be stored."));
  }
}

// Visible built-in effects come first under their short names, each name only once; user effects
// follow under their own names with no duplicate check.
ControlError ControlService::ListEffects(const QString& device, QStringList* effects) {
  CKestravaUSBDevice* d = nullptr;
  ControlError error = Resolve(device, &d);
  if (error.IsError()) return error;
  const EffectList& list = d->GetEffectList();
  for (const BuiltInEffect& e : list.builtIn) {
    const QString name = EffectNameOf(QString::fromStdString(e.name));
    if (e.visible && !effects->contains(name)) *effects << name;
  }
  for (const UserEffect& e : list.user) *effects << QString::fromStdString(e.name);
  return {};
}

// Built-in effects are searched before user effects, and user effect j takes index builtIn.size()
// + j: with 10 built-ins the third user effect is 12. Hidden built-ins are skipped as matches but
// still counted in the index. Every option is checked before the lighting is touched.
ControlError ControlService::SetEffect(const QString& device, const QString& effect,
                                       const QVariantMap& options) {
  CKestravaUSBDevice* d = nullptr;
  ControlError error = Resolve(device, &d);
  if (error.IsError()) return error;
  const EffectList& list = d->GetEffectList();
  int index = -1;
  for (size_t i = 0; i < list.builtIn.size() && index < 0; ++i) {
    const BuiltInEffect& e = list.builtIn[i];
    if (e.visible &&
        EffectNameOf(QString::fromStdString(e.name)).compare(effect, Qt::CaseInsensitive) == 0) {
      index = static_cast<int>(i);
    }
  }
  for (size_t j = 0; j < list.user.size() && index < 0; ++j) {
    if (QString::fromStdString(list.user[j].name).compare(effect, Qt::CaseInsensitive) == 0) {
      index = static_cast<int>(list.builtIn.size() + j);
    }
  }
  if (index < 0) {
    QStringList names;
    // The answer lists the device's effect names so the caller can correct the call.
    ListEffects(device, &names);
    return ControlError::Of(err::kUnknownEffect,
                            QStringLiteral("The %1 has no effect \"%2\"; its effects are: %3.")
                                .arg(IdOf(*d), effect, names.join(QStringLiteral(", "))));
  }
  // -1 in slot 0 (brightness) or slot 1 (speed), and an empty colour, mean the option was not
  // given.
  int levels[2] = {-1, -1};
  std::optional<unsigned> color;
  for (auto it = options.cbegin(); it != options.cend(); ++it) {
    const QString& key = it.key();
    if (key == QLatin1String("brightness") || key == QLatin1String("speed")) {
      const std::optional<long long> n = IntegerOf(it.value());
      if (!n) {
        return ControlError::Of(err::kInvalidArgument,
                                QStringLiteral("\"%1\" must be an integer.").arg(key));
      }
      if (*n < 0 || *n > kLevelMax) {
        return ControlError::Of(err::kOutOfRange, QStringLiteral("%1 %2 is out of range (0 to %3).")
                                                      .arg(key, it.value().toString())
                                                      .arg(kLevelMax));
      }
      levels[key == QLatin1String("speed") ? 1 : 0] = static_cast<int>(*n);
    } else if (key == QLatin1String("color")) {
      color = ParseColor(it.value().toString());
      if (!color) {
        return ControlError::Of(
            err::kInvalidArgument,
            QStringLiteral("Colour \"%1\" is not of the form RRGGBB.").arg(it.value().toString()));
      }
    } else {
      return ControlError::Of(
          err::kInvalidArgument,
          QStringLiteral("Unknown option \"%1\"; options are brightness, speed and color.")
              .arg(key));
    }
  }
  // A missing lighting controller is reported before anything changes.
  if (!window_.Lighting()) return ControlError::Of(err::kFailed, QStringLiteral("No lighting."));
  const SaveWatch saves(window_);
  window_.Lighting()->SetEffect(*d, index, levels[0], levels[1], color);
  return saves.Result(QStringLiteral("The %1's lighting was changed").arg(IdOf(*d)));
}

// The colour is parsed first; Resolve with an empty id only ensures that at least one device is
// connected. *changed is the count SetColorEverywhere reports, or 0 when there is no lighting
// controller.
ControlError ControlService::SetColorAll(const QString& color, int* changed) {
  const std::optional<unsigned> rgb = ParseColor(color);
  if (!rgb) {
    return ControlError::Of(err::kInvalidArgument,
                            QStringLiteral("Colour \"%1\" is not of the form RRGGBB.").arg(color));
  }
  CKestravaUSBDevice* any = nullptr;
  ControlError error = Resolve(QString(), &any);
  if (error.IsError()) return error;
  const SaveWatch saves(window_);
  *changed = window_.Lighting() ? window_.Lighting()->SetColorEverywhere(*rgb) : 0;
  return saves.Result(QStringLiteral("The colour was set"));
}

// The watch is created before the change so that a save failing inside SameLightingFrom is still
// reported; a false result gives NotSupported.
ControlError ControlService::ApplySameLighting(const QString& device) {
  CKestravaUSBDevice* d = nullptr;
  ControlError error = Resolve(device, &d);
  if (error.IsError()) return error;
  const SaveWatch saves(window_);
  if (!window_.Lighting() || !window_.Lighting()->SameLightingFrom(*d)) {
    return ControlError::Of(err::kNotSupported,
                            QStringLiteral("The %1's effect has no match on the other devices; "
                                           "choose breathing, steady, flash, spectrum or off.")
                                .arg(IdOf(*d)));
  }
  return saves.Result(QStringLiteral("The same lighting was given to every device"));
}

// A report stage beyond the five options reads as 125 Hz. dpi-1 onward cover at most
// kMouseStageCount stages; an active stage is given as its X slider value converted to DPI, and an
// inactive one as "off". dpi-stage is 1-based.
void ControlService::MouseSettingsOf(CKestravaMouseDevice& mouse, QVariantMap* settings) {
  // What the mouse's DPI page shows.
  const MouseSettingsFields f = UnpackMouseSettings(mouse.SettingsWords());
  settings->insert(QStringLiteral("polling-rate"),
                   kMousePollingRates[f.reportStage < kMousePollingOptions ? f.reportStage : 0]);
  const DpiConversionValues conversion = mouse.GetDpiConversion();
  const std::vector<DpiStage>& stages = mouse.StageList();
  for (size_t i = 0; i < stages.size() && i < kMouseStageCount; ++i) {
    const QString key = QStringLiteral("dpi-%1").arg(i + 1);
    if (stages[i].active) {
      settings->insert(key, SliderToDpi(conversion, stages[i].dpiX));
    } else {
      settings->insert(key, QStringLiteral("off"));
    }
  }
  settings->insert(QStringLiteral("dpi-stage"), mouse.GetProfile().ActiveDpiStage() + 1);
  settings->insert(QStringLiteral("pointer-speed"), static_cast<int>(f.mouseSpeed));
  settings->insert(QStringLiteral("pointer-precision"), f.pointerPrecision != 0);
  settings->insert(QStringLiteral("scroll-lines"), static_cast<int>(f.wheelLines));
  settings->insert(QStringLiteral("page-scrolling"), f.scrollPage != 0);
  settings->insert(QStringLiteral("double-click"), static_cast<int>(f.doubleClickTime));
}

// Only polling-rate is accepted, as an exact match of a listed rate: 2000 selects option 4, while
// 1500 or a non-integer gives OutOfRange. An empty map changes nothing and succeeds.
ControlError ControlService::SetMouseSettings(CKestravaMouseDevice& mouse,
                                              const QVariantMap& settings) {
  std::optional<int> polling;
  for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
    if (it.key() != QLatin1String("polling-rate")) {
      return ControlError::Of(
          err::kNotSupported,
          QStringLiteral("The mouse's \"%1\" is set in the window (its DPI page); here only "
                         "polling-rate.")
              .arg(it.key()));
    }
    const std::optional<long long> n = IntegerOf(it.value());
    for (int i = 0; n && i < kMousePollingOptions; ++i) {
      if (kMousePollingRates[i] == *n) polling = i;
    }
    if (!polling) {
      return ControlError::Of(err::kOutOfRange,
                              QStringLiteral("Polling rate %1 is not one of 125, 250, 500, 1000 "
                                             "or 2000 Hz.")
                                  .arg(it.value().toString()));
    }
  }
  if (!polling) return {};
  // The DPI page's own operation, as a click on its option runs it: stored, saved, written to
  // the mouse and shown.
  const DeviceBlock* block = window_.BlockOf(&mouse);
  // The DPI page is found by the control name "DpiControlItem" on the mouse's page; without it
  // there is no polling option to run.
  auto* view =
      block ? FindControlAs<CDpiControlUI>(block->page.data(), QStringLiteral("DpiControlItem"))
            : nullptr;
  if (!view) {
    return ControlError::Of(err::kFailed, QStringLiteral("The mouse's page has no polling rate."));
  }
  const SaveWatch saves(window_);
  DpiPanel(mouse, *view).StorePolling(*polling);
  return saves.Result(QStringLiteral("The mouse's polling rate was changed"));
}

// The mouse is tried first, then the keyboard; any other device has no settings to report.
ControlError ControlService::GetSettings(const QString& device, QVariantMap* settings) {
  CKestravaUSBDevice* d = nullptr;
  ControlError error = Resolve(device, &d);
  if (error.IsError()) return error;
  if (auto* mouse = dynamic_cast<CKestravaMouseDevice*>(d)) {
    MouseSettingsOf(*mouse, settings);
    return {};
  }
  auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(d);
  if (!keyboard) {
    return ControlError::Of(err::kNotSupported,
                            QStringLiteral("The %1 has no performance settings.").arg(IdOf(*d)));
  }
  const KeyboardStages& s = keyboard->GetSystemStages();
  settings->insert(QStringLiteral("win-lock"), s.winFlag != 0);
  settings->insert(QStringLiteral("w-switch"), s.wFlag != 0);
  settings->insert(QStringLiteral("six-key-switch"), s.key6Flag != 0);
  // Stored numbers outside the options show as the first option, as on the page.
  const int polling = s.pollingRate < kOptionCount ? s.pollingRate : 0;
  const int delay = s.repeatDelay < kOptionCount ? s.repeatDelay : 0;
  settings->insert(QStringLiteral("polling-rate"), kPollingRates[polling]);
  // Example: stored delay option 2 gives (2 + 1) * 250 = 750 ms.
  settings->insert(QStringLiteral("repeat-delay"), (delay + 1) * kRepeatDelayStepMs);
  settings->insert(QStringLiteral("repeat-rate"), static_cast<int>(s.repeat));
  return {};
}

// A mouse gets the separate mouse path. For a keyboard, switches and numbers are gathered in the
// loop and applied only once every key has passed its checks.
ControlError ControlService::SetSettings(const QString& device, const QVariantMap& settings) {
  CKestravaUSBDevice* d = nullptr;
  ControlError error = Resolve(device, &d);
  if (error.IsError()) return error;
  if (auto* mouse = dynamic_cast<CKestravaMouseDevice*>(d))
    return SetMouseSettings(*mouse, settings);
  auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(d);
  if (!keyboard) {
    return ControlError::Of(err::kNotSupported,
                            QStringLiteral("The %1 has no performance settings.").arg(IdOf(*d)));
  }
  // Every value is checked before any is applied: a bad one changes nothing.
  std::vector<std::pair<const char*, bool>> switches;
  std::optional<int> polling, delay, rate;
  for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
    const QString& key = it.key();
    const char* option = nullptr;
    // A key that names a switch is carried as that switch's option control name.
    for (const auto& [name, control] : kSwitches) {
      if (key == QLatin1String(name)) option = control;
    }
    if (option) {
      const std::optional<bool> on = BooleanOf(it.value());
      if (!on) {
        return ControlError::Of(err::kInvalidArgument,
                                QStringLiteral("\"%1\" must be on or off.").arg(key));
      }
      switches.emplace_back(option, *on);
      continue;
    }
    // A key that is neither a switch nor holds an integer is reported as a wrong type when its
    // name is a known numeric setting, and as an unknown setting otherwise.
    const std::optional<long long> n = IntegerOf(it.value());
    if (!n) {
      return ControlError::Of(
          err::kInvalidArgument,
          key == QLatin1String("polling-rate") || key == QLatin1String("repeat-delay") ||
                  key == QLatin1String("repeat-rate")
              ? QStringLiteral("\"%1\" must be an integer.").arg(key)
              : QStringLiteral("Unknown setting \"%1\"; settings are win-lock, w-switch, "
                               "six-key-switch, polling-rate, repeat-delay and repeat-rate.")
                    .arg(key));
    }
    if (key == QLatin1String("polling-rate")) {
      for (int i = 0; i < kOptionCount; ++i) {
        if (kPollingRates[i] == *n) polling = i;
      }
      if (!polling) {
        return ControlError::Of(
            err::kOutOfRange,
            QStringLiteral("Polling rate %1 Hz is not one of 125, 250, 500 or 1000.")
                .arg(it.value().toString()));
      }
    } else if (key == QLatin1String("repeat-delay")) {
      // Example: 750 is a whole multiple of 250 within 250 to 1000 and becomes option 750 / 250 -
      // 1 = 2; 300 fails the multiple check and 0 fails the lower bound.
      if (*n % kRepeatDelayStepMs != 0 || *n < kRepeatDelayStepMs ||
          *n > kOptionCount * kRepeatDelayStepMs) {
        return ControlError::Of(
            err::kOutOfRange,
            QStringLiteral("Repeat delay %1 ms is not one of 250, 500, 750 or 1000.")
                .arg(it.value().toString()));
      }
      delay = static_cast<int>(*n / kRepeatDelayStepMs - 1);
    } else if (key == QLatin1String("repeat-rate")) {
      if (*n < 0 || *n > kKeyboardRepeatRateMax) {
        return ControlError::Of(err::kOutOfRange,
                                QStringLiteral("Repeat rate %1 is out of range (0 to %2).")
                                    .arg(it.value().toString())
                                    .arg(kKeyboardRepeatRateMax));
      }
      rate = static_cast<int>(*n);
    } else {
      return ControlError::Of(err::kInvalidArgument,
                              QStringLiteral("Unknown setting \"%1\"; settings are win-lock, "
                                             "w-switch, six-key-switch, polling-rate, "
                                             "repeat-delay and repeat-rate.")
                                  .arg(key));
    }
  }
  // The System page's own operations, as its controls call them.
  const SaveWatch saves(window_);
  // Applied in a fixed order (switches, polling rate, delay, rate), then the System page is
  // redrawn from the stored stages.
  for (const auto& [option, on] : switches) keyboard->ChangeSystemSwitch(option, on);
  if (polling) keyboard->SelectPollingRate(*polling);
  if (delay) keyboard->SelectRepeatDelay(*delay);
  if (rate) keyboard->SetRepeatRate(*rate);
  keyboard->ShowSystemStages();
  return saves.Result(QStringLiteral("The keyboard's settings were changed"));
}

// The device must have a profile panel, and profile following must be set up. Each rule is
// returned as a pair of the application match and the profile name.
ControlError ControlService::GetAppRules(const QString& device, QList<QStringList>* rules,
                                         QString* defaultProfile) {
  CKestravaUSBDevice* d = nullptr;
  CDeviceProfileUI* panel = nullptr;
  ControlError error = ResolvePanel(device, &d, &panel);
  if (error.IsError()) return error;
  if (!follow_) {
    return ControlError::Of(err::kNotSupported,
                            QStringLiteral("Profiles do not follow applications here."));
  }
  const AppRules stored = follow_->RulesOf(d);
  for (const AppRule& rule : stored.rules) {
    *rules << QStringList{QString::fromStdString(rule.match), QString::fromStdString(rule.profile)};
  }
  *defaultProfile = QString::fromStdString(stored.defaultProfile);
  return {};
}

// Builds a whole new rule set, checking every pair and the default profile before anything is
// stored, so one bad rule stores nothing. An empty default leaves the new set's default at its
// initial value.
ControlError ControlService::SetAppRules(const QString& device, const QList<QStringList>& rules,
                                         const QString& defaultProfile) {
  CKestravaUSBDevice* d = nullptr;
  CDeviceProfileUI* panel = nullptr;
  ControlError error = ResolvePanel(device, &d, &panel);
  if (error.IsError()) return error;
  if (!follow_) {
    return ControlError::Of(err::kNotSupported,
                            QStringLiteral("Profiles do not follow applications here."));
  }
  AppRules next;
  // Maps a case-insensitive name to the list's own spelling, so "gaming" is stored as "Gaming"; an
  // unknown name gives nullopt.
  const auto known = [&](const QString& name) -> std::optional<std::string> {
    const int index = ProfileIndex(*panel, name);
    if (index < 0) return std::nullopt;
    // Stored as the list spells it.
    return panel->Model().Entries()[static_cast<size_t>(index)].name;
  };
  for (const QStringList& rule : rules) {
    // The application must be non-empty after trimming and the profile name non-empty as given;
    // any other list length is refused.
    if (rule.size() != 2 || rule[0].trimmed().isEmpty() || rule[1].isEmpty()) {
      return ControlError::Of(err::kInvalidArgument,
                              QStringLiteral("A rule is a pair of an application and a profile; "
                                             "got [%1].")
                                  .arg(rule.join(QStringLiteral(", "))));
    }
    if (HasControlCharacter(rule[0].toStdString())) {
      return ControlError::Of(err::kInvalidArgument,
                              QStringLiteral("An application's name may not hold control "
                                             "characters (such as a line break)."));
    }
    const std::optional<std::string> profile = known(rule[1]);
    if (!profile) {
      return ControlError::Of(
          err::kProfileNotFound,
          QStringLiteral("The %1 has no profile named \"%2\".").arg(IdOf(*d), rule[1]));
    }
    // The application match is stored trimmed.
    next.rules.push_back({rule[0].trimmed().toStdString(), *profile});
  }
  if (!defaultProfile.isEmpty()) {
    const std::optional<std::string> profile = known(defaultProfile);
    if (!profile) {
      return ControlError::Of(
          err::kProfileNotFound,
          QStringLiteral("The %1 has no profile named \"%2\".").arg(IdOf(*d), defaultProfile));
    }
    next.defaultProfile = *profile;
  }
  if (!follow_->SetRules(d, next)) {
    return ControlError::Of(err::kFailed, QStringLiteral("The rules could not be stored."));
  }
  return {};
}

// listening-port is 0 whenever the server is not running, whatever port is configured.
ControlError ControlService::GetLightingServer(QVariantMap* state) {
  if (!sdk_) {
    return ControlError::Of(err::kNotSupported, QStringLiteral("No lighting server here."));
  }
  const SdkBridge::Settings s = sdk_->Current();
  state->insert(QStringLiteral("enabled"), s.enabled);
  state->insert(QStringLiteral("address"), s.address);
  state->insert(QStringLiteral("port"), s.port);
  state->insert(QStringLiteral("running"), sdk_->Running());
  state->insert(QStringLiteral("listening-port"), sdk_->Running() ? int{sdk_->Port()} : 0);
  state->insert(QStringLiteral("error"), sdk_->LastError());
  return {};
}

// An empty address or a port of 0 keeps the current value. The port and address are checked only
// after being merged, and nothing reaches Configure unless both pass. The warning is set only when
// the server is enabled on an address that Exposed reports.
ControlError ControlService::SetLightingServer(bool enabled, const QString& address, int port,
                                               QString* warning) {
  if (!sdk_) {
    return ControlError::Of(err::kNotSupported, QStringLiteral("No lighting server here."));
  }
  SdkBridge::Settings s = sdk_->Current();
  s.enabled = enabled;
  if (!address.isEmpty()) s.address = address;
  if (port != 0) s.port = port;
  if (port < 0 || port > 65535) {
    return ControlError::Of(err::kOutOfRange,
                            QStringLiteral("Port %1 is out of range (1 to 65535).").arg(port));
  }
  if (!SdkBridge::IsIPv4(s.address)) {
    return ControlError::Of(
        err::kInvalidArgument,
        QStringLiteral("\"%1\" is not an IPv4 address (such as 127.0.0.1).").arg(s.address));
  }
  // Configure reports failure as a non-empty text, which is passed on inside the error.
  const QString error = sdk_->Configure(s);
  if (!error.isEmpty()) {
    return ControlError::Of(err::kFailed, QStringLiteral("The lighting server: %1.").arg(error));
  }
  if (enabled && SdkBridge::Exposed(s.address)) {
    *warning = QStringLiteral(
                   "The lighting server listens on %1: every computer that can reach this one "
                   "may drive your devices' lights. Use 127.0.0.1 to keep it to this computer.")
                   .arg(s.address);
  }
  return {};
}

}  // namespace qv::ui
