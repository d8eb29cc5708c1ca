#include "app/skin_frame.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QSettings>

#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "ui/control_ops.h"
#include "ui/ui_resources.h"

namespace qv::ui {
namespace {

constexpr char kImageRow[] = "skin_image_btn";
constexpr char kColorRow[] = "skin_color_btn";

bool Is(const QString& name, const char* control) {
  return name.compare(QLatin1String(control), Qt::CaseInsensitive) == 0;
}

bool IsRow(const QString& name, const char* prefix) {
  return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

QList<QAbstractButton*> RowButtons(const QWidget* root, const char* prefix) {
  QList<QAbstractButton*> rows;
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (IsRow(button->objectName(), prefix)) rows << button;
  }
  return rows;
}

// The preset image itself, cut to the button's shape, so that each button shows its choice.
void ShowPreview(QAbstractButton* button) {
  const QPixmap image(UiResources::ResolvePath(button->property("userdata").toString()));
  if (image.isNull()) return;
  const QSize inner = button->maximumSize().shrunkBy(QMargins(3, 3, 3, 3));
  const QPixmap cover =
      image.scaled(inner, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  const QRect cut(
      QPoint((cover.width() - inner.width()) / 2, (cover.height() - inner.height()) / 2), inner);
  button->setIcon(QIcon(cover.copy(cut)));
  button->setIconSize(inner);
}

}  // namespace

const QString CSkinFrame::kImageFilter = QStringLiteral("(*.png);;(*)");

QString SkinIniPath() {
  return QString::fromStdString(UserDataRoot()) + QStringLiteral("main.ini");
}

CSkinFrame::CSkinFrame(QWidget* owner, QWidget* anchor, FileDialog openFile)
    : CWindowBase(owner), anchor_(anchor), openFile_(std::move(openFile)) {
  setObjectName(QStringLiteral("UISkinFrame"));
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  if (!openFile_) openFile_ = OpenFileDialog();
}

bool CSkinFrame::CreateSkin(int dpiPercent) {
  if (!Create(QStringLiteral("skin.xml"), QStringLiteral("skinframe"))) return false;
  SetDpi(dpiPercent);
  // Drawn again at the scaled size, so that the previews stay sharp.
  for (QAbstractButton* button : RowButtons(this, kImageRow)) ShowPreview(button);
  Place();
  return true;
}

void CSkinFrame::Place() {
  if (!anchor_) return;
  const QPoint corner = anchor_->mapToGlobal(QPoint(anchor_->width(), anchor_->height()));
  move(corner.x() - width(), corner.y());
}

void CSkinFrame::InitWindow() {
  for (QAbstractButton* button : RowButtons(this, kImageRow)) ShowPreview(button);
  // The colour buttons show the colour they stand for.
  for (QAbstractButton* button : RowButtons(this, kColorRow)) {
    SetBkColor(button, BkColor(button));
  }
}

bool CSkinFrame::event(QEvent* event) {
  // Any click outside closes the pop-up; its own file dialog takes the activation without that.
  if (event->type() == QEvent::WindowDeactivate && !dialogOpen_) close();
  return CWindowBase::event(event);
}

void CSkinFrame::Notify(const UiNotify& notify) {
  if (notify.type != QLatin1String("click") || !notify.sender) return;
  QWidget* sender = notify.sender;
  const QString name = sender->objectName();
  if (IsRow(name, kImageRow)) {
    const QString image = sender->property("userdata").toString();
    if (image.isEmpty()) return;  // a button without its image offers nothing
    Choose({kSkinImage, 0, image.toStdString()});
    WriteChoice(1, image);
  } else if (IsRow(name, kColorRow)) {
    Choose({kSkinColor, BkColor(sender), std::string()});
  } else if (Is(name, "skin_color")) {
    SelectItem(FindControl(QStringLiteral("skin_tab")), 1);
  } else if (Is(name, "skin_image")) {
    SelectItem(FindControl(QStringLiteral("skin_tab")), 0);
  } else if (Is(name, "skin_reset")) {
    Choose({kSkinImage, 0, kDefaultSkinImage});
    WriteChoice(0, QString::fromLatin1(kDefaultSkinImage));
  } else if (Is(name, "skin_Custom")) {
    ChooseOwnImage();
  }
}

void CSkinFrame::Choose(SkinChangedParam param) {
  SkinChangeObserver().Broadcast(std::move(param));
}

bool CSkinFrame::WriteChoice(int flags, const QString& image) {
  QSettings ini(SkinIniPath(), QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("SKINIMAGE"));
  ini.setValue(QStringLiteral("FLAGS"), QString::number(flags));
  ini.setValue(QStringLiteral("IMAGE"), image);
  ini.endGroup();
  ini.sync();
  if (ini.status() != QSettings::NoError) {
    Trace("main.ini not written: %s", SkinIniPath().toUtf8().constData());
    return false;
  }
  return true;
}

void CSkinFrame::ChooseOwnImage() {
  const QPointer<CSkinFrame> self(this);
  dialogOpen_ = true;
  const QString path = openFile_(this, kImageFilter);
  if (!self) return;
  dialogOpen_ = false;
  if (path.isEmpty()) return;  // cancelled: the background stays
  Choose({kSkinImage, 0, path.toStdString()});
  // Back to the pop-up, so that the next click outside closes it as usual.
  activateWindow();
}

}  // namespace qv::ui
