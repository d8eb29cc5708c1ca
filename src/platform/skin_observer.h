// The skin change: the message the skin pop-up broadcasts when the user picks a background for
// the main window, and the process-wide observer that carries it to the registered windows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/observer.h"

namespace qv {

inline constexpr int kSkinImage = 0;
inline constexpr int kSkinColor = 1;
// The background a reset goes back to, relative to the skin folder.
inline constexpr const char* kDefaultSkinImage = "common/background.png";

struct SkinChangedParam {
  int flag = kSkinImage;  // kSkinColor or kSkinImage
  uint32_t color = 0;     // 0xAARRGGBB; meaningful for kSkinColor
  std::string image;      // UTF-8; a skin file ("common/background.png") or a full path
};

using SkinObserver = ObserverImpl<int, SkinChangedParam>;
using SkinReceiver = ReceiverImpl<int, SkinChangedParam>;

// The one observer of the process, made on first use and kept until the end of the run.
// Interface thread only.
SkinObserver& SkinChangeObserver();

}  // namespace qv
