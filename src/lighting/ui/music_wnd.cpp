/*
 * Runs the music colour style dialog over a private copy of the style set. SetStyles copies the
 * set in and shows the names, the selected option and that style's levels without sending
 * notifications back. Notify then turns the controls' notifications into changes of the copy.
 * Selecting an option switches which style the three sliders read and write, and slider moves
 * write straight into that style. A name is taken when its edit loses focus or when the dialog is
 * confirmed, and an emptied name becomes its style's default in both the copy and the edit.
 */
#include "lighting/ui/music_wnd.h"

#include <QSignalBlocker>

#include "platform/trace.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace {

// Indexed by channel, 0 red, 1 green, 2 blue, in the same order ShowLevels and Notify pair them
// with the style's levels.
constexpr const char* kSliders[3] = {"audio_r_slider", "audio_g_slider", "audio_b_slider"};
// What an emptied name becomes, by style.
const char* const kDefaultNames[qv::kAudioStyleCount] = {"第一组", "第二组", "第三组", "第四组"};

// Numbered("audio_edit_name", 2) gives "audio_edit_name2"; control numbers start at 1 while style
// indexes start at 0.
QString Numbered(const char* prefix, int n) {
  return QString::fromLatin1(prefix) + QString::number(n);
}

}  // namespace

MusicWnd::MusicWnd(QWidget* owner) : CWindowBase(owner) {}

bool MusicWnd::CreateMusic() {
  if (!Create(QStringLiteral("music.xml"), QString(), QSize(kWidth, kHeight))) return false;
  qv::ui::SetTextId(this, QStringLiteral("music_wnd_title_text"));
  for (const char* name : kSliders) qv::ui::SetRange(FindControl(QString::fromLatin1(name)), 0, 9);
  CenterWindow();
  return true;
}

void MusicWnd::SetDpiValue(int dpi) {
  if (!qv::ui::IsKnownDpiValue(dpi)) {
    qv::TraceText("SET_WND DPI SET ERROR");
    dpi = 96;
  }
  // The scale is a percentage of 96 DPI: 144 gives 150, 96 gives 100 and 48 gives 50.
  SetDpi(dpi * 100 / 96);
}

void MusicWnd::SetStyles(const qv::AudioStyleSet& styles) {
  styles_ = styles;
  // An out-of-range selection falls back to the first style, which keeps the indexing in
  // ShowLevels and Notify inside the array.
  if (styles_.selected < 0 || styles_.selected >= qv::kAudioStyleCount) styles_.selected = 0;
  for (int i = 0; i < qv::kAudioStyleCount; ++i) {
    QWidget* edit = FindControl(Numbered("audio_edit_name", i + 1));
    // Blocking signals keeps the shown text from coming back as a notification that would be taken
    // as an edit.
    const QSignalBlocker quiet(edit);
    qv::ui::ShowText(edit, QString::fromStdString(styles_.styles[static_cast<size_t>(i)].name));
  }
  QWidget* option = FindControl(Numbered("audio_select_tab", styles_.selected + 1));
  // Selecting quietly keeps the option's selectchanged notification from running SelectStyle a
  // second time.
  const QSignalBlocker quiet(option);
  qv::ui::SetSelected(option, true);
  ShowLevels();
}

void MusicWnd::ShowLevels() {
  const qv::AudioStyle& style = styles_.styles[static_cast<size_t>(styles_.selected)];
  const int levels[3] = {style.red, style.green, style.blue};
  for (int i = 0; i < 3; ++i) {
    QWidget* slider = FindControl(QString::fromLatin1(kSliders[i]));
    const QSignalBlocker quiet(slider);
    qv::ui::SetValue(slider, levels[i]);
  }
}

void MusicWnd::SelectStyle(int index) {
  // A number that does not parse gives toInt 0 and so index -1, which changes nothing here.
  if (index < 0 || index >= qv::kAudioStyleCount) return;
  styles_.selected = index;
  ShowLevels();
}

void MusicWnd::TakeName(int index) {
  QWidget* edit = FindControl(Numbered("audio_edit_name", index + 1));
  QString name = qv::ui::Text(edit);
  if (name.isEmpty()) {
    name = QString::fromUtf8(kDefaultNames[index]);
    const QSignalBlocker quiet(edit);
    qv::ui::ShowText(edit, name);
  }
  styles_.styles[static_cast<size_t>(index)].name = name.toStdString();
}

void MusicWnd::Notify(const qv::ui::UiNotify& notify) {
  if (!notify.sender) return;
  const QString name = notify.sender->objectName();
  if (notify.type == QLatin1String("click")) {
    if (name == QLatin1String("okbtn")) {
      // A name being typed counts as left.
      for (int i = 0; i < qv::kAudioStyleCount; ++i) TakeName(i);
      Close(kIdOk);
    } else if (name == QLatin1String("closebtn")) {
      Close(0);
    }
  } else if (notify.type == QLatin1String("selectchanged") &&
             name.startsWith(QLatin1String("audio_select_tab")) &&
             qv::ui::IsSelected(notify.sender)) {
    // "audio_select_tab" is 16 characters, so "audio_select_tab3" selects style 2. Only the option
    // that becomes selected acts, not the one being cleared.
    SelectStyle(name.mid(16).toInt() - 1);
  } else if (notify.type == QLatin1String("valuechanged") ||
             notify.type == QLatin1String("movevaluechanged")) {
    // Both the final value and the values during a drag go into the selected style; a sender that
    // matches no slider name changes nothing.
    qv::AudioStyle& style = styles_.styles[static_cast<size_t>(styles_.selected)];
    uint8_t* levels[3] = {&style.red, &style.green, &style.blue};
    for (int i = 0; i < 3; ++i) {
      if (name == QLatin1String(kSliders[i])) {
        *levels[i] = static_cast<uint8_t>(qv::ui::Value(notify.sender));
      }
    }
  } else if (notify.type == QLatin1String("killfocus") &&
             name.startsWith(QLatin1String("audio_edit_name"))) {
    // "audio_edit_name" is 15 characters, so the number after it picks the style.
    const int n = name.mid(15).toInt();
    if (n >= 1 && n <= qv::kAudioStyleCount) TakeName(n - 1);
  }
}
