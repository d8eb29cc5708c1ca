// Test support: the main window as a user starts it with the simulated keyboard on its cable,
// the keyboard plugged in, read and its settings read, and the page that shows it.
#pragma once

#include <QTest>
#include <memory>

#include "main_wnd_fixture.h"
#include "sim/sim_keyboard.h"
#include "transport/hid_backend.h"

namespace qv::ui {

class SimKeyboardFixture : public MainWndFixture {
 protected:
  static constexpr int kStartWaitMs = 5000;

  void SetUp() override {
    MainWndFixture::SetUp();
    SetDefaultHidBackend(&backend_);
  }
  void TearDown() override {
    window_.reset();
    SetDefaultHidBackend(nullptr);
    MainWndFixture::TearDown();
  }

  // Opens the window with `options` (backend, screen and prompts filled in) and plugs the
  // keyboard in; false when it was not read in time.
  bool StartWithKeyboard(CMainWnd::Options options = {}) {
    options.backend = &backend_;
    options.screenSize = [] { return QSize(1280, 800); };
    if (!options.askFirmwareUpdate) options.askFirmwareUpdate = [] { return true; };
    if (!options.startProgram)
      options.startProgram = [](const QString&, const QStringList&, const QString&) {};
    CMainWnd& w = Open(std::move(options));
    cable_ = std::make_shared<sim::SimKeyboard>(firmware_, sim::kKeyboardProductId);
    backend_.Plug(cable_);
    if (!QTest::qWaitFor([&] { return w.CurrentDevice() == Keyboard(); }, kStartWaitMs) ||
        !QTest::qWaitFor([&] { return Keyboard()->GetConnectedKeyPositions() != 0; },
                         kStartWaitMs)) {
      return false;
    }
    QTest::qWait(100);  // the settings read that follows the connection read
    page_ = window_->BlockOf(Keyboard())->page.data();
    return true;
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::KeyboardFirmware> firmware_ = std::make_shared<sim::KeyboardFirmware>();
  std::shared_ptr<sim::SimKeyboard> cable_;  // plugged by StartWithKeyboard
  QWidget* page_ = nullptr;                  // the keyboard's page, once started
};

}  // namespace qv::ui
