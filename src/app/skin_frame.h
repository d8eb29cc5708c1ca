// CSkinFrame: the skin pop-up that the main window's "skinbtn" opens (layout "skin.xml").
//
// A frameless pop-up of the main window (Qt::Popup, kept on top), placed with its top-right
// corner at the bottom-right corner of the button, that closes on a click outside or when it
// loses activation and deletes itself on closing; it steps aside while its file dialog is open.
// Its tabs "skin_image" and "skin_color" switch "skin_tab" between the preset images and the
// colours. A click on a preset image ("skin_image_btn_" n, the image name in the button's
// "userdata"), a colour ("skin_color_btn_" n, the colour its "bkcolor"), "skin_reset" or an
// image chosen through "skin_Custom" is broadcast to the skin-change observer as one
// SkinChangedParam. Every choice is also written to "main.ini" in the user data root, section
// "SKINIMAGE", and the main window takes it back at start (ReadSkinChoice):
//   preset or own image  "FLAGS" = "1", "IMAGE" = its name or full path
//   reset                "FLAGS" = "0", "IMAGE" = "common/background.png"
//   colour               "FLAGS" = "2", "COLOR" = "#AARRGGBB" (no "IMAGE")
//
// Control names are compared ignoring case. Interface thread only.
#pragma once

#include <QPointer>
#include <optional>

#include "platform/skin_observer.h"
#include "ui/file_dialogs.h"
#include "ui/window_base.h"

namespace qv::ui {

// "main.ini" in the user data root.
QString SkinIniPath();
// The background last chosen, as "main.ini" holds it; none when nothing usable was stored (no
// file, an unknown flag, a colour that does not read, an own image that is gone), so that the
// window keeps its layout's background.
std::optional<SkinChangedParam> ReadSkinChoice();

class CSkinFrame : public CWindowBase {
  Q_OBJECT

 public:
  // The filter of the "skin_Custom" file dialog: PNG images, then every file.
  static const QString kImageFilter;

  // `owner`: the main window; `anchor`: the button the pop-up hangs from. `openFile` shows the
  // file dialog of "skin_Custom" (default: Qt's open dialog).
  CSkinFrame(QWidget* owner, QWidget* anchor, FileDialog openFile = {});

  // Builds the layout at `dpiPercent` of its size and places the window; not shown yet. False
  // when the layout cannot be loaded.
  bool CreateSkin(int dpiPercent = 100);
  // Top-right corner at the anchor's bottom-right corner, in screen coordinates.
  void Place();

 protected:
  void InitWindow() override;
  void Notify(const UiNotify& notify) override;
  bool event(QEvent* event) override;

 private:
  void Choose(SkinChangedParam param);
  // Writes the choice to "main.ini"; false (and a trace) when the file cannot be written.
  bool WriteChoice(const SkinChangedParam& param);
  void ChooseOwnImage();

  QPointer<QWidget> anchor_;
  FileDialog openFile_;
  bool dialogOpen_ = false;
};

}  // namespace qv::ui
