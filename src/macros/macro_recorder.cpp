/*
 * Records key and mouse input into rows of the macro action list while recording is on. OnKey and
 * OnMouse filter the input through the shared RecorderMemories, dropping repeats, unmapped keys,
 * duplicate mouse messages and the stop-button click. They turn what is left into a MacroEvent and
 * pass it to Place or Replace. Place inserts a row and, through Gap, sets the delay of the row
 * above it. Start must come before any events are taken and resets the baseline for measured gaps;
 * after Stop, both handlers do nothing.
 */
#include "macros/macro_recorder.h"

#include <cstddef>
#include <utility>

#include "keys/key_code_tables.h"
#include "macros/macro_actions.h"
#include "macros/scan_code_table.h"

namespace qv {

namespace {

// The fixed-delay field as an unsigned decimal number: leading blanks skipped, the digits up to
// the first other character; no digits read as 0. Anything past the delay range reads as one
// value past it, which is enough to clamp and cannot overflow.
uint64_t ParseUnsigned(std::string_view text) {
  // Unlike ParseDelayText, no sign is accepted, so "-5" and "+5" both read as 0; "70000" reads as
  // 65536.
  constexpr uint64_t kPastRange = uint64_t{kMaxMacroDelay} + 1;
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > kPastRange) value = kPastRange;
  }
  return value;
}

size_t MemoryOf(RecordKind kind) {
  // The enum values 0..3 index the four-entry memory arrays directly.
  return static_cast<size_t>(kind);
}

// Rows 0..5 by message; the extra buttons by message and extra-button word.
std::optional<size_t> MouseRowOf(const MouseInput& mouse) {
  const auto& table = MouseActionTable();
  for (size_t row = 0; row < 6; ++row) {
    if (table[row].message == mouse.message) return row;
  }
  if (mouse.message != kMsgExtraDown && mouse.message != kMsgExtraUp) return std::nullopt;
  // Extra buttons take two rows each, press then release: forward gives rows 6 and 7, back gives 8
  // and 9.
  const size_t up = mouse.message == kMsgExtraUp ? 1 : 0;
  if (mouse.extraButton == kExtraForward) return 6 + up;
  if (mouse.extraButton == kExtraBack) return 8 + up;
  return std::nullopt;
}

}  // namespace

int HookModeOf(RecordKind kind) {
  switch (kind) {
    case RecordKind::kAppend:
      return kHookAppend;
    case RecordKind::kInsertBefore:
      return kHookInsertBefore;
    case RecordKind::kInsertAfter:
      return kHookInsertAfter;
    case RecordKind::kReplace:
      return kHookReplace;
  }
  // Reached only for a value outside the enum.
  return kHookAppend;
}

std::optional<RecordKind> RecordKindOfHookMode(int mode) {
  switch (mode) {
    case kHookAppend:
      return RecordKind::kAppend;
    case kHookInsertBefore:
      return RecordKind::kInsertBefore;
    case kHookInsertAfter:
      return RecordKind::kInsertAfter;
    case kHookReplace:
      return RecordKind::kReplace;
    default:
      return std::nullopt;
  }
}

// A null argument gets a private set, which keeps memories_ from ever being null.
MacroRecorder::MacroRecorder(Clock clock, std::shared_ptr<RecorderMemories> memories)
    : clock_(std::move(clock)),
      memories_(memories ? std::move(memories) : std::make_shared<RecorderMemories>()) {}

void MacroRecorder::ShareMemories(std::shared_ptr<RecorderMemories> memories) {
  // A null pointer is ignored and the current memories are kept.
  if (memories) memories_ = std::move(memories);
}

std::optional<std::string> MacroRecorder::Start(int timingMode, RecordKind kind,
                                                std::string_view fixedDelayText) {
  timingMode_ = timingMode;
  kind_ = kind;
  // Resets the baseline, so the first measured gap runs from the start of recording.
  lastEvent_ = clock_();
  recording_ = true;
  if (timingMode != kTimingFixed) return std::nullopt;
  const uint64_t typed = ParseUnsigned(fixedDelayText);
  // The typed value is compared before it is clamped. A typed value equal to the stored delay
  // returns nothing, so the field is left alone; any other value is stored through ClampFixedDelay
  // and its text is returned.
  if (typed == fixedDelay_) return std::nullopt;
  fixedDelay_ = ClampFixedDelay(typed);
  return DelayText(fixedDelay_);
}

void MacroRecorder::Stop() {
  recording_ = false;
}

RecordResult MacroRecorder::OnKey(MacroActionList& list, RecordKind kind, const KeyInput& key) {
  if (!recording_) return {};
  // The memory is per kind, but shared by every recorder that holds the same RecorderMemories.
  RecorderMemories::Key& memory = memories_->keys[MemoryOf(kind)];
  const bool remembered =
      memory.set && memory.scanCode == key.scanCode && memory.extended == key.extended;
  if (key.Down()) {
    if (remembered) return {};  // auto-repeat
    memory = {true, key.scanCode, key.extended};
  } else if (remembered) {
    // Only the release of the remembered key clears it; releasing any other key leaves the held
    // key remembered.
    memory = {};
  }

  // A key with no row in the scan-code table is not recorded, although its press or release has
  // already updated the memory above.
  const std::optional<size_t> row = ScanCodeRowOf(key.scanCode, key.extended);
  if (!row) return {};
  const KeyFunction& function = KeyCodeTable()[*row].function;
  MacroEvent event;
  event.down = key.Down();
  // A key code wins over a modifier, and a row with neither is dropped.
  if (function.second != 0) {
    event.type = kMacroKey;
    event.button = function.second;
  } else if (function.first != 0) {
    event.type = kMacroModifier;
    event.button = function.first;
  } else {
    return {};
  }
  return kind == RecordKind::kReplace ? Replace(list, event) : Place(list, kind, event);
}

RecordResult MacroRecorder::OnMouse(MacroActionList& list, RecordKind kind,
                                    const MouseInput& mouse) {
  if (!recording_) return {};
  const std::optional<size_t> row = MouseRowOf(mouse);
  if (!row) return {};
  const std::optional<MacroEvent> event = MouseActionEvent(*row, 0);
  if (!event) return {};

  // A second press of the other extra button before the first one's release is dropped here.
  uint16_t& last = memories_->mouse[MemoryOf(kind)];
  if (mouse.message == last) return {};
  // The message is remembered even when the stop-button test below drops it, so two left presses
  // in a row still drop the second one.
  last = mouse.message;

  // The click that ends the recording.
  if ((mouse.message == kMsgLeftDown || mouse.message == kMsgLeftUp) &&
      stopButton_.Contains(mouse.x, mouse.y)) {
    return {};
  }
  return kind == RecordKind::kReplace ? Replace(list, *event) : Place(list, kind, *event);
}

uint16_t MacroRecorder::Gap() {
  // Fixed mode gives the fixed delay, measured mode the ticks since the previous event clamped to
  // 65535, and any other mode 0.
  if (timingMode_ == kTimingFixed) return fixedDelay_;
  if (timingMode_ != kTimingMeasured) return 0;
  const uint64_t now = clock_();
  // A clock that goes backwards gives a gap of 0 rather than a wrapped, huge value.
  const uint64_t gap = now > lastEvent_ ? now - lastEvent_ : 0;
  lastEvent_ = now;
  return gap > kMaxMacroDelay ? kMaxMacroDelay : static_cast<uint16_t>(gap);
}

RecordResult MacroRecorder::Place(MacroActionList& list, RecordKind kind, MacroEvent event) {
  // A full list gets a bare row and reports bare, without taking a gap.
  if (list.Full()) {
    list.AppendBare();
    return {true, true};
  }
  const int selected = list.Selected();
  size_t index = list.Size();
  if (kind != RecordKind::kAppend) {
    if (selected < 0) return {};
    // With row 3 selected, insert before puts the event at 3 and insert after puts it at 4;
    // without a selection, the event is dropped.
    index = static_cast<size_t>(selected) + (kind == RecordKind::kInsertAfter ? 1 : 0);
  }

  // The gap is taken before the index-0 check, so the measured baseline moves forward even for a
  // row placed at the top.
  const uint16_t gap = Gap();
  if (index == 0) {
    event.delay = 0;
  } else {
    // The new row's own delay is provisional: in measured mode it stays 0 until the next placed
    // event writes the gap into it.
    event.delay = timingMode_ == kTimingFixed ? fixedDelay_ : 0;
    // Each delay is the wait after its event, so the gap belongs to the row above.
    const MacroActionRow& above = list.Row(index - 1);
    // A bare row above has no event, so its delay is left as it is.
    if (above.event) {
      MacroEvent updated = *above.event;
      updated.delay = gap;
      list.Update(index - 1, updated);
    }
  }

  list.Insert(index, {event});
  switch (kind) {
    case RecordKind::kAppend:
      list.Select(static_cast<int>(list.Size() - 1));
      break;
    case RecordKind::kInsertBefore:
      // Further events keep going in front of the row the user picked.
      list.Select(static_cast<int>(index + 1));
      break;
    case RecordKind::kInsertAfter:
    case RecordKind::kReplace:
      list.Select(static_cast<int>(index));
      break;
  }
  return {true, false};
}

RecordResult MacroRecorder::Replace(MacroActionList& list, const MacroEvent& event) {
  // A full list is handled as in Place.
  if (list.Full()) {
    list.AppendBare();
    return {true, true};
  }
  const int selected = list.Selected();
  if (selected < 0) return {};
  const MacroActionRow& row = list.Row(static_cast<size_t>(selected));
  // A bare row has no direction or delay to keep.
  if (!row.event) return {};
  // The selected row keeps its direction and delay, and only type and button come from the input,
  // so a recorded release can replace the key of a press row.
  MacroEvent replaced = *row.event;
  replaced.type = event.type;
  replaced.button = event.button;
  list.Update(static_cast<size_t>(selected), replaced);
  return {true, false};
}

}  // namespace qv
