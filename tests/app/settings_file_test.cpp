// The INI settings ("main.ini", the language choice) are changed under the writers' rule: the
// text QSettings makes, with every key of the file kept, replaces only a regular file, through
// the user's own links, never through another user's link in a shared folder.
#include "ui/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace qv::ui {
namespace {

QByteArray Bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Put(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

TEST(SettingsFileTest, ChangesKeepTheFileTheRestOfItAndTheUsersOwnLink) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString path = home.filePath(QStringLiteral("config/QV5307/QV5307.conf"));
  const QString image = QStringLiteral("/home/ann/My Pictures/ström, 1.png");
  // A new folder and file, then a second change that leaves the first key alone.
  ASSERT_TRUE(ChangeSettingsFile(path, [](QSettings& s) { s.setValue("LANGUAGE", 7); }));
  ASSERT_TRUE(ChangeSettingsFile(path, [&](QSettings& s) {
    s.beginGroup(QStringLiteral("SKINIMAGE"));
    s.setValue(QStringLiteral("IMAGE"), image);
    s.endGroup();
  }));
  {
    QSettings read(path, QSettings::IniFormat);
    EXPECT_EQ(read.value(QStringLiteral("LANGUAGE")).toInt(), 7);
    EXPECT_EQ(read.value(QStringLiteral("SKINIMAGE/IMAGE")).toString(), image);
  }
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{"QV5307.conf"})
      << "nothing left beside it";

  // The user keeps the file elsewhere and links it in: the link stays, the file changes.
  const QString kept = home.filePath(QStringLiteral("kept.conf"));
  ASSERT_TRUE(QFile::rename(path, kept));
  ASSERT_TRUE(QFile::link(kept, path));
  ASSERT_TRUE(ChangeSettingsFile(path, [](QSettings& s) { s.setValue("LANGUAGE", 8); }));
  EXPECT_TRUE(QFileInfo(path).isSymLink());
  QSettings read(kept, QSettings::IniFormat);
  EXPECT_EQ(read.value(QStringLiteral("LANGUAGE")).toInt(), 8);
  EXPECT_EQ(read.value(QStringLiteral("SKINIMAGE/IMAGE")).toString(), image);
}

TEST(SettingsFileTest, WhatIsNotTheUsersRegularFileIsLeftAsItWas) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString fifo = home.filePath(QStringLiteral("fifo.ini"));
  ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
  const QString toNull = home.filePath(QStringLiteral("null.ini"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), toNull));
  for (const QString& path : {fifo, toNull}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(ChangeSettingsFile(path, [](QSettings& s) { s.setValue("LANGUAGE", 7); }));
  }
  struct stat info {};
  ASSERT_EQ(::stat(fifo.toUtf8().constData(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  if (::geteuid() != 0) {
    GTEST_SKIP() << "the link of another user needs root to make (lchown to 65534)";
  }
  // Another user's link in a shared folder, naming the victim's file.
  const QString shared = home.filePath(QStringLiteral("shared"));
  ASSERT_TRUE(QDir().mkpath(shared));
  ::chmod(shared.toUtf8().constData(), 01777);
  const QString victim = home.filePath(QStringLiteral("victim.txt"));
  ASSERT_TRUE(Put(victim, "private"));
  const QString planted = shared + QStringLiteral("/main.ini");
  ASSERT_TRUE(QFile::link(victim, planted));
  ASSERT_EQ(::lchown(planted.toUtf8().constData(), 65534, static_cast<gid_t>(-1)), 0);
  EXPECT_FALSE(ChangeSettingsFile(planted, [](QSettings& s) { s.setValue("LANGUAGE", 7); }));
  EXPECT_EQ(Bytes(victim), "private");
}

}  // namespace
}  // namespace qv::ui
