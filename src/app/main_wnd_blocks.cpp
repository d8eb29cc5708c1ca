// Device blocks (power block, device page with its device object, list entry) and the device
// list operations that discovery and routing use.
#include <QBoxLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include "app/device_list.h"
#include "app/device_option.h"
#include "app/device_power.h"
#include "app/headset_audio_factory.h"
#include "app/main_wnd.h"
#include "devices/hs6533_device.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "devices/mousepad_device.h"
#include "devices/ui/device_page_widget.h"
#include "keys/ui/key_set_control.h"
#include "macros/ui/macro_control.h"
#include "mouse/dpi_panel.h"
#include "mouse/ui/dpi_control.h"
#include "mouse/ui/shoot_control.h"
#include "platform/trace.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/heap_trim.h"

namespace qv::ui {
namespace {

constexpr char kPowerLayout[] = "XML\\CustomControlXML\\MpDevicePower.xml";

// `audio`: the headset's audio library, or null.
std::unique_ptr<CKestravaUSBDevice> MakeDeviceObject(int kindRow, HidBackend* backend,
                                                     AudioConfigLibrary* audio) {
  if (kindRow == kKindKeyboard) return std::make_unique<CKestravaKeyboardDevice>(backend);
  if (kindRow == kKindMouse) return std::make_unique<CKestravaMouseDevice>(backend);
  if (kindRow == kKindMousePad) return std::make_unique<CKestravaMousePadDevice>(backend);
  if (kindRow == kKindHeadset) return std::make_unique<CKestravaHS6533Device>(backend, audio);
  return std::make_unique<CKestravaUSBDevice>(backend);
}

// The list shows the mouse first, then the keyboard, then the other kinds as they came.
int ListRank(int kindRow) {
  if (kindRow == kKindMouse) return 0;
  if (kindRow == kKindKeyboard) return 1;
  return 2;
}

int IndexIn(QWidget* container, QWidget* child) {
  if (auto* stack = qobject_cast<QStackedWidget*>(container)) return stack->indexOf(child);
  return -1;
}

}  // namespace

// Linear search by pointer identity over the blocks. It returns null for a device that has no
// block, for example one not made by CreateDeviceBlock.
DeviceBlock* CMainWnd::BlockOf(const CKestravaUSBDevice* device) const {
  for (const auto& block : blocks_) {
    if (block->device.get() == device) return block.get();
  }
  return nullptr;
}

// Builds the power block, the page and the list entry, then the device object. It wires the kind's
// hooks and inserts the entry in rank order. It returns the device, which its block owns, or null
// when anything fails before the block is stored.
CKestravaUSBDevice* CMainWnd::CreateDeviceBlock(int primaryRow, int kindRow) {
  // An out-of-range kind row or a missing device list returns null before anything is built.
  if (kindRow < 0 || static_cast<size_t>(kindRow) >= kKindRowCount || !deviceList_) return nullptr;
  const DeviceKindInfo& kind = DeviceKinds()[static_cast<size_t>(kindRow)];
  const DeviceLayoutInfo& layout = DeviceLayouts()[static_cast<size_t>(kindRow)];
  QWidget* powerBox = FindControl(QStringLiteral("device_power_switch"));
  QWidget* pageBox = FindControl(QStringLiteral("device_switch"));
  QWidget* listBox = deviceList_->Container();
  if (!powerBox || !pageBox || !listBox) return nullptr;

  // Each control name met while a layout is parsed is passed to the window's own factory.
  auto callback = [this](const QString& name, QWidget* p) { return CreateControl(name, p); };
  auto block = std::make_unique<DeviceBlock>();
  block->primaryRow = primaryRow;
  block->kindRow = kindRow;
  QWidget* powerRoot = LoadLayout(QString::fromLatin1(kPowerLayout), powerBox, callback);
  DevicePageWidget* page =
      DevicePageWidget::Load(QString::fromLatin1(layout.PageLayout), pageBox, callback);
  QWidget* entryRoot = LoadLayout(QString::fromLatin1(kind.EntryLayout), listBox, callback);
  auto* power = qobject_cast<CMpDevicePowerUI*>(powerRoot);
  auto* entry = qobject_cast<CDeviceOptionUI*>(entryRoot);
  // If any one of the three roots is missing or of the wrong class, all three are deleted, so no
  // partial block is left behind. Deleting a null root does nothing.
  if (!power || !page || !entry) {
    Trace("device block of kind %d cannot be built", kindRow);
    delete powerRoot;
    delete page;
    delete entryRoot;
    return nullptr;
  }
  block->power = power;
  block->page = page;
  block->entry = entry;

  AddControl(powerBox, power);
  power->SetTypeCode(kind.TypeCode, kind.Role);
  power->ShowPowerLayout(layout.PowerFlag);

  // The simulated backend comes with the scripted audio library.
  // A backend is given only in the simulated-device mode (and tests): the scripted library then.
  if (kindRow == kKindHeadset) block->audio = MakeHeadsetAudioLibrary(options_.backend != nullptr);
  // The audio library is owned by the block; the device only gets its pointer, or null for kinds
  // other than the headset.
  auto device = MakeDeviceObject(kindRow, options_.backend, block->audio.get());
  // primaryRow is not range-checked here; it must name a row of the scanner's table.
  const SupportedInterface& row = scanner_->Table().Row(primaryRow);
  device->SetPageLayout(layout.PageLayout);
  device->SetMainWindow(this);
  device->SetKeyCount(layout.KeyCount);
  device->SetLightCount(layout.LightCount);
  device->SetListEntry(entry);
  device->SetPowerFlag(layout.PowerFlag);
  // No profile is current yet: the page's profile panel names it while the page is bound.
  device->SetProfileName(std::string());
  device->SetKindName(kind.KindName);
  device->SetPowerControl(power);
  device->SetInterface(row);
  device->SetDefaultDataIndex(kind.DefaultDataIndex);
  device->SetLightLayerName(layout.LightLayerName);
  // The hooks below are all set before BindPage is called, so any hook used while binding is
  // already in place.
  page->SetDevice(device.get());
  page->ListenTo(Notifications());
  if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(device.get())) {
    KeyboardHooks hooks;
    hooks.scheduleResync = [entry] { entry->StartDeviceTimer(kEntryTimerResync, 50); };
    hooks.powerReport = [power](const std::array<uint8_t, kPowerStatusSize>& status) {
      power->ShowPowerReport(status.data(), status.size());
    };
    // Key events leave the window as a signal that carries the keyboard's pointer.
    hooks.keyEvent = [this, keyboard](int key, int state) {
      Q_EMIT DeviceKeyEvent(keyboard, key, state);
    };
    hooks.saveFailed = [this](const std::string& path, int code) {
      TellSaveFailed(QString::fromStdString(path), code);
    };
    keyboard->SetHooks(std::move(hooks));
  }
  if (auto* mouse = dynamic_cast<CKestravaMouseDevice*>(device.get())) {
    mouse->SetListColorLight(layout.ListColorLight);
    // The option hook wins. When the hook is absent or gives an empty size, the primary screen's
    // geometry is used. With neither, the mouse is sent 0 by 0.
    QSize screen = options_.screenSize ? options_.screenSize() : QSize();
    if (screen.isEmpty()) {
      if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry().size();
    }
    mouse->SetScreenSize(static_cast<uint16_t>(screen.width()),
                         static_cast<uint16_t>(screen.height()));
    MouseHooks hooks;
    hooks.scheduleResync = [entry] { entry->StartDeviceTimer(kEntryTimerResync, 50); };
    hooks.powerReport = [power](const std::array<uint8_t, kPowerStatusSize>& status) {
      power->ShowPowerReport(status.data(), status.size());
    };
    hooks.saveFailed = [this](const std::string& path, int code) {
      TellSaveFailed(QString::fromStdString(path), code);
    };
    // The DPI panel lives as long as the page; the hooks find it again on every call.
    QPointer<QWidget> pageRef(page);
    // The panel is looked up by name on each call. When the page has been destroyed, which clears
    // the QPointer, or the panel is absent, the call does nothing.
    hooks.dpiRanges = [mouse, pageRef](const DpiConversionValues& values) {
      if (auto* panel = pageRef ? FindControlAs<CDpiControlUI>(pageRef.data(),
                                                               QStringLiteral("DpiControlItem"))
                                : nullptr) {
        DpiPanel(*mouse, *panel).SetRanges(values);
      }
    };
    // The DPI panel and the recoil editor are refreshed independently; either one may be missing.
    hooks.refresh = [mouse, pageRef] {
      if (auto* panel = pageRef ? FindControlAs<CDpiControlUI>(pageRef.data(),
                                                               QStringLiteral("DpiControlItem"))
                                : nullptr) {
        DpiPanel(*mouse, *panel).Refresh();
      }
      if (auto* recoil = pageRef ? FindControlAs<CShootControlUI>(
                                       pageRef.data(), QStringLiteral("ShootControlItem"))
                                 : nullptr) {
        recoil->Editor().ShowBullet();
      }
    };
    mouse->SetHooks(std::move(hooks));
  }
  if (auto* pad = dynamic_cast<CKestravaMousePadDevice*>(device.get())) {
    MousePadHooks hooks;
    // The pad is read half a second after it asks, where the keyboard and mouse take 50 ms.
    hooks.scheduleResync = [entry] {
      entry->StartDeviceTimer(kEntryTimerResync, kPadResyncDelayMs);
    };
    hooks.saveFailed = [this](const std::string& path, int code) {
      TellSaveFailed(QString::fromStdString(path), code);
    };
    pad->SetHooks(std::move(hooks));
  }
  if (auto* headset = dynamic_cast<CKestravaHS6533Device*>(device.get())) {
    HeadsetHooks hooks;
    // The panels live as long as the page; the hooks find them again on every call.
    QPointer<QWidget> pageRef(page);
    // Returns null when the page is gone or the control is not of the view type; the dynamic_cast
    // checks that.
    hooks.voicePanel = [pageRef]() -> VoicePanelView* {
      return pageRef ? dynamic_cast<VoicePanelView*>(qv::ui::FindControl(
                           pageRef.data(), QStringLiteral("Voice6533ControlItem")))
                     : nullptr;
    };
    hooks.magicPanel = [pageRef]() -> MagicPanelView* {
      return pageRef ? dynamic_cast<MagicPanelView*>(
                           qv::ui::FindControl(pageRef.data(), QStringLiteral("MagicControlItem")))
                     : nullptr;
    };
    hooks.saveFailed = [this](const std::string& path, int code) {
      TellSaveFailed(QString::fromStdString(path), code);
    };
    headset->SetHooks(std::move(hooks));
  }
  // Binding comes after every hook is set. The recoil editor and the key panels below are set up
  // against the bound page.
  device->BindPage();
  ShowDesktopSettingsOffer(page);
  if (auto* mouse = dynamic_cast<CKestravaMouseDevice*>(device.get())) {
    SetUpRecoilEditor(*mouse, page);
  }
  // Any device kind that implements KeyAssignmentOwner gets its key panel and macro panel bound,
  // whatever its kind row.
  if (auto* keys = dynamic_cast<KeyAssignmentOwner*>(device.get())) {
    if (auto* panel = FindControlAs<CKeySetControlUI>(page, QStringLiteral("KeySetControlItem"))) {
      KeyAssignFlows::Bind(*device, *keys, *panel);
      // Both signals re-apply the key flows. keyFlows_ is tested when the signal fires, not when
      // the connection is made.
      connect(panel, &CKeySetControlUI::Captured, this, [this] {
        if (keyFlows_) keyFlows_->Apply();
      });
      connect(panel, &CKeySetControlUI::Committed, this, [this] {
        if (keyFlows_) keyFlows_->Apply();
      });
    }
    if (auto* macros = FindControlAs<CMacroControlUI>(page, QStringLiteral("MacroControlItem"))) {
      // The macro flows are bound only if they exist when the block is built.
      if (macroFlows_) macroFlows_->Bind(*device, *keys, *macros);
    }
  }
  AddControl(pageBox, page);

  // Blocks are built as devices first arrive, in any order: the entry goes before the first one
  // of a later rank, so that the list keeps its order.
  CDeviceOptionUI* before = nullptr;
  // Finds the entry of a strictly higher rank that sits earliest in the list. For example, with a
  // keyboard at index 0 and a headset at index 1, an arriving mouse picks the keyboard and goes to
  // index 0. An arriving pad finds no higher rank and is appended after the entries already there,
  // since equal ranks are skipped.
  for (const auto& other : blocks_) {
    auto* otherEntry = qobject_cast<CDeviceOptionUI*>(other->entry.data());
    if (!otherEntry || ListRank(other->kindRow) <= ListRank(kindRow)) continue;
    const int at = deviceList_->IndexOf(otherEntry);
    if (at >= 0 && (!before || at < deviceList_->IndexOf(before))) before = otherEntry;
  }
  auto* listLayout = qobject_cast<QBoxLayout*>(listBox->layout());
  // If the list's layout is not a QBoxLayout, the entry is appended even when a later-rank entry
  // was found.
  if (before && listLayout) {
    AddControl(listBox, entry, listLayout->indexOf(before));
    entry->stackUnder(before);  // the list's order is its children's
  } else {
    AddControl(listBox, entry);
  }
  // A new entry starts unselected and hidden; ShowEntry reveals it later.
  entry->Select(false);
  entry->SetGroup(QString::fromLatin1(kind.TabHeaderName));
  // These indices are -1 when the container is not a QStackedWidget.
  entry->SetPageBinding(QStringLiteral("device_switch"), IndexIn(pageBox, page));
  entry->SetPowerContainer(QString::fromLatin1(kind.PowerSwitchName), IndexIn(powerBox, power));
  entry->SetTypeCode(kind.TypeCode, kind.Role);
  entry->setVisible(false);
  const char* model = ModelNameOfKind(kindRow);
  // The model name is preferred; the kind's name is used when the kind has none.
  entry->SetShownName(QString::fromLatin1(model ? model : kind.KindName));
  entry->SetKindIndex(kindRow);
  entry->SetDevice(device.get());
  // The device pointer is captured at build time and re-emitted as DeviceConnected.
  connect(entry, &CDeviceOptionUI::Connected, this,
          [this, d = device.get()] { Q_EMIT DeviceConnected(d); });

  for (QWidget* piece :
       {static_cast<QWidget*>(power), static_cast<QWidget*>(page), static_cast<QWidget*>(entry)}) {
    ScaleArrived(piece);
  }
  // The result is read from the block before the block is moved into blocks_.
  block->device = std::move(device);
  CKestravaUSBDevice* result = block->device.get();
  blocks_.push_back(std::move(block));
  // The layouts' parse is done with.
  TrimHeapSoon();
  return result;
}

// One slot per list entry, in list order. An entry that is missing or has no device gives null, so
// indices in the result match the list's.
std::vector<CKestravaUSBDevice*> CMainWnd::EntryDevices() const {
  std::vector<CKestravaUSBDevice*> out;
  if (!deviceList_) return out;
  for (int i = 0; i < deviceList_->Count(); ++i) {
    CDeviceOptionUI* entry = deviceList_->Entry(i);
    out.push_back(entry ? entry->Device() : nullptr);
  }
  return out;
}

bool CMainWnd::IsEntryVisible(const CKestravaUSBDevice* device) const {
  if (!deviceList_) return false;
  // An unknown device's index goes to Entry as it is; a null entry reads as not visible.
  CDeviceOptionUI* entry = deviceList_->Entry(deviceList_->IndexOfDevice(device));
  return entry && entry->IsEntryVisible();
}

bool CMainWnd::AnyEntryVisible() const {
  return deviceList_ && deviceList_->FirstVisible().second > 0;
}

void CMainWnd::ShowEntry(CKestravaUSBDevice* device, bool select) {
  if (!deviceList_) return;
  const int index = deviceList_->IndexOfDevice(device);
  // Nothing happens for a device without an entry. A found entry is shown, and it is selected only
  // when asked.
  if (index >= 0) deviceList_->ShowEntry(index, true, select);
}

void CMainWnd::HideEntry(CKestravaUSBDevice* device) {
  // The headset reads its notifications on its command interface, which has just gone: its
  // reader stops until the headset is read again.
  if (auto* headset = dynamic_cast<CKestravaHS6533Device*>(device); headset && !device->Link.Open) {
    headset->CloseNotification();
  }
  if (!deviceList_) return;
  // Visibility is read before hiding, so DeviceDisconnected fires only for an entry that was on
  // show. Hiding an entry that is already hidden emits nothing.
  const bool wasShown = IsEntryVisible(device);
  deviceList_->HideEntry(deviceList_->IndexOfDevice(device));
  if (wasShown) Q_EMIT DeviceDisconnected(device);
}

void CMainWnd::StartConnectTimer(CKestravaUSBDevice* device) {
  if (!deviceList_) return;
  if (CDeviceOptionUI* entry = deviceList_->Entry(deviceList_->IndexOfDevice(device))) {
    entry->StartConnectTimer();
  }
}

void CMainWnd::RestartLinkWatch(CKestravaUSBDevice* device, int periodMs) {
  if (!deviceList_) return;
  if (CDeviceOptionUI* entry = deviceList_->Entry(deviceList_->IndexOfDevice(device))) {
    entry->RestartLinkWatch(periodMs);
  }
}

void CMainWnd::SendLinkMessage(int kindRow, int up) {
  // The kind row travels in wParam and the up flag in lParam. HandleMessage's UWM_DEVICE_LINK case
  // hands them to discovery's OnLinkChanged and pokes the synchronised lighting.
  Send(UWM_DEVICE_LINK, static_cast<uintptr_t>(kindRow), up);
}

CKestravaUSBDevice* CMainWnd::CurrentDevice() const {
  // Null without a device list; otherwise whatever the list reports as selected.
  return deviceList_ ? deviceList_->SelectedDevice() : nullptr;
}

}  // namespace qv::ui
