# Precompiled headers: the standard library, jsoncpp, GoogleTest and the Qt headers that most
# sources of a target include are parsed once per target instead of once per source. A build of
# everything parses far less (the interface and test sources spend about half their time in these
# headers). The fuzz build keeps them off: its clang build then still catches a source that
# compiles only because a header came through here.
option(QV_PCH "Precompile the headers most sources include" ON)

set(QV_PCH_STD <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstring> <functional>
               <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <utility>
               <vector>)
set(QV_PCH_QT <QAbstractButton> <QComboBox> <QCoreApplication> <QDir> <QFile> <QFileInfo>
              <QFrame> <QHash> <QLineEdit> <QObject> <QPointer> <QString> <QStringList> <QTimer>
              <QVBoxLayout> <QWidget>)

# qv_precompile(<target> CORE|UI|TEST|UI_TEST)
function(qv_precompile target kind)
  if(NOT QV_PCH OR QV_BUILD_FUZZ)
    return()
  endif()
  set(headers ${QV_PCH_STD})
  # jsoncpp comes with the core; a test program may link neither.
  if(NOT kind STREQUAL "TEST")
    list(APPEND headers <json/json.h>)
  endif()
  if(kind MATCHES "UI")
    list(APPEND headers ${QV_PCH_QT})
  endif()
  if(kind MATCHES "TEST")
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  if(kind STREQUAL "UI_TEST")
    list(APPEND headers <QTest> <QSignalSpy> <QTemporaryDir> <QApplication>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
