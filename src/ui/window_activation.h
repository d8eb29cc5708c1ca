// Bringing a window forward for a launcher that started the program again. Desktops let a
// program take the focus only with the launcher's proof of a user action: an activation token
// on Wayland (XDG_ACTIVATION_TOKEN), a startup id whose "_TIME<n>" suffix carries the X server
// time of the click on X11 (DESKTOP_STARTUP_ID). The second start passes both to the running
// one, which activates its window with them.
#pragma once

#include <QString>
#include <cstdint>

class QWidget;

namespace qv::ui {

struct ActivationProof {
  QString token;      // XDG_ACTIVATION_TOKEN of the launcher, or empty
  QString startupId;  // DESKTOP_STARTUP_ID of the launcher, or empty

  bool Empty() const { return token.isEmpty() && startupId.isEmpty(); }
};

// A value from another program, kept only when it looks like a token or startup id: printable
// ASCII without spaces, at most 1024 characters; otherwise empty.
QString SaneActivationText(const QString& text);

// The X server time of a startup id's "_TIME<n>" suffix; 0 (the current time) when it has none.
uint32_t StartupIdTime(const QString& startupId);

// Raises and activates `window`, which is shown, with the proof where the desktop asks for one.
// A window behind others or on another workspace comes forward too, where the desktop allows.
// On X11 the launcher's startup feedback for the startup id is ended as well.
void ActivateWithProof(QWidget& window, const ActivationProof& proof);

}  // namespace qv::ui
