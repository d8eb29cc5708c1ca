/*
 * Lets KWin report each window activation to this process. Start exports this object on the given
 * connection and writes a script addressed to that connection's unique name. It then unloads any
 * earlier script of the same name, loads the new file and runs it. From then on the script calls
 * WindowActivated, which passes its arguments to the stored Report. registered_ and loaded_ record
 * which steps took effect, so a repeated Start skips them and the destructor undoes only those.
 */
#include "platform/qt/kwin_focus.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include "platform/safe_write.h"

namespace qv::ui {

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString kScriptInterface = QStringLiteral("org.kde.kwin.Script");
// Every KWin call in Start blocks for at most this long. With up to four calls (unload, load and
// two run attempts), a KWin that does not answer can hold Start for about 8 seconds.
constexpr int kCallTimeoutMs = 2000;

QDBusMessage Call(QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(kKWinService, path, interface, method);
  call.setArguments(arguments);
  return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

}  // namespace

KWinFocusScript::KWinFocusScript(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

KWinFocusScript::~KWinFocusScript() {
  if (loaded_) {
    // Not waited for: KWin drops the script, which would otherwise call a receiver gone.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kKWinService, kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    call.setArguments({QString::fromLatin1(kKWinScriptName)});
    bus_.send(call);
  }
  if (registered_) bus_.unregisterObject(QString::fromLatin1(kKWinFocusPath));
}

// %1 receives the unique bus name, and %2 and %3 the object path and interface. With no active
// window the script sends an empty class, an empty name and pid 0. Reporting once right after
// connecting gives the receiver the current window without waiting for a change.
QString KWinFocusScript::ScriptText(const QString& service) {
  // KWin 6 names the signal windowActivated and the window activeWindow; KWin 5 says client.
  return QStringLiteral(
             "// Tells the program which window is active (written by the program at its start).\n"
             "function report(window) {\n"
             "  callDBus(\"%1\", \"%2\", \"%3\", \"WindowActivated\",\n"
             "           window ? String(window.resourceClass) : \"\",\n"
             "           window ? String(window.resourceName) : \"\",\n"
             "           window && window.pid ? window.pid : 0);\n"
             "}\n"
             "if (workspace.windowActivated) {\n"
             "  workspace.windowActivated.connect(report);\n"
             "  report(workspace.activeWindow);\n"
             "} else {\n"
             "  workspace.clientActivated.connect(report);\n"
             "  report(workspace.activeClient);\n"
             "}\n")
      .arg(service, QString::fromLatin1(kKWinFocusPath), QString::fromLatin1(kKWinFocusInterface));
}

bool KWinFocusScript::Start(const QString& folder, Report report) {
  // Without a bus this returns false. Once a script has been loaded, later calls return true and
  // change nothing, not even the stored Report.
  if (!bus_.isConnected() || loaded_) return loaded_;
  report_ = std::move(report);
  if (!registered_) {
    registered_ = bus_.registerObject(QString::fromLatin1(kKWinFocusPath), this,
                                      QDBusConnection::ExportScriptableSlots);
    if (!registered_) return false;
  }
  // Our own connection's name: the calls reach this program whether or not it owns the
  // instance name.
  const QString path = QDir(folder).filePath(QStringLiteral("kwin-focus.js"));
  const QByteArray text = ScriptText(bus_.baseService()).toUtf8();
  if (!QDir().mkpath(folder) ||
      SafeWriteFile(QFile::encodeName(path).toStdString(),
                    std::string_view(text.constData(), static_cast<size_t>(text.size()))) !=
          kFileWriteOk) {
    return false;
  }
  const QString name = QString::fromLatin1(kKWinScriptName);
  // A script of an earlier run may still be loaded, calling a connection that is gone.
  Call(bus_, kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"), {name});
  const QDBusMessage loaded =
      Call(bus_, kScriptingPath, kScriptingInterface, QStringLiteral("loadScript"), {path, name});
  // loadScript answers with the script's id; a missing answer or a negative id means KWin refused
  // the script.
  if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) return false;
  const int id = loaded.arguments().first().toInt();
  if (id < 0) return false;
  // Set before running, so the destructor unloads the script even if neither run call below
  // succeeds.
  loaded_ = true;
  // Current KWin keeps the script at /Scripting/Script<id>, older ones at /<id>.
  for (const QString& scriptPath :
       {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
    // The first path that answers run ends the loop; when neither does, Start reports false.
    if (Call(bus_, scriptPath, kScriptInterface, QStringLiteral("run")).type() ==
        QDBusMessage::ReplyMessage) {
      return true;
    }
  }
  return false;
}

void KWinFocusScript::WindowActivated(const QString& windowClass, const QString& name, int pid) {
  if (report_) report_(windowClass, name, pid);
}

}  // namespace qv::ui
