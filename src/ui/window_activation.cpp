#include "ui/window_activation.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qv::ui {

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// The EWMH request to activate `window`, as a pager or launcher sends it: source indication 1
// (an application), with the time of the user's action so that focus-stealing prevention lets
// it through.
void RequestActiveWindow(QWidget& window, uint32_t time) {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
  const xcb_intern_atom_cookie_t atomCookie =
      xcb_intern_atom(connection, 0, std::strlen(kName), kName);
  const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, id);
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(
      xcb_intern_atom_reply(connection, atomCookie, nullptr));
  std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
      xcb_get_geometry_reply(connection, geometryCookie, nullptr));
  if (!atom || !geometry) return;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = id;
  event.type = atom->atom;
  event.data.data32[0] = 1;
  event.data.data32[1] = time;
  event.data.data32[2] = XCB_NONE;
  xcb_send_event(connection, 0, geometry->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
#else
  (void)window;
  (void)time;
#endif
}

// Ends the launcher's startup feedback (its busy cursor or task-list entry) for `startupId`: the
// second start that carried it never maps a window, which would have ended it. The message goes
// to the root window in 20-byte pieces, the first one marked as the beginning.
void EndStartupFeedback(QWidget& window, const QString& startupId) {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  QByteArray id = startupId.toLatin1();
  id.replace('\\', "\\\\").replace('"', "\\\"");
  const QByteArray text = "remove: ID=\"" + id + "\"" + QByteArray(1, '\0');
  static constexpr char kBegin[] = "_NET_STARTUP_INFO_BEGIN";
  static constexpr char kMore[] = "_NET_STARTUP_INFO";
  const xcb_intern_atom_cookie_t beginCookie =
      xcb_intern_atom(connection, 0, std::strlen(kBegin), kBegin);
  const xcb_intern_atom_cookie_t moreCookie =
      xcb_intern_atom(connection, 0, std::strlen(kMore), kMore);
  const auto id32 = static_cast<xcb_window_t>(window.winId());
  const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, id32);
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> begin(
      xcb_intern_atom_reply(connection, beginCookie, nullptr));
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> more(
      xcb_intern_atom_reply(connection, moreCookie, nullptr));
  std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
      xcb_get_geometry_reply(connection, geometryCookie, nullptr));
  if (!begin || !more || !geometry) return;
  for (qsizetype at = 0; at < text.size(); at += 20) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = id32;
    event.type = at == 0 ? begin->atom : more->atom;
    const QByteArray piece = text.mid(at, 20);
    std::memcpy(event.data.data8, piece.constData(), static_cast<size_t>(piece.size()));
    xcb_send_event(connection, 0, geometry->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
  }
  xcb_flush(connection);
#else
  (void)window;
  (void)startupId;
#endif
}

}  // namespace

QString SaneActivationText(const QString& text) {
  if (text.size() > 1024) return {};
  for (const QChar c : text) {
    if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return {};
  }
  return text;
}

uint32_t StartupIdTime(const QString& startupId) {
  const int at = startupId.lastIndexOf(QLatin1String("_TIME"));
  if (at < 0) return 0;
  const QString digits = startupId.mid(at + 5);
  bool ok = false;
  const qulonglong time = digits.toULongLong(&ok);
  // Only plain digits: no sign, no spaces, and a time that fits the server's 32 bits.
  if (!ok || digits.isEmpty() || !digits.front().isDigit() || time > 0xffffffffULL) return 0;
  return static_cast<uint32_t>(time);
}

void ActivateWithProof(QWidget& window, const ActivationProof& proof) {
  const QString platform = QGuiApplication::platformName();
  const bool wayland = platform.startsWith(QLatin1String("wayland"));
  // The Wayland plugin hands this token to the compositor with the activation request below.
  if (wayland && !proof.token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", proof.token.toUtf8());
  window.raise();
  window.activateWindow();
  // A token the plugin did not use (a compositor without activation) must not reach the
  // programs this one starts later.
  if (wayland) qunsetenv("XDG_ACTIVATION_TOKEN");
  if (platform == QLatin1String("xcb")) {
    const uint32_t time = StartupIdTime(proof.startupId);
    // Without a time the toolkit's own request, made above, is as good as ours.
    if (time != 0) RequestActiveWindow(window, time);
    if (!proof.startupId.isEmpty()) EndStartupFeedback(window, proof.startupId);
  }
}

}  // namespace qv::ui
