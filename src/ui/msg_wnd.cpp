/*
 * Shows a modal message box built from the XML_MSG layout, with a confirm button and an optional
 * cancel button. It returns 1 for confirm and 0 otherwise. ShowMessage either hands the request to
 * a test handler or creates a CMsgWnd on the stack, fills in title, text, DPI and buttons, centres
 * it and runs it modally. Notify and keyPressEvent end the modal loop through Close with the
 * result code.
 */
#include "ui/msg_wnd.h"

#include <QKeyEvent>
#include <array>

#include "platform/trace.h"
#include "ui/control_ops.h"
#include "ui/language.h"

namespace qv::ui {

namespace {

// The DPI values SetDpiValue accepts, in steps of 24 from 48 to 192.
constexpr std::array<int, 7> kDpiValues = {48, 72, 96, 120, 144, 168, 192};

std::function<int(const MessageRequest&)>& Handler() {
  static std::function<int(const MessageRequest&)> handler;
  return handler;
}

}  // namespace

bool IsKnownDpiValue(int dpi) {
  for (int value : kDpiValues) {
    if (value == dpi) return true;
  }
  return false;
}

CMsgWnd::CMsgWnd(QWidget* owner) : CWindowBase(owner) {
  setObjectName(QStringLiteral("MsgWnd"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  // Not deleted on close, since the box lives on ShowMessage's stack.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

bool CMsgWnd::CreateBox() {
  if (!Create(QStringLiteral("XML_MSG"), QString())) return false;
  // The window's title follows the message's (SetTitle).
  SetTextId(this, QStringLiteral("tips_text"));
  return true;
}

void CMsgWnd::InitWindow() {
  closeButton_ = FindControl(QStringLiteral("closebtn"));
}

void CMsgWnd::SetTitle(const QString& title) {
  // An empty title keeps the layout's own title.
  if (title.isEmpty()) return;
  SetText(FindControl(QStringLiteral("MessageTitle")), title);
  SetText(this, title);
}

void CMsgWnd::SetMsg(const QString& text, bool isTextId) {
  if (text.isEmpty()) return;
  QWidget* message = FindControl(QStringLiteral("MessageText"));
  // A text id is looked up in the language resources; any other text is shown as given.
  if (isTextId) {
    SetTextId(message, text);
  } else {
    SetPlainText(message, text);
  }
}

void CMsgWnd::SetDpiValue(int dpi) {
  if (!IsKnownDpiValue(dpi)) {
    TraceText("MSG_WND DPI SET ERROR");
    dpi = 96;
  }
  dpiValue_ = dpi;
  // Passed as a percentage of 96; e.g. 144 gives 150 and 120 gives 125, and an unknown value falls
  // back to 96, which gives 100.
  SetDpi(dpi * 100 / 96);
}

void CMsgWnd::SetButtons(int buttons) {
  SetVisible(FindControl(QStringLiteral("confirm_btn")), true);
  // Any value but 1, 0 included, leaves only the confirm button.
  SetVisible(FindControl(QStringLiteral("cancel_btn")), buttons == 1);
}

void CMsgWnd::Notify(const UiNotify& notify) {
  if (notify.type != QLatin1String("click") || !notify.sender) return;
  const QString name = notify.sender->objectName();
  // The close button is matched by pointer and the other two by name, ignoring case; closing
  // counts as cancel.
  if (notify.sender == closeButton_) {
    Close(0);
  } else if (name.compare(QLatin1String("confirm_btn"), Qt::CaseInsensitive) == 0) {
    Close(1);
  } else if (name.compare(QLatin1String("cancel_btn"), Qt::CaseInsensitive) == 0) {
    Close(0);
  }
}

void CMsgWnd::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close(0);
    return;
  }
  CWindowBase::keyPressEvent(event);
}

int ShowMessage(QWidget* owner, const QString& title, const QString& text, int dpi, int isTextId,
                int buttons) {
  // The handler receives every argument and its result is returned as it is; isTextId counts as
  // set only when it is exactly 1.
  if (Handler()) return Handler()({owner, title, text, dpi, isTextId == 1, buttons});
  CMsgWnd box(owner);
  if (!box.CreateBox()) {
    Trace("message box layout missing; message %s not shown", text.toUtf8().constData());
    // Without the layout nothing is shown, and the call counts as cancel.
    return 0;
  }
  box.SetTitle(title);
  box.SetMsg(text, isTextId == 1);
  box.SetDpiValue(dpi);
  box.SetButtons(buttons);
  box.CenterWindow();
  // Any result other than 1 from the modal loop reads as 0.
  return box.ShowModal() == 1 ? 1 : 0;
}

void SetMessageHandlerForTest(std::function<int(const MessageRequest&)> handler) {
  Handler() = std::move(handler);
}

}  // namespace qv::ui
