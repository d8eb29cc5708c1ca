#include "ui/tray_icon.h"

#include <QDebug>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/qt/log.h"
#include "ui/tray_presence.h"

namespace qv::ui {

namespace {

// Qt asks the bus once per process, when its first tray icon is made, whether a
// StatusNotifierItem tray is there; every icon after that is of the same kind. So the first
// icon is made only once some tray is present, and which kind Qt took is remembered here.
enum class TrayKind { kUnknown, kStatusNotifierItem, kXEmbed };
TrayKind gQtTrayKind = TrayKind::kUnknown;

}  // namespace

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent) {}

CTrayIcon::~CTrayIcon() {
  Remove();
}

bool CTrayIcon::Create(const QIcon& icon, const QString& toolTip) {
  image_ = icon;
  toolTip_ = toolTip;
  presence_ = std::make_unique<CTrayPresence>();
  connect(presence_.get(), &CTrayPresence::Changed, this, &CTrayIcon::Follow);
  presence_->Start();
  Follow();
  return shown_;
}

void CTrayIcon::Follow() {
  if (!presence_) return;
  const bool bus = presence_->StatusNotifierHost();
  const bool xembed = presence_->XEmbedTray();
  if (!icon_ && (bus || xembed)) {
    if (gQtTrayKind == TrayKind::kUnknown) {
      gQtTrayKind = bus ? TrayKind::kStatusNotifierItem : TrayKind::kXEmbed;
    }
    icon_ = std::make_unique<QSystemTrayIcon>(image_);
    icon_->setToolTip(toolTip_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
              if (reason == QSystemTrayIcon::Trigger) Q_EMIT LeftClicked();
              if (reason == QSystemTrayIcon::Context) Q_EMIT RightClicked();
            });
    if (menu_) icon_->setContextMenu(menu_);
    // Kept while the program runs: both kinds register again by themselves with a tray that
    // comes back.
    icon_->show();
  }
  const bool shown = icon_ && (gQtTrayKind == TrayKind::kStatusNotifierItem ? bus : xembed);
  if (shown == shown_) return;
  shown_ = shown;
  qCDebug(lcUi) << (shown ? "the tray holds the icon" : "no tray holds the icon");
  Q_EMIT ShownChanged(shown);
}

void CTrayIcon::SetMenu(QMenu* menu) {
  menu_ = menu;
  if (icon_) icon_->setContextMenu(menu);
}

void CTrayIcon::Remove() {
  presence_.reset();
  shown_ = false;
  if (!icon_) return;
  icon_->hide();
  icon_.reset();
}

}  // namespace qv::ui
