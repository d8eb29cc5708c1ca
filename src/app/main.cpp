// Program entry: private fonts, the single instance, the interface resources and control
// classes, the main window and the event loop; then everything is undone in reverse order.
// Ends with 0, or with 1 when there is no graphical session to show the window in.
// SIGTERM, SIGINT and SIGHUP end it through the same shutdown as the tray's exit.
//
// Two environment settings let tests drive a real start without a person:
//   QV5307_QUIT_AFTER_MS     end the event loop after this many milliseconds;
//   QV5307_QUIT_ON_INSTANCE  end shortly after a second start handed over.
// Other programs reach the running instance through the control interface on the session bus
// (control_service.h, docs/dbus.md).
// QV5307_SDK_SERVER starts the lighting network server: "1" on 127.0.0.1:6742, a port, or
// "address:port" (port 0: any free one); it prints "sdk-server <address>:<port>" when listening.
// QV5307_SIMULATE attaches a simulated keyboard and mouse instead of the real devices
// (sim_control.h).
// QV5307_START_HIDDEN (set by the autostart entry) leaves the window in the tray at start.
// QV5307_REPORT_STARTUP prints "first-window <ns>" on standard output when the window is first
// on the screen (CLOCK_MONOTONIC), for the benchmarks.
#include <time.h>

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

#include <QDBusConnection>

#include "app/control_service.h"
#include "app/desktop_integration.h"
#include "app/main_wnd.h"
#include "app/profile_follow.h"
#include "app/register_controls.h"
#include "app/sdk_bridge.h"
#include "app/sim_control.h"
#include "platform/instance_lock.h"
#include "platform/qt/control_endpoint.h"
#include "platform/qt/log.h"
#include "platform/qt/message_bus.h"
#include "platform/qt/quit_signals.h"
#include "platform/registered_messages.h"
#include "platform/session_bus_probe.h"
#include "platform/session_check.h"
#include "ui/app_fonts.h"
#include "ui/control_factory.h"
#include "ui/first_expose.h"
#include "ui/heap_trim.h"
#include "ui/ui_resources.h"
#include "ui/window_activation.h"

using qv::ui::MessageBus;

namespace {

// True when this process should go on as the running instance. A second start hands over its
// launcher's activation proof, with which the running one may take the focus.
bool TakeInstance(MessageBus& bus, const qv::ui::ActivationProof& proof) {
  MessageBus::ClaimResult claim = bus.ClaimInstance();
  if (claim != MessageBus::ClaimResult::kTaken) return true;
  if (bus.HandOver(proof.token, proof.startupId) != MessageBus::HandOverResult::kOwnerGone) {
    return false;
  }
  // The running instance ended between our claim and the hand-over: take its place.
  return bus.ClaimInstance() != MessageBus::ClaimResult::kTaken;
}

// Prints the moment the window is first exposed after it was brought forward, then goes.
class StartupReporter : public QObject {
 public:
  explicit StartupReporter(qv::ui::CMainWnd& window) : QObject(&window), window_(window) {
    connect(&window, &qv::ui::CMainWnd::BroughtForward, this, [this] {
      QWindow* handle = window_.windowHandle();
      if (handle == nullptr || watching_) return;
      watching_ = true;
      if (handle->isExposed()) {
        Report();
      } else {
        handle->installEventFilter(this);
      }
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_.windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] { Report(); });
    }
    return false;
  }

 private:
  void Report() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("first-window %lld\n",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    deleteLater();
  }

  qv::ui::CMainWnd& window_;
  bool watching_ = false;
};

void ApplyTestOptions(qv::ui::CMainWnd& window) {
  bool ok = false;
  const int quitAfter = qEnvironmentVariableIntValue("QV5307_QUIT_AFTER_MS", &ok);
  if (ok && quitAfter > 0) QTimer::singleShot(quitAfter, &window, [&window] { window.Close(0); });
  if (qEnvironmentVariableIsSet("QV5307_QUIT_ON_INSTANCE")) {
    QObject::connect(&window, &qv::ui::CMainWnd::InstanceMessage, &window, [&window] {
      QTimer::singleShot(100, &window, [&window] { window.Close(0); });
    });
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string sessionProblem = qv::GraphicalSessionProblem(qv::ProcessEnvironment());
  if (!sessionProblem.empty()) {
    std::fprintf(stderr, "%s\n", sessionProblem.c_str());
    return 1;
  }
  // Before the toolkit or the instance hand-over touch the bus: a bus that never answers would
  // hang them for good; without it the program runs as with no session bus.
  qv::SetAsideSilentSessionBus(qv::kBusProbeTimeoutMs);
  // Before the first bus connection, which may be the tray icon's.
  qv::ui::RegisterControlBusTypes();
  // Read before the toolkit starts: its X11 plugin takes the startup id out of the environment.
  const qv::ui::ActivationProof launchProof{qEnvironmentVariable("XDG_ACTIVATION_TOKEN"),
                                            qEnvironmentVariable("DESKTOP_STARTUP_ID")};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QV5307"));
  // Caught from the start; one that comes before the window is there is taken once it is.
  qv::ui::QuitSignals quitSignals;
  qv::SetUpLogging();

  // Registered as the font table asks for them; the rest once the window is on the screen.
  qv::ui::AppFonts fonts;
  fonts.SetFolder(qv::ui::UiResources::InstallFolder());

  qCDebug(lcUi).noquote() << QString::asprintf("软件标示：%d",
                                               static_cast<int>(qv::UWM_INSTANCE_MSG));
  if (!qv::IsRegisteredMessage(qv::UWM_INSTANCE_MSG)) {
    fonts.Unload();
    return 0;
  }

  auto bus = std::make_unique<MessageBus>();
  if (!TakeInstance(*bus, launchProof)) {
    qCDebug(lcUi) << "QV5307 is already running; handed over to it";
    bus.reset();
    fonts.Unload();
    return 0;
  }
  const bool haveBus = bus->HasBus();
  // Without a bus there is no hand-over, but still only one instance.
  qv::InstanceLock lock;
  if (!haveBus && !lock.Take(qv::InstanceLock::DefaultPath())) {
    std::fprintf(stderr, "QV5307 is already running.\n");
    bus.reset();
    fonts.Unload();
    return 0;
  }

  qv::ui::UiResources::LoadResourceMap();
  qv::ui::RegisterSystemControls();

  // Before any channel exists, so that every channel uses the simulated devices.
  std::unique_ptr<qv::ui::SimulatorControl> simulator = qv::ui::SimulatorControl::FromEnvironment();
  qv::ui::CMainWnd::Options options;
  options.startHidden = qv::ui::StartHiddenRequested();
  options.blocksOnArrival = true;
  if (simulator) {
    qv::SetDefaultHidBackend(&simulator->Backend());
    options.backend = &simulator->Backend();
    qCDebug(lcUi) << "QV5307: simulated keyboard attached; commands on standard input";
  }

  auto window = std::make_unique<qv::ui::CMainWnd>(haveBus ? bus.get() : nullptr, options);
  std::unique_ptr<qv::ui::DesktopIntegration> desktop;
  std::unique_ptr<qv::ui::ControlService> control;
  std::unique_ptr<qv::ui::SdkBridge> sdk;
  std::unique_ptr<qv::ui::ProfileFollow> follow;
  if (window->CreateMain()) {
    follow = std::make_unique<qv::ui::ProfileFollow>(qv::ui::ProfileFollow::HostFor(*window));
    QObject::connect(window.get(), &qv::ui::CMainWnd::DeviceConnected, follow.get(),
                     [f = follow.get()](qv::CKestravaUSBDevice* d) { f->DeviceConnected(d); });
    QObject::connect(window.get(), &qv::ui::CMainWnd::ProfileLoaded, follow.get(),
                     [f = follow.get()](qv::CKestravaUSBDevice* d) { f->ProfileLoaded(d); });
    // The settings window edits the rules through the same calls as the bus.
    control = std::make_unique<qv::ui::ControlService>(*window);
    control->SetFollow(follow.get());
    window->SetRulesTarget(control.get());
    window->SetFollow(follow.get());
    // Other programs' door in: on the instance name, so only while this is the instance.
    if (haveBus) control->Export(QDBusConnection::sessionBus());
    sdk = std::make_unique<qv::ui::SdkBridge>(*window, *control);
    QString sdkAddress;
    uint16_t sdkPort = 0;
    if (qv::ui::SdkBridge::FromEnvironment(&sdkAddress, &sdkPort)) {
      const QString error = sdk->Start(sdkAddress, sdkPort);
      if (error.isEmpty()) {
        std::printf("sdk-server %s:%u\n", qPrintable(sdkAddress), unsigned{sdk->Port()});
        std::fflush(stdout);
      } else {
        qCWarning(lcUi) << "QV5307: lighting server not started:" << error;
      }
    } else {
      sdk->StartFromSettings();
    }
    control->SetLightingServer(sdk.get());
    if (simulator) {
      simulator->AddMenu(window->TrayMenu());
      simulator->ListenOnStdin();
      qv::ui::CMainWnd* main = window.get();
      simulator->SetHostEffectHandler([main](qv::HostEffect effect) {
        for (qv::CKestravaUSBDevice* d : main->Families().All()) {
          if (d->GetTypeCode() == qv::kTypeKeyboard) d->SetHostEffect(effect);
        }
      });
      // A scripted session ends as the tray's exit does; a signal after it changes nothing.
      simulator->SetQuitHandler([main, &quitSignals] {
        qCDebug(lcUi) << "QV5307: ending on the simulator's quit";
        QObject::disconnect(&quitSignals, nullptr, main, nullptr);
        main->OnMenuCommand(QStringLiteral("exit"));
      });
    }
    if (qEnvironmentVariableIsSet("QV5307_REPORT_STARTUP")) new StartupReporter(*window);
    // Fallback glyphs for texts in other scripts (a language's own name) are not needed for
    // the first picture.
    qv::ui::AfterFirstExpose(*window, [&fonts] {
      fonts.LoadRemaining();
      // What the start parsed and built only to throw away.
      qv::ui::TrimHeapSoon();
    });
    QObject::connect(bus.get(), &MessageBus::ActivationArrived, window.get(),
                     &qv::ui::CMainWnd::SetActivationProof);
    QObject::connect(bus.get(), &MessageBus::MessageArrived, window.get(),
                     &qv::ui::CMainWnd::OnRegisteredMessage);
    QObject::connect(bus.get(), &MessageBus::CopyDataArrived, window.get(),
                     &qv::ui::CMainWnd::OnCopyData);
    QApplication::setQuitOnLastWindowClosed(!window->HasTray());
    QObject::connect(&quitSignals, &qv::ui::QuitSignals::QuitRequested, window.get(),
                     [main = window.get(), &quitSignals](int signalNumber) {
                       qCDebug(lcUi) << "QV5307: ending on signal" << signalNumber;
                       // Later signals of other kinds change nothing: one shutdown.
                       QObject::disconnect(&quitSignals, nullptr, main, nullptr);
                       main->OnMenuCommand(QStringLiteral("exit"));
                     });
    ApplyTestOptions(*window);
    qv::ui::DesktopIntegration::Options desktopOptions;
    desktopOptions.checkPermissions = simulator == nullptr;
    desktop = std::make_unique<qv::ui::DesktopIntegration>(*window, std::move(desktopOptions));
    desktop->Start();
    // Showing runs the window's initialisation, which hides it again until the first device
    // scan has passed.
    window->show();
    app.exec();
  } else {
    qCWarning(lcUi) << "main layout missing; ending";
  }

  desktop.reset();
  sdk.reset();
  control.reset();
  follow.reset();
  window.reset();
  if (simulator) qv::SetDefaultHidBackend(nullptr);
  simulator.reset();
  qv::ui::UiResources::Release();
  qv::ui::ControlFactory::Instance().Clear();
  bus->ReleaseInstance();
  bus.reset();
  fonts.Unload();
  return 0;
}
