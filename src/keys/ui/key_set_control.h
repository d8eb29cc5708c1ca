// CKeySetControlUI ("KeySetControlItem" on a device page): edits the function of the selected
// key. It shows a key's current or default function in the controls of its category and builds
// a new code from them; the device object stores the code and sends it (the flows are the main
// window's). Layout "XML\CustomControlXML\KeySetControl.xml"; the control names are fixed.
//
// In the global namespace: the meta-object class name is what layouts and look-ups compare.
// Interface thread only.
#pragma once

#include <QFrame>
#include <QStringList>

#include "keys/key_function.h"
#include "profiles/profile_records.h"

class QComboBox;

class CKeySetControlUI : public QFrame {
  Q_OBJECT

 public:
  explicit CKeySetControlUI(QWidget* parent = nullptr);

  // 1 keyboard (no DPI and gun key categories), 2 mouse.
  void SetDeviceKind(int kind);
  int DeviceKind() const { return kind_; }
  // The macro choices: filled once with nothing chosen, then following the macro list's changes
  // one by one, so that the macro a key shows stays chosen.
  void FillMacroList(const QStringList& names);
  void AddMacroItem(const QString& name);
  void RemoveMacroItem(int index);
  void RenameMacroItem(int index, const QString& name);

  // The selected key's record; shows its current code.
  void SetKey(const qv::KeyAssignment& assignment);
  // No key selected: the editor is hidden until a key is picked again.
  void ClearKey();
  void ShowCurrent();
  void ShowDefault();
  // The code of the selected category from the controls, kept as the current code.
  qv::KeyAssignment BuildCode();
  const qv::KeyAssignment& Key() const { return key_; }
  bool HasKey() const { return hasKey_; }
  // The category list's item of `category`; -1 when it has none. The keyboard's hidden items
  // (DPI, gun key) count: a code of theirs is still shown.
  int CategoryItem(int category) const;

  // The category list's pick: its page, with the key's values when it is the key's own category
  // and with nothing chosen otherwise (the code changes when the user makes the choice).
  void OnCategorySelected();
  // The category number of the category list's item; -1 for none.
  int SelectedCategory() const;
  // The end-mode pick: the repeat field shows for the repeat item only.
  void OnEndModeSelected();
  // A modifier option ticked or cleared: "None" (0) clears the others, the modifiers (1..4)
  // combine.
  void OnModifierSelected(int option);
  // A key pressed while the key name field has the focus: a modifier adds its option (modifiers
  // pressed in a row combine), any other key becomes the code's key with the ticked modifiers.
  // False for a key the code tables do not know.
  bool CaptureKey(int qtKey, bool keypad);
  // The same for a key press as the input sources report it (set 1 scan code and extended
  // flag), found through the scan-code table: a modifier picks its option (both Ctrl keys the
  // Ctrl option, and so on), any other key of the table becomes the code's key.
  bool CaptureScan(uint8_t scanCode, bool extended);
  // The pending state of the three action buttons.
  void SetPending(bool pending);
  bool Pending() const { return pending_; }

 Q_SIGNALS:
  // A key was captured into the current code; the owner applies it.
  void Captured();
  // Enter in a number field (count, delay, speed, interval, repeat): the owner applies it, as
  // when the field loses the focus.
  void Committed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The layout and what the constructor did with it, at the panel's first show or look-up.
  void Build();
  // Whether the controls exist; until then the calls the page makes at a device's arrival are
  // kept and shown by Build.
  bool Made() const;
  void Show(const qv::KeyFunction& code);
  void FillTables();
  qv::KeyFunction Current() const;
  qv::KeyFunction Default() const;
  QComboBox* Combo(const char* name) const;
  uint8_t SelectedModifiers() const;
  // Ticks the options of `mask`, and "None" when it is empty unless `blank` (nothing chosen).
  void ShowModifiers(uint8_t mask, bool blank = false);
  void CaptureModifier(int option);
  void CaptureUsage(size_t keyCodeRow);

  qv::KeyAssignment key_;
  bool hasKey_ = false;
  uint8_t keyUsage_ = 0;  // the key the key name field shows (0: none)
  int kind_ = 1;
  bool pending_ = false;
  QStringList macroNames_;
};
