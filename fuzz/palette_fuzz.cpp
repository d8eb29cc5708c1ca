// The colour palette file ("color_option_info.config") as the palette dialog loads it: the
// state read from it is whole (twenty presets and favourites, indexes in range) and, saved,
// reads back the same.
//
// Input: the user's palette file.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "lighting/palette_store.h"
#include "profiles/json_file_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string folder = qv::fuzz::FreshFolder("palette");
  qv::fuzz::WriteInput(folder + qv::kPaletteFileName, data, size);

  const qv::JsonFileStore store;
  qv::PaletteStore palette(store);
  if (palette.Load(folder, QV_FUZZ_DEFAULT_DATA) != qv::PaletteResult::kDone) __builtin_trap();
  const qv::PaletteState state = palette.State();
  if (state.presetIndex < 0 || state.presetIndex >= qv::kPaletteSlotCount ||
      state.favouriteIndex < qv::kNoFavouriteSlot ||
      state.favouriteIndex >= qv::kPaletteSlotCount) {
    __builtin_trap();
  }
  if (qv::PaletteStateFromJson(qv::PaletteJson(state)) != state) __builtin_trap();
  if (palette.SaveFavourites(state.favourites, state.favouriteIndex) != qv::PaletteResult::kDone) {
    __builtin_trap();
  }
  qv::PaletteStore reloaded(store);
  reloaded.Load(folder, QV_FUZZ_DEFAULT_DATA);
  if (reloaded.State() != palette.State()) __builtin_trap();
  return 0;
}
