/*
 * Keeps the process's one skin observer as a function-local static.
 */
#include "platform/skin_observer.h"

namespace qv {

SkinObserver& SkinChangeObserver() {
  static SkinObserver observer;
  return observer;
}

}  // namespace qv
