// The about window and the settings window's frame.
//
// CAboutWnd (layout "AboutWnd.xml"): the program's version under "software_ver_label", the
// frame buttons; its "closebtn" closes it, while the window manager's close ends the program.
// CSetWnd (layout "setwnd.xml", 630 by 500): the language combo "Language_combox_info", the
// frame, the update page, which its CUpdateFlow (app/update_flow.h) drives, and the applications
// page ("apps_edit_btn" opens it in the body's place, "apps_back_btn" returns), which its
// CAppRulesPage (app/app_rules_page.h) drives. It is shown modally. Its ways of closing:
//   - "closebtn", "laterbtn" and Escape end the update work and close it;
//   - the window manager's close (Alt+F4) ends the update work and then the whole program, as
//     the about window's does;
//   - a close request from the program (close(): the main window going to the tray, the gear
//     button) is refused while the update work holds the window (UpdateFlow()->HoldsWindow()).
// Where ending the work would stop an update under way (waiting, downloading, handed on, its
// updater followed), the first two ask first ("update_close_stops_text") and do nothing unless
// the user agrees.
//
// Both tell their owner through callbacks rather than knowing the main window. Interface
// thread only.
#pragma once

#include <functional>
#include <memory>

#include "ui/window_base.h"

namespace qv::ui {

class CAppRulesPage;
class ControlTarget;
class ProfileFollow;
class CUpdateFlow;

// Frame buttons the windows look for in their layouts.
struct FrameButtons {
  QWidget* close = nullptr;
  QWidget* max = nullptr;
  QWidget* restore = nullptr;
  QWidget* min = nullptr;
  QWidget* menu = nullptr;
  QWidget* later = nullptr;
  void Find(const CWindowBase& window);
  // Minimise, maximise or restore `window` when `sender` is one of those buttons.
  bool ChangeState(QWidget* window, QWidget* sender) const;
};

class CAboutWnd : public CWindowBase {
  Q_OBJECT

 public:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 572;

  // quit: what the window manager's close does (ends the program's loop by default).
  explicit CAboutWnd(QWidget* owner, std::function<void()> quit = {});
  bool CreateAbout();
  // "software_rev_text" in the language, then the version.
  void SetVersionText(const QString& version);
  void OnLanguageChanged();

 protected:
  void InitWindow() override;
  void Notify(const UiNotify& notify) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ShowMaxState();
  FrameButtons frame_;
  std::function<void()> quit_;
  QString version_;
};

class CSetWnd : public CWindowBase {
  Q_OBJECT

 public:
  static constexpr int kWidth = 630;
  static constexpr int kHeight = 500;

  struct Hooks {
    // The user picked the language at this index.
    std::function<void(int index)> languageChosen;
    // The update flow's work; ended before the window closes.
    std::function<void()> endUpdateWork;
    // What the window manager's close does after the work has ended; default: ends the
    // program's loop.
    std::function<void()> quit;
  };

  CSetWnd(QWidget* owner, Hooks hooks);
  ~CSetWnd() override;
  // Loads the layout and, unless told not to, starts the update check.
  bool CreateSettings(bool startUpdateCheck = true);
  CUpdateFlow* UpdateFlow() const { return updateFlow_.get(); }
  CAppRulesPage* RulesPage() const { return rulesPage_; }
  // Where the applications page reads and stores the rules (not owned; null: nothing to edit).
  void SetRulesTarget(ControlTarget* target);
  void SetFollow(ProfileFollow* follow);
  // Shows the applications page in the body's place, or the general sections again.
  void ShowRulesPage(bool show);
  // A device came or went: the applications page, when open, reads the devices again.
  void OnDevicesChanged();
  // Fills the language combo, selecting `current` without a notification.
  void SetLanguageIndex(int current);
  int LanguageIndex() const { return language_; }
  // 48..192 as the message box; anything else traces "SET_WND DPI SET ERROR" and takes 96.
  void SetDpiValue(int dpi);
  int DpiValue() const { return dpiValue_; }
  void OnLanguageChanged();
  // True when no update is under way, or the user agreed to stop it (asked with a message box).
  bool ConfirmEndWork();
  // Ends the update work and closes, asking nothing (the program is ending at the user's word).
  void EndWorkAndClose();
  // A progress notice of the update work, as the main window passes it on (queued, with its
  // parameters unchanged): raised as UpdateNotice for the update flow.
  void PostUpdateNotice(uintptr_t wParam, intptr_t lParam);

 Q_SIGNALS:
  void UpdateNotice(quintptr wParam, qintptr lParam);

 protected:
  void InitWindow() override;
  void Notify(const UiNotify& notify) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void EndUpdateWork();
  // The lighting network server's switch and note, as the control target tells them.
  void ShowServerState();
  FrameButtons frame_;
  Hooks hooks_;
  std::unique_ptr<CUpdateFlow> updateFlow_;
  CAppRulesPage* rulesPage_ = nullptr;  // a child
  ControlTarget* rulesTarget_ = nullptr;
  ProfileFollow* follow_ = nullptr;
  int language_ = -1;
  int dpiValue_ = 96;
};

}  // namespace qv::ui
