/*
 * Runs the about and settings windows, both frameless tool windows on CWindowBase. FrameButtons
 * finds the title-bar buttons by name and turns clicks on minimise, maximise and restore into
 * window states. A window-manager close ends the whole program through a quit hook that defaults
 * to a posted QCoreApplication::exit(0), while closing with a code ends only the window. The
 * settings window creates a CUpdateFlow and a CAppRulesPage in CreateSettings, offers each
 * notification to them before its own buttons, and stops the update workers before it closes or is
 * destroyed.
 */
#include "app/aux_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>

#include "app/app_rules_page.h"
#include "app/languages.h"
#include "app/update_flow.h"
#include "platform/qt/control_endpoint.h"
#include "platform/trace.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {

void FrameButtons::Find(const CWindowBase& window) {
  close = window.FindControl(QStringLiteral("closebtn"));
  max = window.FindControl(QStringLiteral("maxbtn"));
  restore = window.FindControl(QStringLiteral("restorebtn"));
  min = window.FindControl(QStringLiteral("minbtn"));
  menu = window.FindControl(QStringLiteral("menubtn"));
  later = window.FindControl(QStringLiteral("laterbtn"));
  // The small windows have no menu to offer: the button is not shown.
  SetVisible(menu, false);
}

// False for a null sender or any other control, so callers go on to handle close and the rest.
bool FrameButtons::ChangeState(QWidget* window, QWidget* sender) const {
  if (!sender) return false;
  if (sender == min) {
    window->showMinimized();
  } else if (sender == max) {
    window->showMaximized();
  } else if (sender == restore) {
    window->showNormal();
  } else {
    return false;
  }
  return true;
}

// ---- about ----------------------------------------------------------------------------------

CAboutWnd::CAboutWnd(QWidget* owner, std::function<void()> quit)
    : CWindowBase(owner), quit_(std::move(quit)) {
  setObjectName(QStringLiteral("AboutWnd"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  if (!quit_) {
    quit_ = [] {
      // Posted to the event loop, so the program exits after the close event in progress has
      // returned.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
  }
}

bool CAboutWnd::CreateAbout() {
  if (!Create(QStringLiteral("AboutWnd.xml"), QString(), QSize(kWidth, kHeight))) return false;
  // Desktops that draw their own title bars and task lists show it.
  SetTextId(this, QStringLiteral("about_wnd_title_text"));
  move(0, 0);
  return true;
}

void CAboutWnd::InitWindow() {
  frame_.Find(*this);
  // The program has no homepage to open.
  SetVisible(FindControl(QStringLiteral("homepage_btn")), false);
  ShowMaxState();
}

void CAboutWnd::SetVersionText(const QString& version) {
  // Kept so that a language change can rebuild the line with the new prefix.
  version_ = version;
  // The id's text through the hidden label, then the version after it, as plain text.
  QWidget* probe = FindControl(QStringLiteral("text_test"));
  SetTextId(probe, QStringLiteral("software_rev_text"));
  SetPlainText(FindControl(QStringLiteral("software_ver_label")), Text(probe) + version);
}

void CAboutWnd::OnLanguageChanged() {
  CResourceManager::ReloadText(this);
  if (!version_.isEmpty()) SetVersionText(version_);
  update();
}

void CAboutWnd::Notify(const UiNotify& notify) {
  if (notify.type != QLatin1String("click") || !notify.sender) return;
  if (notify.sender == frame_.close) {
    Close(0);
  } else {
    frame_.ChangeState(this, notify.sender);
  }
}

void CAboutWnd::closeEvent(QCloseEvent* event) {
  const bool systemClose = !ClosingWithCode();
  CWindowBase::closeEvent(event);
  // The window manager's close (Alt+F4) ends the whole program; the close button only the window.
  if (systemClose && quit_) quit_();
}

void CAboutWnd::changeEvent(QEvent* event) {
  CWindowBase::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) ShowMaxState();
}

void CAboutWnd::ShowMaxState() {
  // Exactly one of maximise and restore is shown, chosen by the current state.
  const bool maximised = isMaximized();
  SetVisible(frame_.max, !maximised);
  SetVisible(frame_.restore, maximised);
}

// ---- settings -------------------------------------------------------------------------------

CSetWnd::CSetWnd(QWidget* owner, Hooks hooks) : CWindowBase(owner), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("SetWnd"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  if (!hooks_.quit) {
    // The same posted exit as the about window's.
    hooks_.quit = [] {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
  }
}

CSetWnd::~CSetWnd() {
  // The flow's workers end before the widgets they report to.
  updateFlow_.reset();
}

bool CSetWnd::CreateSettings(bool startUpdateCheck) {
  // The layout must load first: the flow and the page find their controls in it.
  if (!Create(QStringLiteral("setwnd.xml"), QString(), QSize(kWidth, kHeight))) return false;
  SetTextId(this, QStringLiteral("settings_wnd_title_text"));
  updateFlow_ = std::make_unique<CUpdateFlow>(this);
  updateFlow_->SetDpi(Dpi());
  // Connected before the check starts, so UpdateNotice from that check reaches the flow.
  connect(this, &CSetWnd::UpdateNotice, updateFlow_.get(), &CUpdateFlow::OnUpdateNotice);
  if (startUpdateCheck) updateFlow_->StartUpdateCheck();
  // Parented to this window; the target and follower set earlier through SetRulesTarget and
  // SetFollow are handed on here, and those setters forward directly once the page exists.
  rulesPage_ = new CAppRulesPage(this);
  rulesPage_->SetTarget(rulesTarget_);
  ShowServerState();
  rulesPage_->SetFollow(follow_);
  return true;
}

void CSetWnd::InitWindow() {
  frame_.Find(*this);
  resize(kWidth, kHeight);
}

void CSetWnd::SetLanguageIndex(int current) {
  language_ = current;
  FillLanguageCombo(FindControlAs<QComboBox>(this, QStringLiteral("Language_combox_info")),
                    current);
}

void CSetWnd::SetFollow(ProfileFollow* follow) {
  follow_ = follow;
  if (rulesPage_) rulesPage_->SetFollow(follow);
}

void CSetWnd::SetRulesTarget(ControlTarget* target) {
  rulesTarget_ = target;
  if (rulesPage_) rulesPage_->SetTarget(target);
  ShowServerState();
}

void CSetWnd::ShowServerState() {
  QVariantMap state;
  // The section is shown only when a target answers GetLightingServer without an error.
  const bool known = rulesTarget_ && !rulesTarget_->GetLightingServer(&state).IsError();
  SetVisible(FindControl(QStringLiteral("section_sdk")), known);
  if (!known) return;
  if (auto* check = FindControlAs<QCheckBox>(this, QStringLiteral("sdk_server_check"))) {
    // Set under a blocker, so showing the state emits no signal from the box.
    const QSignalBlocker quiet(check);
    check->setChecked(state.value(QStringLiteral("enabled")).toBool());
  }
  QLabel* hint = FindControlAs<QLabel>(this, QStringLiteral("sdk_hint"));
  if (!hint) return;
  const bool on = state.value(QStringLiteral("enabled")).toBool();
  const QString address = state.value(QStringLiteral("address")).toString();
  QString text = CResourceManager::Text(QStringLiteral("sdk_hint_text"));
  bool warning = false;
  // A server that should run but does not is reported first, with its error; only a running server
  // is checked for exposure.
  if (on && !state.value(QStringLiteral("running")).toBool()) {
    text = CResourceManager::Text(QStringLiteral("sdk_failed_text"))
               .arg(state.value(QStringLiteral("error")).toString());
    warning = true;
  } else if (on && !address.startsWith(QLatin1String("127."))) {
    // Anything but loopback lets other computers in: said plainly while it is so.
    text = CResourceManager::Text(QStringLiteral("sdk_exposed_text"))
               .arg(QStringLiteral("%1:%2").arg(address).arg(
                   state.value(QStringLiteral("port")).toInt()));
    warning = true;
  }
  hint->setText(text);
  hint->setProperty("warning", warning);
  // Unpolish and polish make the style read the changed warning property again.
  hint->style()->unpolish(hint);
  hint->style()->polish(hint);
}

void CSetWnd::ShowRulesPage(bool show) {
  // The page replaces the usual sections; the SDK section comes back only through ShowServerState,
  // which keeps it hidden when the state is unknown.
  for (const char* section : {"section_language", "section_apps", "section_update"}) {
    SetVisible(FindControl(QString::fromLatin1(section)), !show);
  }
  if (show) {
    SetVisible(FindControl(QStringLiteral("section_sdk")), false);
  } else {
    ShowServerState();
  }
  SetVisible(FindControl(QStringLiteral("section_apps_page")), show);
  // Read afresh each time: devices come and go, profiles are added on the main window.
  if (show && rulesPage_) rulesPage_->Refresh();
}

void CSetWnd::OnDevicesChanged() {
  // Only while the page is shown; otherwise ShowRulesPage reads afresh when it opens.
  if (rulesPage_ && IsVisible(FindControl(QStringLiteral("section_apps_page")))) {
    rulesPage_->Refresh();
  }
}

void CSetWnd::SetDpiValue(int dpi) {
  // An unknown value falls back to 96; Dpi is then a percentage, 144 giving 150.
  if (!IsKnownDpiValue(dpi)) {
    TraceText("SET_WND DPI SET ERROR");
    dpi = 96;
  }
  // dpiValue_ keeps the raw value for the message box.
  dpiValue_ = dpi;
  SetBaseSize(QSize(kWidth, kHeight));
  SetDpi(dpi * 100 / 96);
  if (updateFlow_) updateFlow_->SetDpi(Dpi());
}

void CSetWnd::PostUpdateNotice(uintptr_t wParam, intptr_t lParam) {
  // Queued, so UpdateNotice is emitted on this window's thread after the current event, whatever
  // thread posts it.
  QMetaObject::invokeMethod(
      this,
      [this, wParam, lParam] {
        Q_EMIT UpdateNotice(static_cast<quintptr>(wParam), static_cast<qintptr>(lParam));
      },
      Qt::QueuedConnection);
}

void CSetWnd::OnLanguageChanged() {
  CResourceManager::ReloadText(this);
  if (updateFlow_) updateFlow_->OnLanguageChanged();
  if (rulesPage_) rulesPage_->OnLanguageChanged();
  ShowServerState();
  update();
}

bool CSetWnd::ConfirmEndWork() {
  if (!updateFlow_ || !updateFlow_->UpdatesUnderWay()) return true;
  // Asked only while updates are under way; only a result of 1 lets the window close.
  return ShowMessage(this, QString(), QStringLiteral("update_close_stops_text"), dpiValue_, 1, 1) ==
         1;
}

void CSetWnd::EndWorkAndClose() {
  // Workers stop before Close(0), so nothing of the update work keeps running after the window is
  // gone.
  EndUpdateWork();
  Close(0);
}

void CSetWnd::EndUpdateWork() {
  if (updateFlow_) updateFlow_->StopUpdateWorkers();
  // The hook runs after the flow's own workers have stopped.
  if (hooks_.endUpdateWork) hooks_.endUpdateWork();
}

void CSetWnd::Notify(const UiNotify& notify) {
  if (!notify.sender) return;
  const QString name = notify.sender->objectName();
  // The language and SDK controls come first; then the update flow and the rules page may claim
  // the notification, and only a click left over reaches the frame and page buttons.
  if (notify.type == QLatin1String("itemselect") && name == QLatin1String("Language_combox_info")) {
    language_ = static_cast<int>(notify.wParam);
    if (hooks_.languageChosen) hooks_.languageChosen(language_);
    return;
  }
  if (notify.type == QLatin1String("selectchanged") && name == QLatin1String("sdk_server_check")) {
    if (rulesTarget_) {
      const auto* check = qobject_cast<const QCheckBox*>(notify.sender);
      QString warning;
      // The call's result is not used; ShowServerState reads the server's state afterwards, so the
      // box shows what holds.
      rulesTarget_->SetLightingServer(check && check->isChecked(), QString(), 0, &warning);
    }
    ShowServerState();
    return;
  }
  if (updateFlow_ && updateFlow_->Notify(notify)) return;
  if (rulesPage_ && rulesPage_->Notify(notify)) return;
  if (notify.type != QLatin1String("click") || frame_.ChangeState(this, notify.sender)) return;
  // The close and later buttons ask before stopping update work, as Escape and a window-manager
  // close do.
  if (notify.sender == frame_.close || (frame_.later && notify.sender == frame_.later)) {
    if (ConfirmEndWork()) EndWorkAndClose();
  } else if (name == QLatin1String("apps_edit_btn")) {
    ShowRulesPage(true);
  } else if (name == QLatin1String("apps_back_btn")) {
    ShowRulesPage(false);
  } else if (name == QLatin1String("set_in_update_wnd_btn")) {
    SetVisible(FindControl(QStringLiteral("update_tishi_layout")), false);
    // Back to the base size scaled by the Dpi percentage: at 150, kWidth * 150 / 100.
    resize(kWidth * Dpi() / 100, kHeight * Dpi() / 100);
  }
}

void CSetWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (ConfirmEndWork()) EndWorkAndClose();
    return;
  }
  CWindowBase::keyPressEvent(event);
}

void CSetWnd::closeEvent(QCloseEvent* event) {
  // A close with a code stops the workers and goes to the base handler without asking.
  if (ClosingWithCode()) {
    // Whichever way the window closes, nothing of the update work outlives it.
    if (updateFlow_) updateFlow_->StopUpdateWorkers();
    CWindowBase::closeEvent(event);
    return;
  }
  // The window manager's close (Alt+F4) comes as a spontaneous event; close() from the program
  // is a close request.
  const bool systemClose = event->spontaneous();
  const bool refused =
      systemClose ? !ConfirmEndWork() : updateFlow_ != nullptr && updateFlow_->HoldsWindow();
  if (refused) {
    event->ignore();
    return;
  }
  // EndUpdateWork runs the endUpdateWork hook as well, before the base handler closes the window.
  EndUpdateWork();
  CWindowBase::closeEvent(event);
  // Only a window-manager close ends the program.
  if (systemClose && hooks_.quit) hooks_.quit();
}

}  // namespace qv::ui
