// Test support: one device of each kind plugged into a window's simulated backend.
#pragma once

#include <QTest>
#include <memory>

#include "app/main_wnd.h"
#include "sim/sim_backend.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"

namespace qv::ui {

// Plugs a keyboard, a mouse, a mousepad and a headset; true once all four stand in the window's
// device list within `waitMs`.
inline bool PlugAllFourKinds(sim::SimBackend& backend, CMainWnd& window, int waitMs) {
  backend.Plug(std::make_shared<sim::SimKeyboard>());
  backend.Plug(std::make_shared<sim::SimMouse>());
  backend.Plug(std::make_shared<sim::SimMousePad>());
  backend.Plug(std::make_shared<sim::SimHeadset>());
  return QTest::qWaitFor(
      [&] {
        int shown = 0;
        for (const auto& block : window.Blocks()) {
          shown += window.IsEntryVisible(block->device.get()) ? 1 : 0;
        }
        return shown == 4;
      },
      waitMs);
}

}  // namespace qv::ui
