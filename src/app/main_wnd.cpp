#include "app/main_wnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "app/aux_windows.h"
#include "app/device_list.h"
#include "app/device_option.h"
#include "app/languages.h"
#include "app/skin_frame.h"
#include "app/update_flow.h"
#include "devices/key_assignment_owner.h"
#include "devices/keyboard_device.h"
#include "devices/ui/device_page_widget.h"
#include "devices/ui/select_panel.h"
#include "keys/ui/key_set_control.h"
#include "lighting/ui/light_control.h"
#include "platform/qt/log.h"
#include "platform/qt/message_bus.h"
#include "platform/registered_messages.h"
#include "platform/trace.h"
#include "profiles/json_file_store.h"
#include "profiles/ui/device_profile.h"
#include "transport/catalogue.h"
#include "ui/app_icon.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/first_expose.h"
#include "ui/heap_trim.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"
#include "ui/popup_menu.h"
#include "update/update_model.h"

namespace qv::ui {
namespace {

constexpr std::array<const char*, 9> kFrameButtons = {"closebtn", "maxbtn",       "restorebtn",
                                                      "minbtn",   "skinbtn",      "gamemodebtn",
                                                      "cloudbtn", "smarteyesbtn", "setbtn"};

// The sub-layouts that stand in for placeholder class names of the main layout.
struct SubLayout {
  const char* className;
  const char* layout;
};
constexpr SubLayout kSubLayouts[] = {
    {"DeviceProfileUI", "XML\\CustomControlXML\\DeviceProfile.xml"},
    {"LightSetControlUI", "XML\\CustomControlXML\\LightControl.xml"},
    {"Voice6533SetControlUI", "XML\\CustomControlXML\\Voice6533Control.xml"},
    {"MagicSetControlUI", "XML\\CustomControlXML\\MagicControl.xml"},
    {"KeySetControlUI", "XML\\CustomControlXML\\KeySetControl.xml"},
    {"MacroSetControlUI", "XML\\CustomControlXML\\MacroControl.xml"},
    {"ShootKeySetControlUI", "XML\\CustomControlXML\\ShootControl.xml"},
    {"VirtualSetControlUI", "XML\\CustomControlXML\\VirtualSet.xml"},
};

}  // namespace

int ChooseDpi(int screenWidth, int screenHeight) {
  return screenWidth > 1500 && screenHeight > 960 ? 144 : 96;
}

CMainWnd::CMainWnd(MessageBus* bus) : CMainWnd(bus, Options{}) {}

CMainWnd::CMainWnd(MessageBus* bus, Options options) : bus_(bus), options_(std::move(options)) {
  setObjectName(QStringLiteral("MainWnd"));
  // The layout draws the title bar, which moves and resizes the window: no second one from the
  // window manager.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  SetResizable(true);
  if (options_.screenSize) {
    SetScreenArea([this] { return QRect(QPoint(0, 0), options_.screenSize()); });
  }
  // Placing for the screen scales the pages itself (PlaceForDpi).
  SetScalesContent(false);
  families_.SetOnSyncChange([this] { workers_[kSyncLightingSlot].Poke(); });
  // Chosen when a keyboard's page first offers the desktop's settings.
  desktopSettings_ = std::make_unique<DesktopSettingsApplier>(
      [choose = options_.desktopBackend]() -> std::unique_ptr<DesktopBackend> {
        return choose ? choose() : DefaultDesktopBackend();
      });
}

CMainWnd::~CMainWnd() {
  // No skin change may reach a window that is being torn down.
  RemoveObserver();
  Shutdown();
  // A worker that missed its stop bound still uses the devices and the scanner: wait for it.
  for (WorkerThread& worker : workers_) worker.Join();
  if (trayMenu_) trayMenu_->close();
  families_.Clear();
  // Device objects stop their own workers; the pages they point at go with the window.
  for (auto& block : blocks_) {
    if (auto* page = qobject_cast<DevicePageWidget*>(block->page.data())) page->SetDevice(nullptr);
    if (auto* entry = qobject_cast<CDeviceOptionUI*>(block->entry.data()))
      entry->SetDevice(nullptr);
    if (block->device) block->device->SetPageView(nullptr);
  }
  blocks_.clear();
}

bool CMainWnd::CreateMain() {
  if (!Create(QStringLiteral("XML_MAIN"), QStringLiteral("QV5307"), QSize(kWidth, kHeight))) {
    return false;
  }
  return true;
}

namespace {

// Runs `then` once, at the first resize of `window`, and goes.
class ResizeWatch : public QObject {
 public:
  ResizeWatch(QWidget* window, std::function<void()> then)
      : QObject(window), then_(std::move(then)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize && then_) {
      auto then = std::move(then_);
      then_ = nullptr;
      QTimer::singleShot(0, parent(), then);
      deleteLater();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
};

}  // namespace

void CMainWnd::InitWindow() {
  qCDebug(lcUi) << "InitWindow";
  CResourceManager::LoadLanguage(QStringLiteral("lan_cn.xml"));
  CResourceManager::SetTextQueryInterface(
      [this](const QString& id) { return QueryControlText(id); });
  SkinChangeObserver().AddReceiver(this);
  // The background the user chose last time.
  if (const std::optional<SkinChangedParam> skin = ReadSkinChoice()) Receive(*skin);
  for (size_t i = 0; i < kFrameButtons.size(); ++i) {
    frameButtons_[i] = FindControl(QString::fromLatin1(kFrameButtons[i]));
  }
  // Game mode, cloud profiles and eye care have nothing behind them: not offered.
  for (const char* later : {"gamemodebtn", "cloudbtn", "smarteyesbtn"}) {
    SetVisible(FindControl(QString::fromLatin1(later)), false);
  }
  // A device page may need more height than the last one: the window grows with it, and is then
  // moved back inside the screen's free area, so that its foot is never below the screen edge.
  // The window manager applies the larger size later, so the first resize after the switch is
  // watched for (for a second at most).
  if (auto* pages = qobject_cast<QStackedWidget*>(FindControl(QStringLiteral("device_switch")))) {
    connect(pages, &QStackedWidget::currentChanged, this, [this] {
      // The page left behind drops its pictures as it hides.
      TrimHeapSoon();
      auto* watch = new ResizeWatch(this, [this] {
        if (isVisible()) KeepOnScreen();
      });
      QTimer::singleShot(1000, watch, &QObject::deleteLater);
      QTimer::singleShot(0, this, [this] {
        if (isVisible()) KeepOnScreen();
      });
    });
  }
  // A new resolution or output scale of a screen: placed again for it (several changes of one
  // step, size, scale and free area, make one placement).
  const auto displayChanged = [this] {
    Trace("显示器分辨率发生变化");
    displayChanged_ = true;
    QTimer::singleShot(0, this, [this] {
      if (!displayChanged_) return;
      displayChanged_ = false;
      PlaceForDpi();
    });
  };
  const auto watchScreen = [this, displayChanged](QScreen* s) {
    const auto ifOurs = [this, s, displayChanged] {
      if (screen() == s || (!screen() && s == QGuiApplication::primaryScreen())) displayChanged();
    };
    connect(s, &QScreen::geometryChanged, this, ifOurs);
    connect(s, &QScreen::logicalDotsPerInchChanged, this, ifOurs);
  };
  for (QScreen* s : QGuiApplication::screens()) watchScreen(s);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, watchScreen);
  // The program's own version, the one the about window shows.
  SetText(FindControl(QStringLiteral("version_label")),
          QString::fromLatin1(qv::Models()[3].Version));
  const QIcon icon = AppIcon();
  setWindowIcon(icon);
  tray_ = std::make_unique<CTrayIcon>();
  connect(tray_.get(), &CTrayIcon::ShownChanged, this, &CMainWnd::OnTrayShown);
  const auto routeMenu = [this](QMenu* menu) {
    connect(menu, &QMenu::triggered, this, [this](QAction* action) {
      // The user's exit asks before it stops an update under way; a signal's does not.
      if (action->objectName() == QLatin1String("exit") && !MayExit()) return;
      OnMenuCommand(action->objectName());
    });
  };
  trayMenu_ = LoadMenu(QStringLiteral("menu.xml"));
  if (trayMenu_) {
    routeMenu(trayMenu_.get());
    tray_->SetMenu(trayMenu_.get());
  }
  // A menu of its own: a tray's menu may be drawn by the panel, which leaves its QMenu unable
  // to open as a pop-up of the window.
  windowMenu_ = LoadMenu(QStringLiteral("menu.xml"));
  if (windowMenu_) routeMenu(windowMenu_.get());
  connect(tray_.get(), &CTrayIcon::LeftClicked, this, [this] { OnTrayLeftClick(); });
  OfferMenuWithoutTray();
  tray_->Create(icon, QStringLiteral("QV5307"));
}

void CMainWnd::OfferMenuWithoutTray() {
  if (windowMenu_) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      if (HasTray()) return;
      // A pop-up without a parent window opens as a window of its own on Wayland, anywhere and
      // as large as it likes.
      windowMenu_->winId();
      if (QWindow* menu = windowMenu_->windowHandle()) menu->setTransientParent(windowHandle());
      windowMenu_->popup(mapToGlobal(at));
    });
  }
  quitKey_ = new QShortcut(QKeySequence::Quit, this);
  connect(quitKey_, &QShortcut::activated, this, [this] {
    if (MayExit()) OnMenuCommand(QStringLiteral("exit"));
  });
}

void CMainWnd::OnTrayShown(bool shown) {
  // With a tray, closing the last window must not end the program: only "exit" does.
  QApplication::setQuitOnLastWindowClosed(!shown);
  if (quitKey_) quitKey_->setEnabled(!shown);
  if (shown) {
    if (trayWait_) trayWait_->stop();
    if (windowMenu_) windowMenu_->close();
    // The way back that the notice described is the icon now.
    if (wayBackNotice_) wayBackNotice_->Close();
    return;
  }
  // Hidden to a tray that is gone: the user would be left with an invisible program.
  if (!isVisible() && !ClosingWithCode()) OnTrayLeftClick();
}

void CMainWnd::LeaveWithoutTray() {
  if (CDesktopNotice::Available()) {
    if (!wayBackNotice_) {
      wayBackNotice_ = std::make_unique<CDesktopNotice>();
      connect(wayBackNotice_.get(), &CDesktopNotice::Activated, this, [this] {
        if (!isVisible() || isMinimized()) OnTrayLeftClick();
      });
    }
    hide();
    wayBackNotice_->Show(CResourceManager::Text(QStringLiteral("tray_none_title_text")),
                         CResourceManager::Text(QStringLiteral("tray_none_hidden_text")),
                         CResourceManager::Text(QStringLiteral("tray_none_open_text")));
    return;
  }
  // Where the desktop cannot minimise (no taskbar either) the window stays, and says why.
  showMinimized();
  ShowPassingNote(this, CResourceManager::Text(QStringLiteral("tray_none_stays_text")));
}

// Window initialisation, on "windowinit".
void CMainWnd::WindowInit() {
  // The message filter of other platforms has no counterpart: the bus delivers to us only.
  if (bus_) {
    const std::string_view name = RegisteredMessageName(UWM_APP_STARTED_MSG);
    bus_->PostBroadcast(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), 1, 1);
  }
  languageStoreWaits_ = true;
  // The language shown since the first layout, when there was one to show.
  ApplyLanguage(preparedLanguage_ != kNoLanguage ? preparedLanguage_ : ReadStoredLanguage());
  languageStoreWaits_ = false;
  DeviceList::Hooks listHooks;
  listHooks.closeAuxiliaryWindows = [this] { CloseAuxWindows(); };
  listHooks.endKeyCapture = [this] { HandleMessage(UWM_KEY_CAPTURE, 0, 0); };
  listHooks.synchroPossible = [this](bool possible) {
    if (lightFlows_) lightFlows_->SetSamePermission(possible);
    if (possible) return;
    for (CKestravaUSBDevice* d : families_.All()) families_.SetSyncLighting(d, false);
  };
  deviceList_ = std::make_unique<DeviceList>(Root(), std::move(listHooks));
  ProfileFlows::Host profileHost;
  profileHost.owner = this;
  profileHost.currentDevice = [this] { return CurrentDevice(); };
  profileHost.panelOf = [this](CKestravaUSBDevice* device) -> CDeviceProfileUI* {
    DeviceBlock* block = BlockOf(device);
    return block ? FindControlAs<CDeviceProfileUI>(block->page.data(),
                                                   QStringLiteral("DeviceProfileItem"))
                 : nullptr;
  };
  profileHost.dpi = [this] { return dpiValue_; };
  profileHost.profileLoaded = [this](CKestravaUSBDevice* device) { Q_EMIT ProfileLoaded(device); };
  profileHost.keysReset = [this](CKestravaUSBDevice* device, bool changesDone) {
    if (keyFlows_) keyFlows_->ProfileReset(device, changesDone);
  };
  profileHost.restoreAudioStyles = [this] { RestoreAudioStyles(); };
  profileHost.openFile = options_.openFile;
  profileHost.saveFile = options_.saveFile;
  profileFlows_ = std::make_unique<ProfileFlows>(std::move(profileHost));
  KeyAssignFlows::Host keyHost;
  keyHost.owner = this;
  keyHost.currentDevice = [this] { return CurrentDevice(); };
  keyHost.panelOf = [this](CKestravaUSBDevice* device) -> CKeySetControlUI* {
    DeviceBlock* block = BlockOf(device);
    return block ? FindControlAs<CKeySetControlUI>(block->page.data(),
                                                   QStringLiteral("KeySetControlItem"))
                 : nullptr;
  };
  keyHost.dpi = [this] { return dpiValue_; };
  keyFlows_ = std::make_unique<KeyAssignFlows>(std::move(keyHost));
  MacroFlows::Host macroHost;
  macroHost.owner = this;
  macroHost.currentDevice = [this] { return CurrentDevice(); };
  macroHost.panelOf = [this](CKestravaUSBDevice* device) -> CMacroControlUI* {
    DeviceBlock* block = BlockOf(device);
    return block ? FindControlAs<CMacroControlUI>(block->page.data(),
                                                  QStringLiteral("MacroControlItem"))
                 : nullptr;
  };
  macroHost.keyPanelOf = [this](CKestravaUSBDevice* device) -> CKeySetControlUI* {
    DeviceBlock* block = BlockOf(device);
    return block ? FindControlAs<CKeySetControlUI>(block->page.data(),
                                                   QStringLiteral("KeySetControlItem"))
                 : nullptr;
  };
  macroHost.dpi = [this] { return dpiValue_; };
  macroHost.openFile = options_.openFile;
  macroHost.saveFile = options_.saveFile;
  macroHost.lockForRecording = [this](bool recording) { LockForRecording(recording); };
  macroHost.awake = [this] { return awake_.load(); };
  macroHost.downloadKeys = [this] { return keyFlows_ && keyFlows_->Download(); };
  macroHost.macroRemoved = [this](CKestravaUSBDevice* device, int macro) {
    if (keyFlows_) keyFlows_->MacroRemoved(device, macro);
  };
  macroHost.beforeInstall = [this](QWidget* stopButton) {
    if (desktopInput_) desktopInput_->SetPassThrough(stopButton);
  };
  macroHost.inputRefused = [this] { return desktopInput_ && desktopInput_->DevicesRefused(); };
  macroFlows_ = std::make_unique<MacroFlows>(std::move(macroHost));
  LightFlows::Host lightHost;
  lightHost.currentDevice = [this] { return CurrentDevice(); };
  lightHost.panelOf = [this](CKestravaUSBDevice* device) -> CLightControlUI* {
    DeviceBlock* block = BlockOf(device);
    return block ? FindControlAs<CLightControlUI>(block->page.data(),
                                                  QStringLiteral("LightControlItem"))
                 : nullptr;
  };
  lightHost.families = &families_;
  lightHost.syncEngine = &syncEngine_;
  lightHost.owner = this;
  lightHost.dpi = [this] { return dpiValue_; };
  lightHost.pickColor = options_.pickColor;
  lightHost.openMusicStyles = [this] { OpenMusicStyles(); };
  lightFlows_ = std::make_unique<LightFlows>(std::move(lightHost));
  SetUpInputCapture();
  StartAudioStyles();
  scanner_ = std::make_unique<DeviceScanner>(options_.backend, this, UWM_INSTANCE_MSG);
  discovery_ = std::make_unique<DeviceDiscovery>(*this, scanner_->Table(), families_);
  if (!options_.blocksOnArrival) discovery_->PreCreate();
  hide();
  if (options_.startWorkers) StartWorkers();
  QTimer::singleShot(100, this, [this] { OnTimer(1011); });
}

void CMainWnd::SetUpInputCapture() {
  if (options_.scriptedInput) {
    macroFlows_->SetSources(&scriptedInput_, &scriptedInput_);
    return;
  }
  desktopInput_ = std::make_unique<DesktopInputSource>(this);
  macroFlows_->SetSources(desktopInput_.get(), desktopInput_.get());
}

void CMainWnd::LockForRecording(bool recording) {
  SetEnabled(FindControl(QStringLiteral("device_select_layout")), !recording);
  DeviceBlock* block = BlockOf(CurrentDevice());
  if (!block || !block->page) return;
  for (const char* name : {"DeviceProfileItem", "KeySetControlItem"}) {
    SetEnabled(qv::ui::FindControl(block->page.data(), QString::fromLatin1(name)), !recording);
  }
}

void CMainWnd::BringForward() {
  UpdateNoDeviceNotice();
  // The arrivals of a hidden start's first scan pass leave the window where it is.
  if (options_.startHidden) return;
  TellDevicesShown(true);
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  // A window that is shown but behind others or on another workspace comes forward as well.
  const ActivationProof proof = std::exchange(activationProof_, {});
  if (!proof.Empty()) {
    qCDebug(lcUi).noquote() << QStringLiteral(
                                   "QV5307: bringing forward with activation token \"%1\" and "
                                   "startup id \"%2\"")
                                   .arg(proof.token, proof.startupId);
  }
  ActivateWithProof(*this, proof);
  Q_EMIT BroughtForward();
}

void CMainWnd::SetActivationProof(const QString& activationToken, const QString& startupId) {
  activationProof_ = {SaneActivationText(activationToken), SaneActivationText(startupId)};
}

void CMainWnd::UpdateNoDeviceNotice() {
  SetVisible(FindControl(QStringLiteral("No_device_Link")), !AnyEntryVisible());
}

void CMainWnd::PlaceForDpi() {
  const bool wasVisible = isVisible() && !isMinimized();
  if (!wasVisible) setWindowState(windowState() & ~Qt::WindowMinimized);
  QSize screenSize;
  if (options_.screenSize) {
    screenSize = options_.screenSize();
  } else if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    screenSize = s->geometry().size();
  }
  dpiValue_ = ChooseDpi(screenSize.width(), screenSize.height());
  // A large monitor whose free area (without panels) cannot take the larger window keeps 96.
  const QRect area = ScreenArea();
  if (dpiValue_ != 96 && !area.isEmpty() &&
      (kPlacedWidth * dpiValue_ / 96 > area.width() ||
       kPlacedHeight * dpiValue_ / 96 > area.height())) {
    dpiValue_ = 96;
  }
  SetDpi(100);
  SetBaseSize(QSize(kPlacedWidth, kPlacedHeight));
  SetDpi(dpiValue_ * 100 / 96);
  ScaleFonts(this);
  ScaleGeometry(this);
  // A maximised window stays so (moving it would end that).
  if (!isMaximized()) CenterWindow();
  setVisible(wasVisible);
}

void CMainWnd::ContentMade(QWidget* panel) {
  ScaleArrived(panel);
}

void CMainWnd::ScaleArrived(QWidget* top) {
  if (dpiValue_ == 96) return;
  ScaleFonts(top);
  ScaleGeometry(top);
}

void CMainWnd::ScaleFonts(QWidget* top) {
  // Controls polished by a style sheet do not take their window's font any more: each is scaled
  // from the size it had at 96. All sizes are noted before any is changed: a control not yet
  // polished still takes its parent's font, and would note the parent's scaled size as its own.
  const QList<QWidget*> children = top->findChildren<QWidget*>();
  for (QWidget* child : children) {
    if (!child->property("qv_base_point_size").isValid() && child->font().pointSizeF() > 0) {
      child->setProperty("qv_base_point_size", child->font().pointSizeF());
    }
  }
  for (QWidget* child : children) {
    const QVariant base = child->property("qv_base_point_size");
    if (!base.isValid()) continue;
    QFont scaled = child->font();
    scaled.setPointSizeF(base.toReal() * dpiValue_ / 96.0);
    child->setFont(scaled);
  }
}

namespace {

QSize ScaledLimit(QSize base, int dpi) {
  auto scale = [dpi](int v) { return v >= QWIDGETSIZE_MAX ? v : v * dpi / 96; };
  return {scale(base.width()), scale(base.height())};
}

}  // namespace

void CMainWnd::ScaleGeometry(QWidget* top) {
  // Each widget is scaled from what it had at 96, so placing twice does not compound.
  for (QWidget* child : top->findChildren<QWidget*>()) {
    const bool panel = qobject_cast<CSelectPanelUI*>(child) != nullptr;
    if (panel || child->property("qv_dpi_limits").toBool()) {
      if (!child->property("qv_base_min").isValid()) {
        child->setProperty("qv_base_min", child->minimumSize());
        child->setProperty("qv_base_max", child->maximumSize());
      }
      child->setMinimumSize(ScaledLimit(child->property("qv_base_min").toSize(), dpiValue_));
      child->setMaximumSize(ScaledLimit(child->property("qv_base_max").toSize(), dpiValue_));
    }
    if (qobject_cast<CSelectPanelUI*>(child->parentWidget()) && !child->objectName().isEmpty()) {
      // Keys and plates are placed by their coordinates, not by a layout.
      if (!child->property("qv_base_geometry").isValid()) {
        child->setProperty("qv_base_geometry", child->geometry());
      }
      const QRect base = child->property("qv_base_geometry").toRect();
      child->setGeometry(base.x() * dpiValue_ / 96, base.y() * dpiValue_ / 96,
                         base.width() * dpiValue_ / 96, base.height() * dpiValue_ / 96);
    }
  }
}

void CMainWnd::TellDevicesShown(bool shown) {
  (void)shown;  // the device objects' window-shown operation belongs to the device base
}

void CMainWnd::TellDevicesInUse() {
  // The in-use flag of the device objects is read by their host effects; not kept in the base
  // yet, so only the window's flag changes here.
}

void CMainWnd::HideToTray() {
  if (HasTray()) {
    hide();
    TrimHeapSoon();
  } else {
    LeaveWithoutTray();
  }
  TellDevicesShown(false);
}

void CMainWnd::CloseAuxWindows() {
  if (settingsWnd_) settingsWnd_->close();
  if (skinWnd_) skinWnd_->close();
  if (auto* about = qobject_cast<CAboutWnd*>(aboutWnd_.data())) about->Close(0);
}

void CMainWnd::OnTrayLeftClick() {
  if (!AnyEntryVisible()) {
    SetVisible(FindControl(QStringLiteral("No_device_Link")), true);
  } else if (firmwareGate_) {
    SetVisible(FindControl(QStringLiteral("No_device_Link")), false);
  }
  CloseAuxWindows();
  if (isVisible() && !isMinimized()) {
    HideToTray();
    return;
  }
  show();
  PlaceForDpi();
  show();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
  // A settings window its update work kept open comes back with the main window.
  if (settingsWnd_) {
    settingsWnd_->show();
    settingsWnd_->raise();
    settingsWnd_->activateWindow();
  }
  TellDevicesShown(true);
}

bool CMainWnd::MayExit() {
  auto* settings = qobject_cast<CSetWnd*>(settingsWnd_.data());
  return !settings || settings->ConfirmEndWork();
}

void CMainWnd::OnMenuCommand(const QString& itemName) {
  if (itemName == QLatin1String("exit")) {
    // The program ends whatever the settings window's update work holds.
    if (auto* settings = qobject_cast<CSetWnd*>(settingsWnd_.data())) settings->EndWorkAndClose();
    CloseAuxWindows();
    Close(0);
  } else if (itemName == QLatin1String("setwnd_menu")) {
    OpenSettings(false);
  } else if (itemName == QLatin1String("about_menu")) {
    OpenAbout();
  } else {
    if (macroFlows_) macroFlows_->OnMenuItem(itemName);
    Q_EMIT Routed(RouteOwner::kMacroEditor, itemName, 0);
  }
}

void CMainWnd::OpenSettings(bool besideMainWindow) {
  if (settingsWnd_) return;
  CSetWnd::Hooks hooks;
  hooks.languageChosen = [this](int index) {
    HandleMessage(UWM_LANGUAGE_CHANGED, static_cast<uintptr_t>(index), 0);
  };
  hooks.quit = options_.quit;
  auto* wnd = new CSetWnd(this, std::move(hooks));
  wnd->setAttribute(Qt::WA_DeleteOnClose);
  // A closed settings window is gone with all its pages.
  connect(wnd, &QObject::destroyed, this, [] { TrimHeapSoon(); });
  wnd->SetRulesTarget(rulesTarget_);
  wnd->SetFollow(follow_);
  // Queued: the page reads the devices once the window has finished with the change.
  connect(this, &CMainWnd::DeviceConnected, wnd, &CSetWnd::OnDevicesChanged, Qt::QueuedConnection);
  connect(this, &CMainWnd::DeviceDisconnected, wnd, &CSetWnd::OnDevicesChanged,
          Qt::QueuedConnection);
  if (!wnd->CreateSettings(false)) {
    delete wnd;
    return;
  }
  if (CUpdateFlow* flow = wnd->UpdateFlow()) {
    flow->SetRows(UpdateRowsOfDevices());
    flow->StartUpdateCheck();
  }
  wnd->SetDpiValue(dpiValue_);
  wnd->SetLanguageIndex(languageIndex_);
  fonts_.Apply(wnd);
  if (besideMainWindow) {
    const QRect main = frameGeometry();
    wnd->move(main.right() - wnd->width() - 30 * dpiValue_ / 96, main.top() + 60 * dpiValue_ / 96);
  } else {
    wnd->CenterWindow();
  }
  settingsWnd_ = wnd;
  // Modal without a nested loop: the main window takes no input while it is open, and the
  // caller goes on at once.
  wnd->setWindowModality(Qt::ApplicationModal);
  wnd->show();
  wnd->raise();
  wnd->activateWindow();
}

std::vector<ModelInfo> CMainWnd::UpdateRowsOfDevices() const {
  // Row k of the model table stands for the device kind in row k; its firmware version is the
  // HID version number of that device's open command interface, 0 without one.
  std::vector<ModelInfo> rows = UpdateRows();
  for (const auto& block : blocks_) {
    if (!block->device || block->kindRow < 0) continue;
    const auto row = static_cast<size_t>(block->kindRow);
    if (row + 1 >= rows.size() || rows[row].ItemType == 0) continue;
    HidChannel& channel = block->device->Link.Active();
    if (channel.IsOpen()) rows[row].CurrentVersion = channel.VersionNumber();
  }
  return rows;
}

void CMainWnd::OpenSkin() {
  // Clicking the button normally closes the open pop-up as it loses activation; where it has
  // not (no window manager), the old one goes here.
  if (skinWnd_) skinWnd_->close();
  auto* wnd = new CSkinFrame(this, FindControl(QStringLiteral("skinbtn")), options_.openFile);
  if (!wnd->CreateSkin(dpiValue_ * 100 / 96)) {
    delete wnd;
    return;
  }
  fonts_.Apply(wnd);
  skinWnd_ = wnd;
  wnd->show();
  wnd->Place();
  wnd->raise();
  wnd->activateWindow();
}

int CMainWnd::Receive(SkinChangedParam param) {
  QWidget* root = FindControl(QStringLiteral("root"));
  if (param.flag == kSkinColor) {
    SetBkColor(root, param.color);
    SetBkImage(root, QString());
  } else {
    SetBkColor(root, 0);
    const QString image = QString::fromStdString(param.image);
    // An own file that cannot be shown (not an image, too large, not a regular file) leaves the
    // layout's look; said when the window is there to say it in.
    SetBkImage(root, image, [this](bool shown) {
      if (!shown && isVisible()) {
        ShowPassingNote(this, CResourceManager::Text(QStringLiteral("skin_image_unusable_text")));
      }
    });
  }
  return 1;
}

void CMainWnd::OpenAbout() {
  if (aboutWnd_) return;
  CAboutWnd wnd(this, options_.quit);
  if (!wnd.CreateAbout()) return;
  wnd.SetVersionText(QString::fromLatin1(qv::Models()[qv::Models().size() - 1].Version));
  fonts_.Apply(&wnd);
  aboutWnd_ = &wnd;
  wnd.CenterWindow();
  wnd.ShowModal();
  aboutWnd_ = nullptr;
}

void CMainWnd::TellSaveFailed(const QString& path, int code) {
  if (saveWatch_) {
    if (!*saveWatch_) *saveWatch_ = SaveFailure{path, code};
    return;
  }
  if (saveFailureTold_) return;
  saveFailureTold_ = true;
  const QString folder = QFileInfo(path).absolutePath();
  const char* reason = code == qv::kStoreOpenFailed    ? "save_reason_open_text"
                       : code == qv::kStoreWriteFailed ? "save_reason_write_text"
                       : code == qv::kStoreTooLarge    ? "save_reason_too_large_text"
                                                       : "save_reason_replace_text";
  const QString text = CResourceManager::Text(QStringLiteral("save_failed_text"))
                           .arg(folder, CResourceManager::Text(QString::fromLatin1(reason)));
  // After the device's own work has returned to the event loop, never inside it.
  QTimer::singleShot(0, this,
                     [this, text] { ShowMessage(this, QString(), text, dpiValue_, 0, 0); });
}

QString CMainWnd::QueryControlText(const QString& id) const {
  (void)id;
  return {};
}

void CMainWnd::setVisible(bool visible) {
  if (visible && languageIndex_ == kNoLanguage && preparedLanguage_ == kNoLanguage) {
    PrepareLanguage();
  }
  CWindowBase::setVisible(visible);
}

void CMainWnd::PrepareLanguage() {
  const std::vector<LanguageEntry> entries = ReadLanguageConfig();
  const int index = StoredLanguageIndex(entries);
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
  fonts_.Build(LanguageFace(index));
  fonts_.Apply(this);
  ShowLanguage(entries[static_cast<size_t>(index)]);
  preparedLanguage_ = index;
}

void CMainWnd::ShowLanguage(const LanguageEntry& entry) {
  CResourceManager::SetLanguage(entry.name);
  CResourceManager::LoadLanguage(entry.file);
  CResourceManager::ReloadText();
}

void CMainWnd::ApplyLanguage(int index) {
  if (index == languageIndex_) return;
  // What PrepareLanguage already put in place is not done again.
  const bool prepared = std::exchange(preparedLanguage_, kNoLanguage) == index;
  if (!prepared && FontsRebuiltOnChange(languageIndex_, index)) {
    fonts_.Build(LanguageFace(index));
    fonts_.Apply(this);
  }
  languageIndex_ = index;
  const std::vector<LanguageEntry> entries = ReadLanguageConfig();
  if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
    const LanguageEntry& entry = entries[static_cast<size_t>(index)];
    if (!prepared) ShowLanguage(entry);
    if (languageStoreWaits_) {
      // The start's own choice: written once the window is on the screen, unless a choice made
      // by then has been written instead.
      pendingLanguageId_ = entry.id;
      AfterFirstExpose(*this, [this] {
        if (pendingLanguageId_) StoreLanguage(*std::exchange(pendingLanguageId_, std::nullopt));
      });
    } else {
      pendingLanguageId_.reset();
      StoreLanguage(entry.id);
    }
    // Texts the devices build from several ids (key functions, the repeat delay label and
    // the typing field's hint) are built again in the new language.
    for (CKestravaUSBDevice* device :
         families_.InOrder({DeviceFamily::kKeyboard, DeviceFamily::kMouse})) {
      if (auto* keys = dynamic_cast<KeyAssignmentOwner*>(device)) keys->ShowKeyTexts();
      if (auto* keyboard = dynamic_cast<CKestravaKeyboardDevice*>(device)) {
        keyboard->ShowSystemStages();
      }
    }
  }
  update();
  if (auto* settings = qobject_cast<CSetWnd*>(settingsWnd_.data())) {
    fonts_.Apply(settings);
    settings->OnLanguageChanged();
  }
  if (auto* about = qobject_cast<CAboutWnd*>(aboutWnd_.data())) {
    fonts_.Apply(about);
    about->OnLanguageChanged();
  }
  if (layout()) layout()->activate();
}

void CMainWnd::OnRegisteredMessage(quint32 id, qint64 wParam, qint64 lParam) {
  HandleMessage(id, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam));
  if (id == UWM_INSTANCE_MSG) Q_EMIT InstanceMessage(wParam, lParam);
}

intptr_t CMainWnd::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (shutdownDone_ || shutdownRunning_) return 0;
  if (QThread::currentThread() == thread()) return HandleMessage(message, wParam, lParam);
  struct Pending {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    intptr_t result = 0;
  };
  auto pending = std::make_shared<Pending>();
  QMetaObject::invokeMethod(
      this,
      [this, pending, message, wParam, lParam] {
        const intptr_t r = shutdownDone_ ? 0 : HandleMessage(message, wParam, lParam);
        std::lock_guard<std::mutex> hold(pending->lock);
        pending->result = r;
        pending->finished = true;
        pending->done.notify_all();
      },
      Qt::QueuedConnection);
  // Waiting in short steps lets a shutdown that waits for this thread release it.
  std::unique_lock<std::mutex> hold(pending->lock);
  while (!pending->finished) {
    if (shutdownRunning_ || shutdownDone_) return 0;
    pending->done.wait_for(hold, std::chrono::milliseconds(10));
  }
  return pending->result;
}

bool CMainWnd::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (shutdownDone_) return false;
  return QMetaObject::invokeMethod(
      this,
      [this, message, wParam, lParam] {
        if (!shutdownDone_) HandleMessage(message, wParam, lParam);
      },
      Qt::QueuedConnection);
}

bool CMainWnd::PostTask(std::function<void()> task) {
  if (shutdownDone_ || !task) return false;
  return QMetaObject::invokeMethod(
      this,
      [this, task = std::move(task)] {
        if (!shutdownDone_) task();
      },
      Qt::QueuedConnection);
}

QWidget* CMainWnd::CreateControl(const QString& className, QWidget* parent) {
  for (const SubLayout& sub : kSubLayouts) {
    if (className.compare(QLatin1String(sub.className), Qt::CaseInsensitive) != 0) continue;
    return LoadLayout(QString::fromLatin1(sub.layout), parent,
                      [this](const QString& name, QWidget* p) { return CreateControl(name, p); });
  }
  return nullptr;
}

void CMainWnd::ShowMaxState() {
  const bool maximised = isMaximized();
  SetVisible(FindControl(QStringLiteral("maxbtn")), !maximised);
  SetVisible(FindControl(QStringLiteral("restorebtn")), maximised);
}

bool CMainWnd::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowStateChange:
      ShowMaxState();
      break;
    case QEvent::WindowActivate:
      OnActivation(true);
      break;
    case QEvent::WindowDeactivate:
      OnActivation(false);
      break;
    case QEvent::Enter:
      OnHover(true);
      break;
    case QEvent::Leave:
      OnHover(false);
      break;
    default:
      break;
  }
  return CWindowBase::event(e);
}

void CMainWnd::closeEvent(QCloseEvent* event) {
  if (!ClosingWithCode()) {
    // A user's close keeps the program running in the tray, or minimised without one; only
    // "exit" ends it.
    event->ignore();
    CloseAuxWindows();
    HideToTray();
    return;
  }
  TraceText("退出测试");
  Shutdown();
  if (tray_) tray_->Remove();
  CWindowBase::closeEvent(event);
  QCoreApplication::exit(0);
}

}  // namespace qv::ui
