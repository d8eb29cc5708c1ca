#include "app/skin_frame.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QSettings>

#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/settings_file.h"
#include "ui/ui_resources.h"

namespace qv::ui {
namespace {

constexpr char kImageRow[] = "skin_image_btn";
// "FLAGS" of "main.ini".
constexpr int kFlagsReset = 0;
constexpr int kFlagsImage = 1;
constexpr int kFlagsColor = 2;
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

QString ColorText(uint32_t argb) {
  return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

std::optional<SkinChangedParam> ReadSkinChoice() {
  if (!QFile::exists(SkinIniPath())) return std::nullopt;
  QSettings ini(SkinIniPath(), QSettings::IniFormat);
  ini.beginGroup(QStringLiteral("SKINIMAGE"));
  bool ok = false;
  const int flags = ini.value(QStringLiteral("FLAGS")).toString().toInt(&ok);
  if (!ok) return std::nullopt;
  if (flags == kFlagsColor) {
    const QString text = ini.value(QStringLiteral("COLOR")).toString();
    if (!text.startsWith(QLatin1Char('#')) || text.size() != 9) return std::nullopt;
    const uint32_t argb = text.mid(1).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return SkinChangedParam{kSkinColor, argb, std::string()};
  }
  if (flags == kFlagsReset) return SkinChangedParam{kSkinImage, 0, kDefaultSkinImage};
  if (flags != kFlagsImage) return std::nullopt;
  const QString image = ini.value(QStringLiteral("IMAGE")).toString();
  if (image.isEmpty()) return std::nullopt;
  // A preset is looked up in the skin folder; an own image may have been moved or deleted.
  const QString file = QFileInfo(image).isAbsolute() ? image : UiResources::ResolvePath(image);
  if (!QFileInfo::exists(file)) {
    Trace("skin: %s is gone; the layout's background stays\n", image.toUtf8().constData());
    return std::nullopt;
  }
  return SkinChangedParam{kSkinImage, 0, image.toStdString()};
}

const QString CSkinFrame::kImageFilter = QStringLiteral("(*.png);;(*)");

QString SkinIniPath() {
  return QString::fromStdString(UserDataRoot()) + QStringLiteral("main.ini");
}

CSkinFrame::CSkinFrame(QWidget* owner, QWidget* anchor, FileDialog openFile)
    : CWindowBase(owner), anchor_(anchor), openFile_(std::move(openFile)) {
  setObjectName(QStringLiteral("UISkinFrame"));
  // A real pop-up of the main window: Wayland places it beside its parent only as such (other
  // windows open where the compositor likes), and a click outside closes it everywhere.
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  if (!openFile_) openFile_ = OpenFileDialog();
}

bool CSkinFrame::CreateSkin(int dpiPercent) {
  if (!Create(QStringLiteral("skin.xml"), QString())) return false;
  SetTextId(this, QStringLiteral("skin_wnd_title_text"));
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
  } else if (IsRow(name, kColorRow)) {
    Choose({kSkinColor, BkColor(sender), std::string()});
  } else if (Is(name, "skin_color")) {
    SelectItem(FindControl(QStringLiteral("skin_tab")), 1);
  } else if (Is(name, "skin_image")) {
    SelectItem(FindControl(QStringLiteral("skin_tab")), 0);
  } else if (Is(name, "skin_reset")) {
    Choose({kSkinImage, 0, kDefaultSkinImage});
  } else if (Is(name, "skin_Custom")) {
    ChooseOwnImage();
  }
}

void CSkinFrame::Choose(SkinChangedParam param) {
  WriteChoice(param);
  SkinChangeObserver().Broadcast(std::move(param));
}

bool CSkinFrame::WriteChoice(const SkinChangedParam& param) {
  const bool written = ChangeSettingsFile(SkinIniPath(), [&param](QSettings& ini) {
    ini.beginGroup(QStringLiteral("SKINIMAGE"));
    if (param.flag == kSkinColor) {
      ini.setValue(QStringLiteral("FLAGS"), QString::number(kFlagsColor));
      ini.setValue(QStringLiteral("COLOR"), ColorText(param.color));
      ini.remove(QStringLiteral("IMAGE"));
    } else {
      const bool reset = param.image == kDefaultSkinImage;
      ini.setValue(QStringLiteral("FLAGS"), QString::number(reset ? kFlagsReset : kFlagsImage));
      ini.setValue(QStringLiteral("IMAGE"), QString::fromStdString(param.image));
      ini.remove(QStringLiteral("COLOR"));
    }
    ini.endGroup();
  });
  if (!written) {
    Trace("main.ini not written: %s", SkinIniPath().toUtf8().constData());
    return false;
  }
  return true;
}

void CSkinFrame::ChooseOwnImage() {
  const QPointer<CSkinFrame> self(this);
  dialogOpen_ = true;
  // A pop-up takes every click while it is shown, the dialog's too: it steps aside meanwhile,
  // and the dialog belongs to the main window.
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (owner) hide();
  const QString path = openFile_(owner ? owner : this, kImageFilter);
  if (!self) return;
  dialogOpen_ = false;
  if (!path.isEmpty()) Choose({kSkinImage, 0, path.toStdString()});
  // Back for the next choice, where it was.
  if (owner) {
    show();
    Place();
  }
}

}  // namespace qv::ui
