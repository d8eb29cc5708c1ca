// MusicWnd: the music colour style dialog ("music.xml", 369 by 276). It edits a copy of the four
// named styles the sound capture program colours with: the option of a style selects it, the
// sliders set its red, green and blue levels (0..9), the edits its name. "okbtn" closes with 1,
// "closebtn" with 0; the caller then takes Styles().
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include "lighting/audio_lighting.h"
#include "ui/window_base.h"

class MusicWnd : public qv::ui::CWindowBase {
  Q_OBJECT

 public:
  static constexpr int kWidth = 369;
  static constexpr int kHeight = 276;

  explicit MusicWnd(QWidget* owner = nullptr);
  bool CreateMusic();
  // 48, 72, 96, 120, 144, 168 or 192; anything else traces "SET_WND DPI SET ERROR" and takes 96.
  void SetDpiValue(int dpi);
  // Shows `styles` (selected style, names, the selected style's levels).
  void SetStyles(const qv::AudioStyleSet& styles);
  const qv::AudioStyleSet& Styles() const { return styles_; }

 protected:
  void Notify(const qv::ui::UiNotify& notify) override;

 private:
  void ShowLevels();
  void SelectStyle(int index);
  void TakeName(int index);

  qv::AudioStyleSet styles_;
};
