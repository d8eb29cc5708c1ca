// CHeadsetOutlineUI: the picture of the headset on its page: a headband arch with its badge, two
// ear cups on their yokes and the microphone boom, drawn to the widget's size so that it keeps
// its shape at every DPI placement (style-sheet radii and borders would not scale with it).
// The lights are the page's own key buttons, placed over it. No properties; paints only.
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QWidget>

class CHeadsetOutlineUI : public QWidget {
  Q_OBJECT

 public:
  explicit CHeadsetOutlineUI(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
