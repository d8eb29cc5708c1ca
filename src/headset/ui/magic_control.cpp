/*
 * Builds the voice-changer panel lazily. Until its layout is loaded, each setter stores its value
 * in told_, and Build replays those values onto the loaded controls and then clears them.
 * Sub-controls are looked up by name through Cached and kept in QPointer slots, so a control that
 * is missing or destroyed is looked up again on its next use. Changes made from code go through
 * SelectQuietly and raise no signal.
 */
#include "headset/ui/magic_control.h"

#include <QHBoxLayout>

#include "headset/ui/panel_controls.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/deferred_content.h"

using qv::ui::headset::SelectQuietly;

namespace {

constexpr char kLayout[] = "XML\\CustomControlXML\\MagicControl.xml";
constexpr char kVoiceOptionPrefix[] = "magic_option_";

}  // namespace

CMagicControlUI::CMagicControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // The voice changer tab is made when it first shows; until then the panel keeps what it is
  // told, and Build shows it.
  qv::ui::DeferredContent::Defer(this, QString::fromLatin1(kLayout), [this] { Build(); });
}

bool CMagicControlUI::Waiting() const {
  return qv::ui::DeferredContent::Waiting(this);
}

void CMagicControlUI::Build() {
  QWidget* content = qv::ui::LoadLayout(QString::fromLatin1(kLayout), this);
  if (!content) return;
  layout()->addWidget(content);
  // The note starts hidden; a stored unavailable reason shows it again below.
  if (QWidget* note = Cached(note_, "magic_note")) note->setVisible(false);
  // The switch is set directly, not through SetVoiceChanger, so an options state stored by a later
  // EnableVoiceOptions call keeps its own value.
  if (told_.changerOn)
    SelectQuietly(Cached(enableOption_, "magic_enable_option"), *told_.changerOn);
  if (told_.optionsOn) EnableVoiceOptions(*told_.optionsOn);
  if (told_.voice) SelectVoiceOption(*told_.voice);
  if (told_.unavailable) SetUnavailable(*told_.unavailable);
  told_ = {};
}

CMagicControlUI::~CMagicControlUI() = default;

QWidget* CMagicControlUI::Cached(QPointer<QWidget>& slot, const char* name) const {
  if (!slot) slot = qv::ui::FindControl(this, QString::fromLatin1(name));
  return slot;
}

void CMagicControlUI::SetTypeCode(int code) {
  typeCode_ = code;
}

void CMagicControlUI::EnableVoiceOptions(bool on) {
  if (Waiting()) {
    told_.optionsOn = on;
    return;
  }
  qv::ui::SetEnabled(Cached(optionLayout_, "magic_option_layout"), on);
}

void CMagicControlUI::SetVoiceChanger(bool on) {
  if (Waiting()) {
    told_.changerOn = on;
    // The options follow the switch, as they do once the panel is built.
    told_.optionsOn = on;
    return;
  }
  SelectQuietly(Cached(enableOption_, "magic_enable_option"), on);
  EnableVoiceOptions(on);
}

bool CMagicControlUI::IsVoiceChangerOn() const {
  // Read back only after the user's own click, on a shown panel; made here all the same.
  qv::ui::DeferredContent::Ensure(this);
  return qv::ui::IsSelected(Cached(enableOption_, "magic_enable_option"));
}

void CMagicControlUI::SelectVoiceOption(int n) {
  // Any value outside 1..kVoices means no voice: SelectVoiceOption(5) stores 0 and leaves all four
  // options cleared.
  currentVoice_ = n >= 1 && n <= kVoices ? n : 0;
  if (Waiting()) {
    told_.voice = currentVoice_;
    return;
  }
  for (int i = 1; i <= kVoices; ++i) {
    SelectQuietly(qv::ui::FindRowControl(this, QString::fromLatin1(kVoiceOptionPrefix), i), false);
  }
  if (currentVoice_ != 0) {
    SelectQuietly(qv::ui::FindRowControl(this, QString::fromLatin1(kVoiceOptionPrefix), n), true);
  }
}

int CMagicControlUI::CurrentVoice() const {
  return currentVoice_;
}

void CMagicControlUI::SetUnavailable(const std::string& reason) {
  if (Waiting()) {
    told_.unavailable = reason;
    return;
  }
  // The note stays outside the disabled part so that it reads clearly.
  qv::ui::SetEnabled(Cached(content_, "magic_content"), reason.empty());
  qv::ui::headset::ShowNote(Cached(note_, "magic_note"), reason);
}
