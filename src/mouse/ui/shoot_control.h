// CShootControlUI ("ShootControlItem" on the mouse page): the recoil pattern editor. Four gun
// selectors, a picture of the current gun's pattern (one page per gun), thirty bullet
// selectors, the current bullet's directions, distances and delay, and the import, export,
// reset and upload buttons. It shows and reads values; RecoilEditor does the file work, and the
// main window routes the controls' notifications here (main_wnd_recoil.cpp), where the results
// become messages. Layout "XML\CustomControlXML\ShootControl.xml".
//
// A control missing from the skin is skipped: setters do nothing, getters return 0 or empty.
// Setters raise no notifications.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>

#include "mouse/recoil_editor.h"

class CShootControlUI : public QFrame, public qv::RecoilEditorView {
  Q_OBJECT

 public:
  explicit CShootControlUI(QWidget* parent = nullptr);
  ~CShootControlUI() override;

  void SetDataFolder(const QString& path) { editor_.SetDataFolder(path.toStdString()); }
  void SetDefaultFolder(const QString& path) { editor_.SetDefaultFolder(path.toStdString()); }
  qv::RecoilResult LoadPatterns() { return editor_.LoadPatterns(); }
  qv::RecoilEditor& Editor() { return editor_; }

  // RecoilEditorView.
  void ShowGun(int gun) override;
  void ShowBulletIndex(int bullet) override;
  void ShowDirection(Axis axis, bool selected, const char* textId) override;
  bool DirectionSelected(Axis axis) const override;
  void ShowField(Field field, const std::string& text) override;
  std::string FieldText(Field field) const override;
  void ShowPattern(int gun, const std::vector<qv::RecoilBullet>& bullets) override;

 private:
  // The layout and what the constructor did with it, at the panel's first show or look-up.
  void Build();
  // True while the controls wait to be made; what is shown meanwhile is shown again by Build.
  bool Waiting();
  QWidget* Control(const QString& name) const;
  void SelectOnly(const char* prefix, int count, int selected);

  mutable QHash<QString, QPointer<QWidget>> controls_;
  qv::RecoilEditor editor_{*this};
  bool missed_ = false;
};
