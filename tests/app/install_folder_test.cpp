// The interface finds its skin and fonts in the same installation folder as the data files, so
// that an installed copy (program in bin/, data in share/qv5307/) works like the build tree.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/app_paths.h"
#include "profiles/data_folders.h"
#include "ui/ui_resources.h"

namespace qv::ui {
namespace {

TEST(InstallFolderTest, InterfaceFollowsTheDataInstallFolder) {
  QTemporaryDir share;
  ASSERT_TRUE(share.isValid());
  UiResources::Release();
  qv::SetInstallFolder(share.path().toStdString());
  EXPECT_EQ(UiResources::InstallFolder(), share.path());
  EXPECT_EQ(UiResources::SkinFolder(), share.path() + "/skin/");
  EXPECT_EQ(UiResources::ResolvePath(QStringLiteral("XML\\main.xml")),
            share.path() + "/skin/XML/main.xml");
  qv::SetInstallFolder("");
  UiResources::Release();
}

TEST(InstallFolderTest, InterfaceOverrideWinsOverTheDefault) {
  UiResources::SetInstallFolder(QStringLiteral("/opt/elsewhere"));
  qv::SetInstallFolder("/tmp/ignored/");
  EXPECT_EQ(UiResources::SkinFolder(), QStringLiteral("/opt/elsewhere/skin/"));
  qv::SetInstallFolder("");
  UiResources::Release();
}

// The built-in effect count of a damaged "default_light.json" is 0, whatever its root holds.
TEST(InstallFolderTest, BuiltInEffectCountOfAnyDefaultLightFile) {
  QTemporaryDir share;
  ASSERT_TRUE(share.isValid());
  ASSERT_TRUE(QDir(share.path()).mkpath(QStringLiteral("DefaultData")));
  qv::SetInstallFolder(share.path().toStdString());
  const struct {
    const char* text;
    int set0;
    int set1;
  } cases[] = {
      {R"({"DefaultLightName": [[{"value": 1}, {"value": 2}], [{"value": 3}]]})", 2, 1},
      {R"({"DefaultLightName": [[{"value": 1}], {}]})", 1, 0},
      {R"({"DefaultLightName": 7})", 0, 0},
      {"[1, 2, 3]", 0, 0},
      {"\"text\"", 0, 0},
      {"12", 0, 0},
  };
  for (const auto& c : cases) {
    QFile file(share.path() + "/DefaultData/default_light.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.text);
    file.close();
    EXPECT_EQ(BuiltInEffectCount(0), c.set0) << c.text;
    EXPECT_EQ(BuiltInEffectCount(1), c.set1) << c.text;
  }
  qv::SetInstallFolder("");
}

}  // namespace
}  // namespace qv::ui
