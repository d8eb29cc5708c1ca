// The settings window's applications page: the rules that switch a device's profile by the
// application in front, for one connected device at a time (combo "apps_device_combo"), the
// rule list "apps_rules_list", the add row (application typed or picked from the running
// programs, profile from the device's list), remove, and the default profile.
//
// Where the desktop does not tell the focused window, the page says so ("apps_focus_text") and
// offers the running programs as the stand-in the user may turn on ("apps_running_check").
//
// Every read and write goes through the control target (app/control_service.h), the same calls
// the session bus makes, so the rules are checked, stored and followed in one place. A refused
// change leaves the stored rules as they were and shows why under "apps_error_text".
//
// Owned by its CSetWnd; interface thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace qv::ui {

class ControlTarget;
class ProfileFollow;
class CWindowBase;
struct UiNotify;

class CAppRulesPage : public QObject {
  Q_OBJECT

 public:
  explicit CAppRulesPage(CWindowBase* window);

  // Not owned; null shows the page with nothing to edit.
  void SetTarget(ControlTarget* target) { target_ = target; }
  // The follower whose focus source and running-programs setting the page shows; not owned;
  // null hides both.
  void SetFollow(ProfileFollow* follow) { follow_ = follow; }
  // The running programs offered in the application combo; default: those in /proc.
  void SetRunningSource(std::function<std::vector<std::string>()> running) {
    running_ = std::move(running);
  }
  // The desktop's applications, offered before the other programs; default: the menu entries.
  void SetDesktopSource(std::function<std::vector<std::string>()> desktop) {
    desktop_ = std::move(desktop);
  }

  // Reads the devices, the chosen device's profiles and rules, and the running programs.
  void Refresh();
  // Handles the page's notifications; false for others.
  bool Notify(const UiNotify& notify);
  void OnLanguageChanged();

  // What the page shows (tests).
  QString Device() const;
  const QList<QStringList>& Rules() const { return rules_; }
  QString ErrorText() const;

  // The user's actions, as the buttons run them; false, with the reason shown, when refused.
  bool Add(const QString& application, const QString& profile);
  bool RemoveAt(int row);
  bool SetDefault(const QString& profile);
  // Turns the running-programs stand-in on or off; false, with the reason shown, when it could
  // not be stored.
  bool SetFollowRunning(bool on);

 private:
  void LoadDevice();
  // Adds what the application field and the profile combo hold.
  void AddTyped();
  void ShowRules();
  // Stores `rules` and `defaultProfile` for the device; on success they become the page's.
  bool Store(const QList<QStringList>& rules, const QString& defaultProfile);
  void ShowError(const QString& text);
  void UpdateButtons();
  // The focus note and the running-programs box, for the follower's source.
  void ShowFocusSource();

  CWindowBase* window_;
  ControlTarget* target_ = nullptr;
  ProfileFollow* follow_ = nullptr;
  std::function<std::vector<std::string>()> running_;
  std::function<std::vector<std::string>()> desktop_;
  QStringList devices_;   // ids of the devices in the combo
  QStringList profiles_;  // the chosen device's profiles
  QList<QStringList> rules_;
  QString default_;
  QString errorId_;  // the shown error's text id, or empty with errorText_ given as it is
  QString errorArg_;
  QString errorText_;
};

}  // namespace qv::ui
