/*
 * Edits recoil patterns kept as one JSON file per gun in a data folder, with factory copies of the
 * same names in a default folder. The state is the current gun and bullet plus shown_, each gun's
 * document as last read or written, filled lazily by Shown and forgotten when a write fails or the
 * folder changes. Bullet saves reread the gun's file, change one bullet and write the whole
 * document; imports and resets go through CopyPattern, which checks the source and either copies
 * its bytes or writes a normalised form.
 */
#include "mouse/recoil_editor.h"

#include <algorithm>

#include "platform/trace.h"

namespace qv {

namespace {

using Axis = RecoilEditorView::Axis;
using Field = RecoilEditorView::Field;

// Each check box names the direction its tick stands for, whatever its state: a label that
// followed the state read as the opposite of what ticking it does.
constexpr const char* kLeftText = "mouse_move_to_left_text";
constexpr const char* kUpText = "mouse_move_to_up_text";

// Maps a read outcome to the result the interface reports; any outcome not named here counts as
// not a pattern.
RecoilResult ResultOf(PatternRead read) {
  switch (read) {
    case PatternRead::kOk:
      return RecoilResult::kDone;
    case PatternRead::kMissing:
      return RecoilResult::kMissing;
    case PatternRead::kTooLarge:
      return RecoilResult::kTooLarge;
    default:
      return RecoilResult::kNotPattern;
  }
}

}  // namespace

RecoilResult RecoilEditor::LoadPatterns() {
  RecoilResult result = RecoilResult::kDone;
  for (int gun = 0; gun < kGunCount; ++gun) {
    Json::Value document;
    const PatternRead read = ReadPatternFile(store_, GunPath(gun), &document);
    if (read == PatternRead::kOk) {
      shown_[static_cast<size_t>(gun)] = std::move(document);
      continue;
    }
    // A damaged file is kept, in case the user wants what it held.
    const bool kept = read == PatternRead::kMissing || store_.CopyToBackup(GunPath(gun));
    if (!kept) Trace("recoil: no backup of %s\n", GunPath(gun).c_str());
    // ResetGun also reselects the bullet and may redraw the pattern, so the view is refreshed
    // during loading.
    const RecoilResult reset = ResetGun(gun);
    if (reset == RecoilResult::kDone) continue;
    // Only the latest failure survives the loop, since each later failing gun overwrites it.
    result = reset;
    // Without a factory copy the gun starts empty, so that its bullets can still be edited.
    Json::Value empty(Json::objectValue);
    empty["Events"] = Json::Value(Json::arrayValue);
    // Without a backup the damaged file is not written over.
    if (kept) store_.WriteJsonFile(GunPath(gun), empty);
    // Forgotten so that the next Shown reads the file again.
    shown_[static_cast<size_t>(gun)].reset();
  }
  return result;
}

const Json::Value& RecoilEditor::Shown(int gun) {
  std::optional<Json::Value>& document = shown_[static_cast<size_t>(gun)];
  // The file is read only while the entry is empty; until something resets it, later calls return
  // the held document.
  if (!document) {
    document.emplace();
    ReadPatternFile(store_, GunPath(gun), &*document);
  }
  return *document;
}

void RecoilEditor::SelectGun(int gun) {
  currentGun_ = std::clamp(gun, 0, kGunCount - 1);
  view_.ShowGun(currentGun_);
  ShowPattern();
}

void RecoilEditor::SelectBullet(int bullet) {
  // Clamping keeps PreviousBullet at the first bullet and NextBullet at the last in place.
  currentBullet_ = std::clamp(bullet, 0, kBulletCount - 1);
  view_.ShowBulletIndex(currentBullet_);
  ShowBullet();
}

void RecoilEditor::ShowBullet() {
  const Json::Value& document = Shown(currentGun_);
  // Before the first bullet selection there is none to show.
  const RecoilBullet b = ReadBullet(document, std::max(currentBullet_, 0));
  view_.ShowDirection(Axis::kHorizontal, b.left, kLeftText);
  view_.ShowDirection(Axis::kVertical, b.up, kUpText);
  view_.ShowField(Field::kX, std::to_string(b.x));
  view_.ShowField(Field::kY, std::to_string(b.y));
  view_.ShowField(Field::kDelay, std::to_string(b.delay));
}

RecoilResult RecoilEditor::SaveBullet() {
  // -1 means no bullet has been selected yet, so there is nothing to save.
  if (currentBullet_ < 0) return RecoilResult::kNothing;
  const std::string path = GunPath(currentGun_);
  Json::Value document;
  const PatternRead read = ReadPatternFile(store_, path, &document);
  // A missing file passes, so the bullet goes into an empty document that is then written.
  if (read != PatternRead::kOk && read != PatternRead::kMissing) {
    Trace("recoil: %s is not a pattern; the bullet is not saved\n", path.c_str());
    return ResultOf(read);
  }
  RecoilBullet b;
  // Each text is read as a decimal capped at its bound, so a distance above kMaxRecoilDistance is
  // stored as kMaxRecoilDistance.
  b.x = ParseBoundedDecimal(view_.FieldText(Field::kX), kMaxRecoilDistance);
  b.y = ParseBoundedDecimal(view_.FieldText(Field::kY), kMaxRecoilDistance);
  b.delay = ParseBoundedDecimal(view_.FieldText(Field::kDelay), kMaxRecoilDelay);
  b.left = view_.DirectionSelected(Axis::kHorizontal);
  b.up = view_.DirectionSelected(Axis::kVertical);
  WriteBullet(document, currentBullet_, b);
  // The edits show what is stored: a value beyond its bound shows the bound.
  view_.ShowField(Field::kX, std::to_string(b.x));
  view_.ShowField(Field::kY, std::to_string(b.y));
  view_.ShowField(Field::kDelay, std::to_string(b.delay));
  const int written = store_.WriteJsonFile(path, document);
  if (written != kStoreOk) {
    // Dropped so the next display rereads the file rather than showing values that were not
    // stored.
    shown_[static_cast<size_t>(currentGun_)].reset();
    Trace("recoil: %s not written: %d\n", path.c_str(), written);
    return RecoilResult::kWriteFailed;
  }
  shown_[static_cast<size_t>(currentGun_)] = std::move(document);
  ShowPattern();
  return RecoilResult::kDone;
}

RecoilResult RecoilEditor::ToggleHorizontalText() {
  // Only the text id is reapplied with the box's current state; the change itself is stored by
  // SaveBullet.
  view_.ShowDirection(Axis::kHorizontal, view_.DirectionSelected(Axis::kHorizontal), kLeftText);
  return SaveBullet();
}

RecoilResult RecoilEditor::ToggleVerticalText() {
  view_.ShowDirection(Axis::kVertical, view_.DirectionSelected(Axis::kVertical), kUpText);
  return SaveBullet();
}

RecoilResult RecoilEditor::CopyPattern(const std::string& source, int gun) {
  Json::Value document;
  const PatternRead read = ReadPatternFile(store_, source, &document);
  if (read != PatternRead::kOk) return ResultOf(read);
  const PatternCheck check = CheckPattern(document);
  // Elements of the wrong shape mean the file is something else that happens to have "Events".
  if (check.refused != 0) return RecoilResult::kNotPattern;
  const std::string target = GunPath(gun);
  std::optional<Json::Value>& shown = shown_[static_cast<size_t>(gun)];
  // Forgotten before writing, so after a failed write the file is reread next time.
  shown.reset();
  int written = kStoreOk;
  RecoilResult result = RecoilResult::kDone;
  if (check.Clean()) {
    // Taken as it is, other members and number forms included.
    written = store_.WriteWholeFile(target, store_.ReadWholeFile(source));
  } else {
    Trace("recoil: %s: %zu events cut, %zu brought within bounds\n", source.c_str(), check.cut,
          check.clamped);
    // Trimmed input is rewritten from the normalised document, so the source's other members and
    // number forms are not kept.
    document = NormalisedPattern(document, check);
    written = store_.WriteJsonFile(target, document);
    result = RecoilResult::kTrimmed;
  }
  if (written != kStoreOk) {
    Trace("recoil: %s not written: %d\n", target.c_str(), written);
    return RecoilResult::kWriteFailed;
  }
  // What was written is what the panel shows, without reading it back.
  shown = std::move(document);
  return result;
}

RecoilResult RecoilEditor::ImportGun(const std::string& path) {
  if (path.empty()) return RecoilResult::kNothing;
  const RecoilResult result = CopyPattern(path, currentGun_);
  // Reselecting the current bullet refreshes the fields from the new file; ShowPattern then
  // redraws the picture.
  SelectBullet(currentBullet_);
  ShowPattern();
  return result;
}

RecoilResult RecoilEditor::ExportGun(const std::string& path) {
  if (path.empty()) return RecoilResult::kNothing;
  Json::Value document;
  const PatternRead read = ReadPatternFile(store_, GunPath(currentGun_), &document);
  // The gun's file must read as a pattern before its bytes are copied out unchanged.
  if (read != PatternRead::kOk) return ResultOf(read);
  const int written = store_.WriteWholeFile(path, store_.ReadWholeFile(GunPath(currentGun_)));
  if (written != kStoreOk) {
    Trace("recoil: export to %s failed: %d\n", path.c_str(), written);
    return RecoilResult::kWriteFailed;
  }
  return RecoilResult::kDone;
}

RecoilResult RecoilEditor::ResetGun(int gun) {
  if (gun < 0 || gun >= kGunCount) return RecoilResult::kNothing;
  RecoilResult result = CopyPattern(defaultFolder_ + PatternFileName(gun), gun);
  // A factory copy that needed trimming is still the factory pattern.
  if (result == RecoilResult::kTrimmed) result = RecoilResult::kDone;
  if (result != RecoilResult::kDone) {
    Trace("recoil: gun %d has no usable factory pattern: %d\n", gun, static_cast<int>(result));
  }
  SelectBullet(currentBullet_);
  // The picture is redrawn only when the reset gun is the one on screen, though the bullet fields
  // are refreshed either way.
  if (gun == currentGun_) ShowPattern();
  return result;
}

void RecoilEditor::ShowPattern() {
  const Json::Value& document = Shown(currentGun_);
  std::vector<RecoilBullet> bullets;
  bullets.reserve(kBulletCount);
  // Every index below kBulletCount is read, so the picture always gets kBulletCount entries.
  for (int b = 0; b < kBulletCount; ++b) bullets.push_back(ReadBullet(document, b));
  view_.ShowPattern(currentGun_, bullets);
}

}  // namespace qv
