// The mouse's recoil pattern editor as the main window routes it: each notification becomes one
// step of the current mouse's editor, and what went wrong with a file or the upload becomes a
// message.
#include "app/main_wnd.h"
#include "devices/mouse_device.h"
#include "mouse/recoil_pattern.h"
#include "mouse/ui/shoot_control.h"
#include "profiles/data_folders.h"
#include "ui/control_ops.h"
#include "ui/file_dialogs.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"
#include "ui/passing_note.h"

namespace qv::ui {

namespace {

// The file filter given to both the import and the export dialog.
const QString kShootFilter = QStringLiteral("Shoot Files(*.shoot)");

// The message for a file operation's result; empty when there is nothing to say.
QString MessageOf(RecoilResult result, bool import) {
  // Maps a result to a text id: `import` picks between import wording and the damaged-file or
  // reset wording, so SaveBullet returning kTooLarge gives "shoot_file_damaged_text" while
  // ImportGun returning kTooLarge gives "shoot_import_large_text".
  switch (result) {
    case RecoilResult::kTrimmed:
      return QStringLiteral("shoot_import_trimmed_text");
    case RecoilResult::kNotPattern:
      return import ? QStringLiteral("shoot_import_refused_text")
                    : QStringLiteral("shoot_file_damaged_text");
    case RecoilResult::kTooLarge:
      return import ? QStringLiteral("shoot_import_large_text")
                    : QStringLiteral("shoot_file_damaged_text");
    case RecoilResult::kMissing:
      return import ? QStringLiteral("shoot_import_missing_text")
                    : QStringLiteral("shoot_reset_missing_text");
    case RecoilResult::kWriteFailed:
      return QStringLiteral("shoot_write_failed_text");
    // Any other result, kDone included, yields an empty id, which `tell` skips, so success shows
    // no box.
    default:
      return QString();
  }
}

}  // namespace

// Does nothing when the page holds no "ShootControlItem". Otherwise it gives the editor the
// mouse's data folder and the default folder, loads the patterns, and selects gun 0 and bullet 0.
void CMainWnd::SetUpRecoilEditor(CKestravaMouseDevice& mouse, QWidget* page) {
  auto* editor = FindControlAs<CShootControlUI>(page, QStringLiteral("ShootControlItem"));
  if (!editor) return;
  editor->SetDataFolder(QString::fromStdString(mouse.DataFolder()));
  editor->SetDefaultFolder(QString::fromStdString(DefaultDataFolder()));
  editor->LoadPatterns();
  editor->Editor().SelectGun(0);
  editor->Editor().SelectBullet(0);
}

// Returns false, and touches nothing, unless the shown device is this mouse kind with a block and
// an editor view that contains the sender. Dispatch relies on that false result to pass a
// polling-rate route on to the keyboard. Any other notification, even one with an unknown key,
// returns true.
bool CMainWnd::RouteRecoilEditor(const Route& route, const UiNotify& notify) {
  auto* mouse = dynamic_cast<CKestravaMouseDevice*>(CurrentDevice());
  DeviceBlock* block = mouse ? BlockOf(mouse) : nullptr;
  auto* view =
      block ? FindControlAs<CShootControlUI>(block->page.data(), QStringLiteral("ShootControlItem"))
            : nullptr;
  // The ancestor check keeps a notification from another page's control away from this editor.
  if (!view || !notify.sender || !view->isAncestorOf(notify.sender)) return false;
  RecoilEditor& editor = view->Editor();
  const QString& key = route.key;
  // Shows a one-button message box, and only for a non-empty text id.
  const auto tell = [this](const QString& textId) {
    if (!textId.isEmpty()) ShowMessage(this, QString(), textId, dpiValue_, 1, 0);
  };
  if (key == QLatin1String("shoot_gun_op_")) {
    // Only a selected sender acts, and route.number is the gun's index.
    if (IsSelected(notify.sender)) {
      editor.SelectGun(route.number);
      editor.ShowBullet();
    }
  } else if (key == QLatin1String("bullet_op_")) {
    if (IsSelected(notify.sender)) editor.SelectBullet(route.number);
  } else if (key == QLatin1String("bullet_selected_prev")) {
    editor.PreviousBullet();
  } else if (key == QLatin1String("bullet_selected_next")) {
    editor.NextBullet();
  } else if (key == QLatin1String("bullet_x_check")) {
    tell(MessageOf(editor.ToggleHorizontalText(), false));
  } else if (key == QLatin1String("bullet_y_check")) {
    tell(MessageOf(editor.ToggleVerticalText(), false));
  } else if (key == QLatin1String("bullet_x_eidt") || key == QLatin1String("bullet_y_eidt") ||
             key == QLatin1String("bullet_delay_eidt")) {
    // Each of the three edit fields saves the whole current bullet.
    tell(MessageOf(editor.SaveBullet(), false));
  } else if (key == QLatin1String("shootdate_reset_btn")) {
    tell(MessageOf(editor.ResetCurrentGun(), false));
  } else if (key == QLatin1String("shootdate_import_btn")) {
    // An injected `options_.openFile` replaces the file dialog, and an empty path ends the step
    // silently.
    const QString path = options_.openFile ? options_.openFile(this, kShootFilter)
                                           : OpenFileDialog()(this, kShootFilter);
    if (!path.isEmpty()) {
      const RecoilResult result = editor.ImportGun(path.toStdString());
      tell(MessageOf(result, true));
      // The passing note comes only with kDone. A kTrimmed import shows its message box but no
      // note.
      if (result == RecoilResult::kDone) {
        ShowPassingNote(
            this,
            CResourceManager::Text(QStringLiteral("file_imported_text")).arg(ShortPath(path)));
      }
    }
  } else if (key == QLatin1String("shootdate_export_btn")) {
    // The default dialog offers the current gun's pattern file name.
    const QString path =
        options_.saveFile ? options_.saveFile(this, kShootFilter)
                          : SaveFileDialog(QStringLiteral(".shoot"), [&editor] {
                              return QString::fromStdString(PatternFileName(editor.CurrentGun()));
                            })(this, kShootFilter);
    // Nothing is written unless ConfirmExportTarget agrees to the chosen path.
    if (!path.isEmpty() && ConfirmExportTarget(this, path, dpiValue_)) {
      // Every export result other than kDone gets the same one failure text.
      if (editor.ExportGun(path.toStdString()) != RecoilResult::kDone) {
        tell(QStringLiteral("shoot_export_failed_text"));
      } else {
        ShowPassingNote(
            this,
            CResourceManager::Text(QStringLiteral("file_exported_text")).arg(ShortPath(path)));
      }
    }
  } else if (key == QLatin1String("shootdate_save_btn")) {
    // The upload runs here, on the interface thread, like every other download to the mouse.
    if (mouse->UploadRecoilPatterns() != kResultSuccess) {
      tell(QStringLiteral("shoot_upload_failed_text"));
    }
  }
  // True also when no key matched, since the notification still belonged to this editor.
  return true;
}

}  // namespace qv::ui
