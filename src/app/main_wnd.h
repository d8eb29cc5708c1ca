// The program's main window and its hub: it loads the main layout ("XML_MAIN"), owns the device
// blocks, the family lists and the discovery handlers, routes every notification of its layout
// to the owner of the control (event_routing.h), handles the program-wide and private messages,
// the tray and its menu, bring forward and DPI placement, and starts and stops the long-running
// workers (slot 0 the device scan, slot 1 the audio-capture watcher, slot 8 the synchronised
// lighting).
//
// Closing the window hides it to the tray; the tray menu's "exit" (or refusing the firmware
// update) closes it with code 0, which runs Shutdown and ends the event loop. On a desktop
// without a tray, hiding would leave a program nobody can reach: the window minimises instead,
// and the tray menu opens from the window's context menu (and "exit" from Ctrl+Q). Shutdown runs
// once, whichever of window destruction and the destructor comes first.
//
// The window is the workers' MessageSink: `Send` is a blocking queued call (a direct call on
// the interface thread), `Post` and `PostTask` queued calls; after Shutdown they drop their
// message and return 0 / false.
//
// Files: main_wnd.cpp (start, messages to the window, tray, placement, auxiliary windows and
// skin changes), main_wnd_routing.cpp (notifications and owner entry points),
// main_wnd_messages.cpp (the message handling order, light control, game events, firmware gate,
// service-tool report), main_wnd_workers.cpp (worker slots, shutdown), main_wnd_blocks.cpp
// (device blocks and the device list), main_wnd_audio.cpp (the audio capture program: keeping
// it running, its commands and its data), main_wnd_headset.cpp (the headset's audio panels).
//
// Threading: interface thread, except the MessageSink operations (any thread).
#pragma once

#include <QMenu>
#include <QPointer>
#include <QRgb>
#include <QShortcut>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/event_routing.h"
#include "app/input_sources.h"
#include "app/key_assign_flows.h"
#include "app/light_flows.h"
#include "app/macro_flows.h"
#include "app/profile_flows.h"
#include "devices/device_discovery.h"
#include "devices/device_families.h"
#include "devices/sync_lighting.h"
#include "headset/audio_config_library.h"
#include "lighting/audio_lighting.h"
#include "platform/desktop_settings.h"
#include "platform/message_sink.h"
#include "platform/skin_observer.h"
#include "platform/worker_thread.h"
#include "transport/device_scanner.h"
#include "ui/desktop_notice.h"
#include "ui/font_table.h"
#include "ui/tray_icon.h"
#include "ui/window_activation.h"
#include "ui/window_base.h"

namespace qv {
class CKestravaKeyboardDevice;
class CKestravaMouseDevice;
}  // namespace qv

namespace qv::ui {

class ControlTarget;
struct LanguageEntry;
class ProfileFollow;
class MessageBus;
class DeviceList;

// Private messages of the main window.
inline constexpr uint32_t UWM_SHOW_PROGRESS = 0x0C00;
inline constexpr uint32_t UWM_LANGUAGE_CHANGED = 0x0C11;
inline constexpr uint32_t UWM_OPEN_SETTINGS = 0x0C15;
inline constexpr uint32_t UWM_UPDATE_SEEN = 0x0C16;
inline constexpr uint32_t UWM_IGNORED_0D02 = 0x0D02;
inline constexpr uint32_t UWM_FIRMWARE_CHECK = 0x0D04;
inline constexpr uint32_t UWM_KEY_CAPTURE = 0x041E;
// Power broadcast events.
inline constexpr int kPowerSuspend = 4;
inline constexpr int kPowerResumeAutomatic = 0x12;

inline constexpr int kWorkerSlots = 20;
inline constexpr int kScanSlot = 0;
inline constexpr int kAudioWatcherSlot = 1;
inline constexpr int kSyncLightingSlot = 8;

inline constexpr uint16_t kGatedProductId = 0x5080;
inline constexpr int kLowestGoodFirmware = 0x0103;  // this version and older ask for the update
inline constexpr const char* kFirmwareUpdater = "TM44K6-S9-61KEY-V0104.exe";

// What a device block is made of; the pieces live as long as the window.
struct DeviceBlock {
  int primaryRow = -1;
  int kindRow = -1;
  // The headset's audio library; declared before the device, which uses it, so it goes last.
  std::unique_ptr<AudioConfigLibrary> audio;
  std::unique_ptr<CKestravaUSBDevice> device;
  QPointer<QWidget> page;
  QPointer<QWidget> entry;
  QPointer<QWidget> power;
};

// DPI value for a monitor: 144 when wider than 1500 and higher than 960 pixels, else 96.
int ChooseDpi(int screenWidth, int screenHeight);

// The running desktop's way of taking the repeat and pointer settings; none under the offscreen
// and minimal platforms, which have no desktop.
std::unique_ptr<DesktopBackend> DefaultDesktopBackend();

class CMainWnd : public CWindowBase, public MessageSink, public DiscoveryHost, public SkinReceiver {
  Q_OBJECT

 public:
  // The size the window is created with, and the size at 96 DPI that DPI placement gives it
  // and scales from.
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 572;
  static constexpr int kPlacedWidth = 1000;
  static constexpr int kPlacedHeight = 640;

  // What tests (and the simulator mode) change; the defaults are the program's.
  struct Options {
    HidBackend* backend = nullptr;  // null: the default backend
    bool startWorkers = true;
    // A device's block (list entry, power block, page with its panels) is built when a device
    // of its kind first arrives (the program's start sets it: nothing is built for a device
    // that is not there). Otherwise the mouse's and the keyboard's are built at the start, as
    // tests of those pages without a device expect.
    bool blocksOnArrival = false;
    std::chrono::milliseconds workerStopBound{1000};
    ScanTiming scanTiming;
    std::chrono::milliseconds gameRestoreDelay{5000};
    // The monitor's full size for DPI placement; empty: the screen nearest to the window.
    std::function<QSize()> screenSize;
    // The firmware question; true to update. Default: a message box.
    std::function<bool()> askFirmwareUpdate;
    // Starts the firmware updater in its own folder; default: a detached process.
    std::function<void(const QString& program, const QStringList& args,
                       const QString& workingFolder)>
        startProgram;
    // The number of built-in effects of a device's effect list; default: "default_light.json".
    std::function<int(const CKestravaUSBDevice&)> effectCount;
    // Started from the autostart entry: the first scan pass leaves the window in the tray
    // instead of bringing it forward. Where there is no tray yet, a panel starting at the same
    // login gets trayWait to bring one before the user is given a way back without it.
    bool startHidden = false;
    std::chrono::milliseconds trayWait{10000};
    // What the about and settings windows' system close does; default: ends the program's loop.
    std::function<void()> quit;
    // The file dialogs of profile and macro import and export and of the skin's own image;
    // default: Qt's.
    std::function<QString(QWidget* owner, const QString& filter)> openFile;
    std::function<QString(QWidget* owner, const QString& filter)> saveFile;
    // The colour palette dialog of the lighting panel: starts at `start`; 1 with the chosen
    // colour and seven-colour choice, 0 when closed. Default: the real dialog.
    std::function<int(QRgb start, QRgb* color, bool* sevenColor)> pickColor;
    // Macro recording reads ScriptedInput() instead of the desktop.
    bool scriptedInput = false;
    // The audio-capture watcher's check period and the wait before it looks for a program it
    // started.
    std::chrono::milliseconds audioCheckPeriod{1000};
    std::chrono::milliseconds audioLookDelay{500};
    // Where the keyboard repeat and pointer settings go; default: the running desktop's way
    // (none under the offscreen and minimal platforms). A null result offers none of them.
    std::function<std::unique_ptr<DesktopBackend>()> desktopBackend;
  };

  // The audio capture program's window title, which names its peer on the bus.
  static constexpr const char* kAudioRecordTitle = "QV5307AUDIORECORD";
  // The capture program to start: QV5307_AUDIO_RECORD when set ("none": start none, empty
  // result), else "qv5307-audio-record" beside this program.
  static QString AudioRecordProgram();

  // `bus` may be null (no session bus): nothing is broadcast then. Not owned.
  explicit CMainWnd(MessageBus* bus = nullptr);
  CMainWnd(MessageBus* bus, Options options);
  ~CMainWnd() override;
  // A panel's content made after its page arrived takes the scale the page took then.
  void ContentMade(QWidget* panel) override;

  bool CreateMain();
  // Shows, raises and activates the window; with the activation proof of a second start, when
  // one came, which is used once.
  void BringForward();
  void PlaceForDpi();
  bool HasTray() const { return tray_ && tray_->IsShown(); }
  QMenu* TrayMenu() const { return trayMenu_.get(); }
  // The same items on the window's right click, while there is no tray.
  QMenu* WindowMenu() const { return windowMenu_.get(); }
  void OnMenuCommand(const QString& itemName);
  // The tray icon's left click: hides a shown window, shows and places a hidden or minimised one.
  void OnTrayLeftClick();
  // Stops the workers (bounded) and tells the helpers to end; runs once.
  void Shutdown();
  bool ShutdownDone() const { return shutdownDone_; }

  // The message handling order for every message that reaches the window: registered ones
  // from the bus, private ones from workers and devices. Returns the handler's result.
  intptr_t HandleMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Window activation, mouse enter and leave: the in-use flag the devices are told.
  void OnActivation(bool active);
  void OnHover(bool inside);
  // The system suspends (kPowerSuspend) or resumes (kPowerResumeAutomatic).
  void OnPowerBroadcast(int event);

  // MessageSink.
  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool PostTask(std::function<void()> task) override;

  // DiscoveryHost.
  CKestravaUSBDevice* CreateDeviceBlock(int primaryRow, int kindRow) override;
  std::vector<CKestravaUSBDevice*> EntryDevices() const override;
  bool IsEntryVisible(const CKestravaUSBDevice* device) const override;
  bool AnyEntryVisible() const override;
  void ShowEntry(CKestravaUSBDevice* device, bool select) override;
  void HideEntry(CKestravaUSBDevice* device) override;
  void StartConnectTimer(CKestravaUSBDevice* device) override;
  void RestartLinkWatch(CKestravaUSBDevice* device, int periodMs) override;
  void SendLinkMessage(int kindRow, int up) override;

  // The device of the first visible and selected entry; null when none.
  CKestravaUSBDevice* CurrentDevice() const;
  DeviceFamilies& Families() { return families_; }
  DeviceList* List() const { return deviceList_.get(); }
  const std::vector<std::unique_ptr<DeviceBlock>>& Blocks() const { return blocks_; }
  DeviceBlock* BlockOf(const CKestravaUSBDevice* device) const;
  const DeviceScanner* Scanner() const { return scanner_.get(); }
  SyncLightingEngine& SyncLighting() { return syncEngine_; }

  bool LightControl() const { return lightControl_; }
  bool Awake() const { return awake_; }
  bool InUse() const { return inUse_; }
  int DpiValue() const { return dpiValue_; }
  bool FirmwareGateFlag() const { return firmwareGate_; }
  QWidget* SettingsWindow() const { return settingsWnd_; }
  // The user's desktop session, which takes the keyboard repeat and pointer settings.
  DesktopSettingsApplier& DesktopSettings() { return *desktopSettings_; }

  // Starts a worker in a free slot (the program uses 0, 1 and 8); false when the slot is busy.
  bool StartWorker(int slot, WorkerThread::Body body, const char* name = nullptr);
  bool WorkerRunning(int slot) const;

  void OpenSettings(bool besideMainWindow);
  // What the settings window's applications page edits the rules through (not owned).
  void SetRulesTarget(ControlTarget* target) { rulesTarget_ = target; }
  // The follower whose focus source the applications page shows; not owned.
  void SetFollow(ProfileFollow* follow) { follow_ = follow; }
  // Opens the skin pop-up under "skinbtn", closing one that is still open.
  void OpenSkin();
  // The model table for the update page, with the attached devices' firmware versions.
  std::vector<ModelInfo> UpdateRowsOfDevices() const;
  QWidget* SkinWindow() const { return skinWnd_; }
  // A skin change: "root" takes the colour without an image, or the image without a colour.
  // Returns 1.
  int Receive(SkinChangedParam param) override;
  // Opens the about window modally, unless one is open.
  void OpenAbout();
  QWidget* AboutWindow() const { return aboutWnd_; }

  // The language at `index` of the language list: texts, fonts, the stored choice, and the
  // open windows told. Nothing happens for the current index.
  void ApplyLanguage(int index);
  int LanguageIndex() const { return languageIndex_; }
  const FontTable& Fonts() const { return fonts_; }
  // The texts of the main window's own controls come from the language files alone.
  QString QueryControlText(const QString& id) const;

  ProfileFlows* Profiles() const { return profileFlows_.get(); }
  KeyAssignFlows* KeyAssignments() const { return keyFlows_.get(); }
  MacroFlows* Macros() const { return macroFlows_.get(); }
  LightFlows* Lighting() const { return lightFlows_.get(); }
  QWidget* MusicStylesWindow() const { return musicWnd_.data(); }
  // The audio colour styles ("AudioFile.json"), read at start-up.
  const AudioStyleSet& AudioStyles() const { return audioStyles_; }
  // The input that recording reads when the options ask for the scripted source.
  ScriptedInputSource& ScriptedInput() { return scriptedInput_; }
  // An automatic save failed: the user is told once per run, with the folder and the reason;
  // while a watch is set, the failure goes to it instead (the first one of the watch).
  void TellSaveFailed(const QString& path, int code);
  struct SaveFailure {
    QString path;
    int code = 0;
  };
  // For a change another program asked for, which is answered with the failure rather than
  // told in a window; null ends the watch.
  void WatchSaveFailures(std::optional<SaveFailure>* into) { saveWatch_ = into; }

 public Q_SLOTS:
  void OnRegisteredMessage(quint32 id, qint64 wParam, qint64 lParam);
  // A second start's launcher's activation token and startup id, for the bring-forward its
  // instance message asks for next. Values that are not plain tokens are dropped.
  void SetActivationProof(const QString& activationToken, const QString& startupId);
  // A copy-data message from another program: the audio capture program's sound samples
  // (kind 1: every third message gives the first keyboard its level bands), colour values
  // (kind 2) and capture state (kind 3: a failure is traced and noted on the lighting panel's
  // music page once, until the capture works again). Payloads are read only as far as they go;
  // others are ignored.
  void OnCopyData(qint64 sender, int kind, const QByteArray& payload);

 Q_SIGNALS:
  void InstanceMessage(qint64 wParam, qint64 lParam);
  // Every notification routed to an owner other than the window itself.
  void Routed(qv::ui::RouteOwner owner, const QString& key, int number);
  void ShutdownFinished();
  // The window was shown and raised (bring forward).
  void BroughtForward();
  // A key of a device went down (state 1) or up (2); logical key numbers.
  void DeviceKeyEvent(qv::CKestravaUSBDevice* device, int logicalKey, int state);
  // A device's entry was read after its arrival / was hidden on its removal.
  void DeviceConnected(qv::CKestravaUSBDevice* device);
  void DeviceDisconnected(qv::CKestravaUSBDevice* device);
  // A device took the profile its panel selects (select and delete flows).
  void ProfileLoaded(qv::CKestravaUSBDevice* device);

 protected:
  void InitWindow() override;
  void Notify(const UiNotify& notify) override;
  QWidget* CreateControl(const QString& className, QWidget* parent) override;
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void setVisible(bool visible) override;

 private:
  // The input sources of macro recording, and the controls locked while it runs.
  void SetUpInputCapture();
  void LockForRecording(bool recording);
  void WindowInit();
  // Puts the stored language's fonts and texts in place before the first layout, so that the
  // window is laid out once, in its own language (not first in text ids, which also made the
  // font engine open a CJK face for the ids' script).
  void PrepareLanguage();
  // A language's texts: named, loaded and shown in every control.
  void ShowLanguage(const LanguageEntry& entry);
  void RouteNotification(const UiNotify& notify);
  void HandleOwnClick(const QString& name);
  void Dispatch(const Route& route, const UiNotify& notify);
  // The mouse's DPI, polling and pointer panel (main_wnd_dpi.cpp); false when the current
  // device is not a mouse with the panel on its page.
  bool RouteDpiPanel(const Route& route, const UiNotify& notify);
  // The headset's voice and voice-changer panels (main_wnd_headset.cpp): only while the selected
  // device is a headset and the control is on its page; false otherwise.
  bool RouteHeadsetPanel(const Route& route, const UiNotify& notify);
  // The mouse's recoil pattern editor (main_wnd_recoil.cpp): the same condition.
  bool RouteRecoilEditor(const Route& route, const UiNotify& notify);
  // Its set-up when the mouse's page is built: folders, pattern files, gun 0, bullet 0.
  void SetUpRecoilEditor(CKestravaMouseDevice& mouse, QWidget* page);
  // The page's repeat and pointer controls that the desktop does not take: disabled, with the
  // reason beside them (main_wnd_desktop.cpp).
  void ShowDesktopSettingsOffer(QWidget* page);
  // The keyboard's repeat delay and rate, as stored, to the desktop.
  void ApplyKeyRepeat(const CKestravaKeyboardDevice& keyboard);
  void OnTimer(int id);
  // Hides to the tray; without one, leaves the user a way back (LeaveWithoutTray).
  void HideToTray();
  // Without a tray: hidden with a desktop notification that says how to open the window again,
  // or, where no notification can be shown, minimised (or kept open where the desktop cannot
  // minimise) with a note in the window.
  void LeaveWithoutTray();
  // A tray that appears or goes while the program runs; a window hidden to a tray that went is
  // shown again.
  void OnTrayShown(bool shown);
  // The window's own right-click menu and Ctrl+Q, for while there is no tray.
  void OfferMenuWithoutTray();
  // Scales the fonts below `top` to the DPI value in use.
  void ScaleFonts(QWidget* top);
  // Scales the sizes that layouts fix in pixels below `top`: the keys and plates placed on a
  // selection panel, and the size limits of the panel and of widgets that carry the property
  // "qv_dpi_limits".
  void ScaleGeometry(QWidget* top);
  // Both, below `top`, for what is added after the window was placed (a device's page, entry
  // and power switch; a panel's content made later); nothing at 96.
  void ScaleArrived(QWidget* top);
  void TellDevicesShown(bool shown);
  void TellDevicesInUse();
  void TellDevicesLightControl();
  void SetLightControl(bool on, bool broadcast);
  void UpdateNoDeviceNotice();
  void CloseAuxWindows();
  // True unless the settings window has an update under way and the user keeps it.
  bool MayExit();
  // "maxbtn" for a normal window, "restorebtn" for a maximised one.
  void ShowMaxState();

  // Messages.
  void GameEvent(uintptr_t wParam, intptr_t lParam);
  void RestoreGameLighting();
  void FirmwareCheck(uintptr_t productId, intptr_t version);
  void ServiceToolReport();
  void OnDeviceVersion(uintptr_t productId, intptr_t version);

  // Workers.
  void StartWorkers();
  void ScanLoop(const StopEvent& stop);

  MessageBus* bus_;
  Options options_;
  ActivationProof activationProof_;  // from the last second start, until it is used
  std::unique_ptr<CTrayIcon> tray_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<QMenu> windowMenu_;  // the same items, opened on the window without a tray
  QPointer<QShortcut> quitKey_;
  std::unique_ptr<CDesktopNotice> wayBackNotice_;
  QPointer<QTimer> trayWait_;  // a start to the background waits this long for a panel's tray
  std::array<QPointer<QWidget>, 9> frameButtons_;

  std::unique_ptr<DeviceList> deviceList_;
  DeviceFamilies families_;
  std::vector<std::unique_ptr<DeviceBlock>> blocks_;
  std::unique_ptr<DeviceScanner> scanner_;
  std::unique_ptr<DeviceDiscovery> discovery_;
  SyncLightingEngine syncEngine_;
  std::array<WorkerThread, kWorkerSlots> workers_;

  bool lightControl_ = true;
  bool activated_ = false;
  bool inUse_ = false;
  int dpiValue_ = 96;
  bool dpiColorOpen_ = false;  // a stage colour dialog is open
  bool displayChanged_ = false;
  bool firmwareGate_ = false;
  bool keyCapture_ = false;
  QPointer<QWidget> settingsWnd_;
  ControlTarget* rulesTarget_ = nullptr;
  ProfileFollow* follow_ = nullptr;
  QPointer<QWidget> aboutWnd_;
  QPointer<QWidget> skinWnd_;
  int languageIndex_ = kNoLanguage;
  // The language PrepareLanguage put in place ahead of WindowInit, until applied.
  int preparedLanguage_ = kNoLanguage;
  // The language applied at the start is stored after the first picture (ApplyLanguage).
  bool languageStoreWaits_ = false;
  std::optional<int> pendingLanguageId_;
  std::unique_ptr<DesktopSettingsApplier> desktopSettings_;
  std::unique_ptr<ProfileFlows> profileFlows_;
  std::unique_ptr<KeyAssignFlows> keyFlows_;
  std::unique_ptr<MacroFlows> macroFlows_;
  std::unique_ptr<LightFlows> lightFlows_;
  std::unique_ptr<DesktopInputSource> desktopInput_;
  ScriptedInputSource scriptedInput_;
  bool saveFailureTold_ = false;
  std::optional<SaveFailure>* saveWatch_ = nullptr;
  FontTable fonts_;
  std::atomic<bool> awake_{true};
  // Reads the audio colour styles and sends the selected one to the capture program
  // (main_wnd_audio.cpp).
  void StartAudioStyles();
  // "AudioFile.json" written again from its factory copy, its styles taken and sent (a profile
  // reset).
  void RestoreAudioStyles();
  void SendAudioStyle();
  // The music colour style dialog, one at a time; a confirmed set is kept and sent.
  void OpenMusicStyles();
  // The audio capture program (main_wnd_audio.cpp). The watcher runs in kAudioWatcherSlot when
  // there is a session bus and a program to start; the hooks it runs never touch widgets.
  void StartAudioWatcher();
  // 0 (with this program's process id), 3, 1; waits up to `timeoutMs` for each answer, or not
  // at all with 0. Any thread. True when all three arrived (or were sent).
  bool SendAudioStartCommands(int timeoutMs) const;
  // After the start commands: the style and the slider gains it may not have.
  void SendAudioSettings();
  // 2, 4, 5 at shutdown, the last one waited for briefly.
  void StopAudioRecord();
  void OnAudioSlider(int command, const UiNotify& notify);
  void OnCaptureState(const QByteArray& payload);
  // Shows the music effect's note with `reason` as its tool tip (or the text of `reasonId`, which
  // follows the language); hides it when both are empty.
  void ShowCaptureNote(const QString& reason, const QString& reasonId = QString());
  QPointer<QWidget> musicWnd_;
  std::array<int, 3> audioGains_{-1, -1, -1};  // the sliders' values; -1 until moved
  bool captureFailureTold_ = false;
  // Whether the capture program's bus name is taken, kept by a watch of the name's owner so
  // that the watcher's check each second asks no one.
  std::atomic<bool> captureRunning_{false};
  AudioStyleSet audioStyles_;
  Json::Value audioDevice_;  // the file's "Device" member, kept in memory
  AudioLevelBands audioBands_;
  std::atomic<bool> shutdownDone_{false};
  std::atomic<bool> shutdownRunning_{false};
};

}  // namespace qv::ui
