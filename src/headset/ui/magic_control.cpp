#include "headset/ui/magic_control.h"

#include <QHBoxLayout>

#include "headset/ui/panel_controls.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"

using qv::ui::headset::SelectQuietly;

namespace {

constexpr char kVoiceOptionPrefix[] = "magic_option_";

}  // namespace

CMagicControlUI::CMagicControlUI(QWidget* parent) : QFrame(parent) {
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content =
      qv::ui::LoadLayout(QStringLiteral("XML\\CustomControlXML\\MagicControl.xml"), this);
  if (!content) return;
  box->addWidget(content);
  if (QWidget* note = Cached(note_, "magic_note")) note->setVisible(false);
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
  qv::ui::SetEnabled(Cached(optionLayout_, "magic_option_layout"), on);
}

void CMagicControlUI::SetVoiceChanger(bool on) {
  SelectQuietly(Cached(enableOption_, "magic_enable_option"), on);
  EnableVoiceOptions(on);
}

bool CMagicControlUI::IsVoiceChangerOn() const {
  return qv::ui::IsSelected(Cached(enableOption_, "magic_enable_option"));
}

void CMagicControlUI::SelectVoiceOption(int n) {
  for (int i = 1; i <= kVoices; ++i) {
    SelectQuietly(qv::ui::FindRowControl(this, QString::fromLatin1(kVoiceOptionPrefix), i), false);
  }
  currentVoice_ = n >= 1 && n <= kVoices ? n : 0;
  if (currentVoice_ != 0) {
    SelectQuietly(qv::ui::FindRowControl(this, QString::fromLatin1(kVoiceOptionPrefix), n), true);
  }
}

int CMagicControlUI::CurrentVoice() const {
  return currentVoice_;
}

void CMagicControlUI::SetUnavailable(const std::string& reason) {
  // The note stays outside the disabled part so that it reads clearly.
  qv::ui::SetEnabled(Cached(content_, "magic_content"), reason.empty());
  qv::ui::headset::ShowNote(Cached(note_, "magic_note"), reason);
}
