// The program's icon (window and tray), drawn with QPainter at whatever size is asked for. It is
// the picture of skin/qv5307.svg, which the desktop's menus use; drawing it here keeps the SVG
// engine and its plugin out of a start, which would load them for this icon alone.
#pragma once

#include <QIcon>

namespace qv::ui {

QIcon AppIcon();

}  // namespace qv::ui
