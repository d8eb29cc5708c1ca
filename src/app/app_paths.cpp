#include "app/app_paths.h"

#include <QDir>

#include "lighting/light_model.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"

namespace qv::ui {

QString FirmwareUpdateFolder() {
  return QString::fromStdString(InstallFolder()) + QStringLiteral("Updata") + QDir::separator();
}

int BuiltInEffectCount(uint32_t lightSet) {
  // Counted as the device's effect list counts them, so that user effect i is n + i for both;
  // a damaged file (a root that is not an object, say) has none.
  const Json::Value doc = JsonFileStore().ReadJsonFile(DefaultDataFolder() + kDefaultLightFileName);
  return static_cast<int>(ReadEffectList(doc, Json::Value(), lightSet).builtIn.size());
}

}  // namespace qv::ui
