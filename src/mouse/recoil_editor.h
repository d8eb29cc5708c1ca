// RecoilEditor: the logic of the mouse's recoil pattern panel. It shows and edits one bullet of
// one of the four guns at a time; every change is written straight into that gun's file in the
// mouse's data folder, which is read anew for every display and save (no pattern is held in
// memory). Factory copies of the same names lie in the default data folder.
//
// Unlike a plain file copy, imports and resets check the file first (recoil_pattern.h): a file
// that is not a pattern is refused and the gun keeps its file; one with too many events or
// values out of bounds is taken trimmed, and the result says so, so that the interface can tell
// the user. A gun file that cannot be read is never written over by a bullet save, so that a
// damaged file is not lost; at load it is kept as a backup and replaced by its factory copy.
//
// Results are for the interface's messages; nothing here shows one. The view must outlive the
// editor. Interface thread only.
#pragma once

#include <string>

#include "mouse/recoil_pattern.h"
#include "profiles/json_file_store.h"

namespace qv {

// The panel's controls; setters raise no notifications.
class RecoilEditorView {
 public:
  enum class Field { kX, kY, kDelay };
  enum class Axis { kHorizontal, kVertical };

  virtual ~RecoilEditorView() = default;
  // Gun `gun`'s selector alone is selected and its display page shown.
  virtual void ShowGun(int gun) = 0;
  // Bullet `bullet`'s selector alone is selected; the index label shows bullet + 1.
  virtual void ShowBulletIndex(int bullet) = 0;
  virtual void ShowDirection(Axis axis, bool selected, const char* textId) = 0;
  virtual bool DirectionSelected(Axis axis) const = 0;
  virtual void ShowField(Field field, const std::string& text) = 0;
  virtual std::string FieldText(Field field) const = 0;
  // The whole pattern of the gun shown, for its picture.
  virtual void ShowPattern(int gun, const std::vector<RecoilBullet>& bullets) = 0;
};

enum class RecoilResult {
  kDone,
  kNothing,      // an empty path: nothing happened
  kTrimmed,      // imported, but events were cut or values brought within bounds
  kNotPattern,   // the file is not a recoil pattern (or not JSON); nothing changed
  kTooLarge,     // the file is too large to be a pattern; nothing changed
  kMissing,      // the source does not exist (a vanished import, a missing factory copy)
  kWriteFailed,  // the target could not be written; it keeps its old content
};

class RecoilEditor {
 public:
  explicit RecoilEditor(RecoilEditorView& view) : view_(view) {}

  void SetDataFolder(const std::string& folder) {
    dataFolder_ = folder;
    for (auto& document : shown_) document.reset();
  }
  void SetDefaultFolder(const std::string& folder) { defaultFolder_ = folder; }
  const std::string& DataFolder() const { return dataFolder_; }

  // Every gun whose file does not read as a pattern gets its factory copy (the damaged file is
  // kept as a backup). The result of the last reset that failed, else kDone.
  RecoilResult LoadPatterns();

  void SelectGun(int gun);
  void SelectBullet(int bullet);
  void PreviousBullet() { SelectBullet(currentBullet_ - 1); }
  void NextBullet() { SelectBullet(currentBullet_ + 1); }
  void ShowBullet();
  // The edits' values into the current bullet; out-of-bounds values are stored at the bound and
  // shown so. kNotPattern when the gun's file exists but cannot be read (it is left alone).
  RecoilResult SaveBullet();
  // A direction check box changed: the bullet is saved with it at once, so that a direction
  // changed and then left for another bullet is not lost. The boxes' texts never change:
  // ticked horizontal is "Move left", ticked vertical "Move up".
  RecoilResult ToggleHorizontalText();
  RecoilResult ToggleVerticalText();

  RecoilResult ImportGun(const std::string& path);
  RecoilResult ExportGun(const std::string& path);
  RecoilResult ResetGun(int gun);
  RecoilResult ResetCurrentGun() { return ResetGun(currentGun_); }

  int CurrentGun() const { return currentGun_; }
  int CurrentBullet() const { return currentBullet_; }
  std::string GunPath(int gun) const { return dataFolder_ + PatternFileName(gun); }

 private:
  // Writes a checked pattern read from `source` over gun `gun`'s file.
  RecoilResult CopyPattern(const std::string& source, int gun);
  void ShowPattern();
  // What the panel shows of gun `gun`: its document as last read or written here, read from its
  // file only the first time (null when it does not read as a pattern). Every write through the
  // editor replaces or forgets it.
  const Json::Value& Shown(int gun);

  RecoilEditorView& view_;
  std::array<std::optional<Json::Value>, kGunCount> shown_;
  int currentGun_ = 0;
  int currentBullet_ = -1;
  std::string dataFolder_;
  std::string defaultFolder_;
  JsonFileStore store_;
};

}  // namespace qv
