// Test support: a main window on the repository's skin and data, with its own XDG folders and
// the traces it writes, for the interface tests of the shell.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_wnd.h"
#include "devices/keyboard_device.h"
#include "platform/trace.h"
#include "sim/sim_backend.h"
#include "transport/hid_backend.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/ui_resources.h"

namespace qv {
void SetInstallFolder(const std::string& path);  // profiles/data_folders.h
}  // namespace qv

namespace qv::ui {

// A resource-text control: it holds the text id and shows the loaded language's text of it.
inline void ExpectShowsTextId(QWidget* control, const QString& id) {
  EXPECT_EQ(TextIdOf(control), id);
  EXPECT_EQ(Text(control), CResourceManager::Text(id));
}

class MainWndFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
    // The update folder ($XDG_CACHE_HOME/QV5307/UpdateData) inside the test's home too.
    qputenv("XDG_CACHE_HOME", home_.filePath(QStringLiteral("cache")).toUtf8());
    savedTmp_ = qgetenv("TMPDIR");
    QDir(home_.path()).mkpath(QStringLiteral("tmp"));
    qputenv("TMPDIR", home_.filePath(QStringLiteral("tmp")).toUtf8());
    // The settings window checks for updates: never the real service from a test (port 1 of
    // the loopback interface refuses at once).
    qputenv("QV5307_UPDATE_URL", "http://127.0.0.1:1/api/");
    SetInstallFolder(std::string(QV_SOURCE_DIR "/data/"));
    UiResources::SetInstallFolder(QStringLiteral(QV_SOURCE_DIR));
    ASSERT_TRUE(UiResources::LoadResourceMap());
    SetTraceSink([this](std::string_view line) {
      std::lock_guard<std::mutex> hold(traceLock_);
      traces_.emplace_back(line);
    });
  }
  void TearDown() override {
    window_.reset();
    if (savedTmp_.isEmpty()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", savedTmp_);
    }
    SetTraceSink(nullptr);
    SetInstallFolder("");
    UiResources::Release();
    CResourceManager::Release();
  }

  CMainWnd& Open(CMainWnd::Options options) {
    window_ = std::make_unique<CMainWnd>(bus_, std::move(options));
    EXPECT_TRUE(window_->CreateMain());
    window_->show();  // "windowinit": the window initialises and hides until the first scan
    QCoreApplication::processEvents();
    return *window_;
  }
  static CMainWnd::Options Quiet() {
    CMainWnd::Options options;
    options.startWorkers = false;
    options.screenSize = [] { return QSize(1280, 800); };
    return options;
  }
  int TraceCount(std::string_view text) {
    std::lock_guard<std::mutex> hold(traceLock_);
    int n = 0;
    for (const std::string& t : traces_) n += t.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  CKestravaKeyboardDevice* Keyboard() {
    for (const auto& block : window_->Blocks()) {
      if (auto* k = dynamic_cast<CKestravaKeyboardDevice*>(block->device.get())) return k;
    }
    return nullptr;
  }
  QWidget* Control(const char* name) { return window_->FindControl(QString::fromLatin1(name)); }

  QTemporaryDir home_;
  MessageBus* bus_ = nullptr;  // the window's session bus; none unless a test sets one
  QByteArray savedTmp_;
  std::unique_ptr<CMainWnd> window_;
  std::mutex traceLock_;
  std::vector<std::string> traces_;
};

// A window on a simulated backend, for the device kinds' end-to-end tests: the backend is also
// the default one while a test runs, and Start opens the window as on a usual screen.
class SimulatedWindowFixture : public MainWndFixture {
 protected:
  static constexpr int kWindowWaitMs = 5000;

  void SetUp() override {
    MainWndFixture::SetUp();
    SetDefaultHidBackend(&backend_);
  }
  void TearDown() override {
    window_.reset();
    SetDefaultHidBackend(nullptr);
    MainWndFixture::TearDown();
  }
  CMainWnd::Options UsualOptions() {
    CMainWnd::Options options;
    options.backend = &backend_;
    options.screenSize = [] { return QSize(1280, 800); };
    options.askFirmwareUpdate = [] { return true; };
    options.startProgram = [](const QString&, const QStringList&, const QString&) {};
    return options;
  }
  CMainWnd& Start(CMainWnd::Options options) {
    CMainWnd& w = Open(std::move(options));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.isVisible(); }, kWindowWaitMs));
    return w;
  }
  CMainWnd& Start() { return Start(UsualOptions()); }
  // Ends the program and starts it again on the same data folders and the same devices, which
  // keep what they were sent, as hardware does.
  CMainWnd& Restart(CMainWnd::Options options) {
    window_.reset();
    QCoreApplication::processEvents();
    return Start(std::move(options));
  }
  CMainWnd& Restart() { return Restart(UsualOptions()); }
  // The window's first device object of that class; null when there is none.
  template <class Device>
  Device* DeviceOfClass() const {
    for (const auto& block : window_->Blocks()) {
      if (auto* d = dynamic_cast<Device*>(block->device.get())) return d;
    }
    return nullptr;
  }

  sim::SimBackend backend_;
};

}  // namespace qv::ui
