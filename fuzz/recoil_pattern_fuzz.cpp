// A recoil pattern file (".Shoot") as the recoil editor imports and edits it and as the mouse's
// upload packs it into the recoil image. Whatever the file holds, a gun gives at most 180 events,
// the image never exceeds the mouse's recoil memory, the checked events survive a normalised
// save unchanged, and a bullet written into the document reads back as written.
//
// Input: the pattern file.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mouse/recoil_editor.h"
#include "mouse/recoil_pattern.h"
#include "profiles/json_file_store.h"

namespace {

// The editor's controls as plain values.
class QuietView : public qv::RecoilEditorView {
 public:
  void ShowGun(int) override {}
  void ShowBulletIndex(int) override {}
  void ShowDirection(Axis, bool, const char*) override {}
  bool DirectionSelected(Axis a) const override { return a == Axis::kVertical; }
  void ShowField(Field, const std::string&) override {}
  std::string FieldText(Field f) const override { return f == Field::kDelay ? "70000" : "300"; }
  void ShowPattern(int, const std::vector<qv::RecoilBullet>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("recoil");
  const std::string imports = qv::fuzz::FreshFolder("recoil-import");
  const std::string file = imports + "gun.shoot";
  qv::fuzz::WriteInput(file, data, size);

  const qv::JsonFileStore store;
  Json::Value document;
  if (qv::ReadPatternFile(store, file, &document) == qv::PatternRead::kOk) {
    const qv::PatternCheck check = qv::CheckPattern(document);
    if (!check.isPattern || check.events.size() > qv::kGunEventCount) __builtin_trap();
    const auto image = qv::BuildRecoilImage({check.events, check.events, check.events, {}});
    if (image.size() > qv::kRecoilImageCapacity) __builtin_trap();
    const qv::PatternCheck again = qv::CheckPattern(qv::NormalisedPattern(document, check));
    if (!again.Clean() || again.events != check.events) __builtin_trap();
    Json::Value edited = document;
    const qv::RecoilBullet bullet{true, false, 255, 7, 65535};
    qv::WriteBullet(edited, 29, bullet);
    if (qv::ReadBullet(edited, 29) != bullet) __builtin_trap();
  }

  QuietView view;
  qv::RecoilEditor editor(view);
  editor.SetDataFolder(folder);
  editor.SetDefaultFolder(imports);
  editor.LoadPatterns();
  editor.SelectGun(1);
  editor.SelectBullet(0);
  editor.ImportGun(file);
  editor.SaveBullet();
  editor.ExportGun(imports + "exported.shoot");
  return 0;
}
