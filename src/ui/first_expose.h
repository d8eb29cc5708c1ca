// Work that can wait until the window is first on the screen: runs it once, on the event
// loop's turn after the window's first expose, so that the first picture never waits for it.
// A window that is not shown within a second (a start hidden in the tray) runs it then.
// Interface thread only.
#pragma once

#include <functional>

class QWidget;

namespace qv::ui {

void AfterFirstExpose(QWidget& window, std::function<void()> then);

}  // namespace qv::ui
