/*
 * Reads and writes the mouse's profile sections in the base class's JSON document, and mirrors
 * each one in a member cache that the getters refresh and return. DpiStages and ActiveDpiStage
 * read "DPIStages", and SetDpiStages and SetActiveDpiStage write it. MouseSettings packs
 * "SystemStages" and "ReportStages" into three 32-bit words, and SetMouseSettings splits them
 * back. Corrections reads the top-level "CorrectInfo" list. Every list read stops at its bound,
 * and TrimLists cuts the same lists to those bounds.
 */
#include "profiles/mouse_profiledata.h"

#include <algorithm>

#include "profiles/json_access.h"

namespace qv {

namespace {

constexpr const char* kDpiStages = "DPIStages";
constexpr const char* kStageDpis = "StageDPIs";
constexpr const char* kStageActive = "StageActive";

// Accepts 0..4 for five stages; a negative stage fails the first test before the cast, so it
// cannot wrap to a huge size_t.
bool StageInBounds(int stage) {
  return stage >= 0 && static_cast<size_t>(stage) < kMaxDpiStages;
}

}  // namespace

std::vector<DpiStage> CMouseProfiledata::DpiStages() {
  const Json::Value* section = Section(kDpiStages);
  if (section == nullptr) return stages_;
  int active = 0;
  JsonInt(*section, kStageActive, &active);
  // An out-of-bounds value, for example 7, becomes stage 0.
  activeStage_ = StageInBounds(active) ? active : 0;

  const Json::Value* list = JsonMember(*section, kStageDpis);
  if (list != nullptr && list->isArray()) {
    const size_t count = std::min<size_t>(list->size(), kMaxDpiStages);
    for (size_t i = 0; i < count; ++i) {
      const Json::Value& e = (*list)[static_cast<unsigned>(i)];
      DpiStage stage;
      stage.active = JsonByteOr0(e, "StageActive");
      stage.xy = JsonByteOr0(e, "StageXY");
      stage.dpiX = JsonU16Or0(e, "StageDPIX");
      stage.dpiY = JsonU16Or0(e, "StageDPIY");
      stage.red = JsonByteOr0(e, "StageColorR");
      stage.green = JsonByteOr0(e, "StageColorG");
      stage.blue = JsonByteOr0(e, "StageColorB");
      // Cached entries past the read count keep their old values: a cache of four stages read
      // against a file of two leaves stages 2 and 3 unchanged.
      if (i < stages_.size()) {
        stages_[i] = stage;
      } else {
        stages_.push_back(stage);
      }
    }
  }
  return stages_;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStage>& stages) {
  const size_t count = std::min(stages.size(), kMaxDpiStages);
  // The bounded count keeps the end iterator inside `stages`.
  stages_.assign(stages.begin(), stages.begin() + static_cast<std::ptrdiff_t>(count));
  Json::Value& list = JsonEnsureArray(MutableSection(kDpiStages)[kStageDpis]);
  for (size_t i = 0; i < count; ++i) {
    const DpiStage& s = stages_[i];
    // Indexing a Json array past its end grows it, so a shorter "StageDPIs" is extended to count
    // elements.
    Json::Value& e = JsonEnsureObject(list[static_cast<unsigned>(i)]);
    e["StageActive"] = s.active;
    e["StageXY"] = s.xy;
    e["StageDPIX"] = s.dpiX;
    e["StageDPIY"] = s.dpiY;
    e["StageColorR"] = s.red;
    e["StageColorG"] = s.green;
    e["StageColorB"] = s.blue;
  }
}

int CMouseProfiledata::ActiveDpiStage() {
  if (const Json::Value* section = Section(kDpiStages)) {
    int active = 0;
    // Unlike DpiStages, a missing or non-integer key keeps the cached stage instead of resetting
    // it to 0.
    if (JsonInt(*section, kStageActive, &active)) activeStage_ = StageInBounds(active) ? active : 0;
  }
  return activeStage_;
}

void CMouseProfiledata::SetActiveDpiStage(int stage) {
  activeStage_ = StageInBounds(stage) ? stage : 0;
  MutableSection(kDpiStages)[kStageActive] = activeStage_;
}

std::array<uint32_t, 3> CMouseProfiledata::MouseSettings() {
  // Reset first so that an absent section yields zeros.
  settings_ = {};
  if (const Json::Value* s = Section("SystemStages")) {
    settings_[0] = PackHalves(JsonU16Or0(*s, "DoubleClickTime"), JsonU16Or0(*s, "MouseSpeed"));
    settings_[1] = PackHalves(JsonU16Or0(*s, "PointerPrecision"), JsonU16Or0(*s, "ScorllPage"));
    settings_[2] = JsonU16Or0(*s, "WheelScorlllinse");
  }
  // The report stage comes only from "ReportStages", present or not.
  uint16_t report = 0;
  if (const Json::Value* r = Section("ReportStages")) report = JsonU16Or0(*r, kStageActive);
  // Low half first: a wheel value of 3 and report stage 2 give 0x00020003, which SetMouseSettings
  // splits back the same way.
  settings_[2] = PackHalves(static_cast<uint16_t>(settings_[2]), report);
  return settings_;
}

void CMouseProfiledata::SetMouseSettings(uint32_t a, uint32_t b, uint32_t c) {
  settings_ = {a, b, c};
  Json::Value& s = MutableSection("SystemStages");
  s["DoubleClickTime"] = static_cast<int>(a & 0xFFFF);
  s["MouseSpeed"] = static_cast<int>(a >> 16);
  s["PointerPrecision"] = static_cast<int>(b & 0xFFFF);
  s["ScorllPage"] = static_cast<int>(b >> 16);
  s["WheelScorlllinse"] = static_cast<int>(c & 0xFFFF);
  // The report stage is written to its own section, which is where MouseSettings reads it back
  // from.
  MutableSection("ReportStages")[kStageActive] = static_cast<int>(c >> 16);
}

bool CMouseProfiledata::TrimLists(Json::Value& document) const {
  bool cut = CBasicProfiledata::TrimLists(document);
  // CutList is placed before `|| cut` so it always runs; with the operands swapped,
  // short-circuiting would skip it once cut is true.
  cut = CutList(document, "CorrectInfo", kMaxCorrections) || cut;
  Json::Value* stages = MutableMember(document, kDpiStages);
  if (stages != nullptr && stages->isObject()) {
    cut = CutList(*stages, kStageDpis, kMaxDpiStages) || cut;
  }
  return cut;
}

std::vector<CorrectionEntry> CMouseProfiledata::Corrections() {
  // Cleared on every call so that repeated reads do not accumulate entries.
  corrections_.clear();
  const Json::Value* list = JsonMember(Document(), "CorrectInfo");
  if (list == nullptr || !list->isArray()) return corrections_;
  const size_t count = std::min<size_t>(list->size(), kMaxCorrections);
  for (size_t i = 0; i < count; ++i) {
    const Json::Value& e = (*list)[static_cast<unsigned>(i)];
    CorrectionEntry entry;
    entry.pixThresh = JsonByteOr0(e, "CorrectPixThresh");
    entry.minSq = JsonByteOr0(e, "CorrectMinSq");
    entry.select = JsonByteOr0(e, "CorrectSelect");
    std::string name;
    // An entry whose name is not a string keeps the default name.
    if (JsonString(e, "CorrectName", &name)) entry.name = JsonFileStore::WideFromUtf8(name);
    corrections_.push_back(std::move(entry));
  }
  return corrections_;
}

}  // namespace qv
