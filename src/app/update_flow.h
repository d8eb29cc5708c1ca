// The settings window's update page: the list of model-table rows with their versions and
// states, the window status, the check when the window is set up, and the downloads of the
// ticked entries one after the other.
//
// CUpdateInfoListItemUI is one entry ("XML\CustomControlXML\device_Update_list_item.xml",
// 50 pixels high at 96 dpi). CUpdateFlow drives the page for its CSetWnd: it owns the check
// worker and the package worker (src/update/update_workers.h), which never touch a widget; their
// reports come back as queued calls, and the package worker's progress arrives as the window's
// update notices (wParam 4 percentage, 1 finished, 2/3 failed), the same road the main window
// forwards UWM_SETWND_NOTIFY_MSG on. docs/update-flow.md draws the entry states.
//
// Ownership: the flow belongs to its window and ends its workers (StopUpdateWorkers) before
// the window goes. Threading: interface thread only.
#pragma once

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "transport/catalogue.h"
#include "update/update_client.h"
#include "update/update_workers.h"

class QListWidget;

namespace qv::ui {
class CSetWnd;
struct UiNotify;
}  // namespace qv::ui

class CUpdateInfoListItemUI : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kHeight = 50;

  explicit CUpdateInfoListItemUI(QWidget* parent = nullptr);

  QWidget* Control(const char* name) const;
  int State() const { return state_; }
  void SetState(int state) { state_ = state; }
  // The package path of the result (the entry's user data) and the result itself.
  QString UserData() const { return userData_; }
  void SetUserData(const QString& packagePath) { userData_ = packagePath; }
  const qv::UpdateCheckResult& Result() const { return result_; }
  void SetResult(const qv::UpdateCheckResult& result) { result_ = result; }
  size_t Row() const { return row_; }
  void SetRow(size_t row) { row_ = row; }

  bool IsTicked() const;
  void SetTicked(bool ticked);
  bool IsOptionEnabled() const;

 private:
  int state_ = -1;
  size_t row_ = 0;
  QString userData_;
  qv::UpdateCheckResult result_;
};

namespace qv::ui {

// Owned by its window (not a QObject child), which ends it before its widgets go.
class CUpdateFlow : public QObject {
  Q_OBJECT

 public:
  explicit CUpdateFlow(CSetWnd* window);
  ~CUpdateFlow() override;

  // Test and embedding seams; set before StartUpdateCheck / the first download.
  void SetRows(std::vector<ModelInfo> rows) { rows_ = std::move(rows); }
  void SetHttpOptions(const HttpOptions& options) { http_ = options; }
  void SetRunner(ProgramRunner runner) { runner_ = std::move(runner); }

  void StartUpdateCheck();
  void SetUpdateStatus(int status);
  void SetEntryState(CUpdateInfoListItemUI* entry, int state);
  // Ends both workers (bounded) and cancels the downloads still waiting.
  void StopUpdateWorkers();
  // Scale of the entries, in percent (100 at 96 dpi).
  void SetDpi(int percent);
  void OnLanguageChanged();

  // The update tab's events; true when the notification was the page's.
  bool Notify(const UiNotify& notify);
  // A progress notice (UWM_SETWND_NOTIFY_MSG) about the entry being downloaded or updated.
  void OnUpdateNotice(quintptr wParam, qintptr lParam);

  std::vector<CUpdateInfoListItemUI*> Entries() const;
  CUpdateInfoListItemUI* Entry(int index) const;
  int Status() const { return status_; }
  QString LastCheckDate() const { return lastCheck_; }
  bool Busy() const;  // a worker runs
  // The window may not close on a close request: the check still runs, or an entry waits for
  // its download, downloads, is being handed on or has its updater followed.
  bool HoldsWindow() const;
  // Ending the work now would stop an update the user started (waiting, downloading, being
  // handed on, or its updater followed).
  bool UpdatesUnderWay() const;
  CUpdateInfoListItemUI* CurrentEntry() const { return current_; }

 private:
  QWidget* Find(const char* name) const;
  CUpdateInfoListItemUI* AddEntry(size_t row);
  void ShowStatusText(const QString& textId, const QString& after);
  void OnRowChecked(size_t row, const UpdateCheckResult& result, bool failed);
  // The row's product name in the current language: the kind's name and the model.
  QString ProductName(size_t row) const;
  void ShowEntryName(CUpdateInfoListItemUI* entry);
  // What became of an entry's update and what to do next, under the list (the last per entry).
  void AddOutcome(CUpdateInfoListItemUI* entry, const QString& textId, const QString& detail);
  void ShowOutcomes();
  void ExplainFailure(quintptr wParam, qintptr lParam);
  void OnCheckFinished(int status);
  void OnSelectChanged();
  void OnConfirm();
  void StartNextDownload();
  void OnDownloaded();
  void OnHandled(PackageHandling handling);
  void EntryDone();
  void CancelDownloads();
  void ShowDownloading(bool downloading);
  void Spin();
  void StopWorkers();  // touches no widget: also for the destructor

  QPointer<CSetWnd> window_;
  QPointer<QListWidget> list_;
  std::vector<ModelInfo> rows_;
  HttpOptions http_;
  ProgramRunner runner_;
  std::shared_ptr<ReportGate> gate_;
  std::unique_ptr<UpdateCheckWorker> checker_;
  std::unique_ptr<PackageWorker> packages_;
  CUpdateInfoListItemUI* current_ = nullptr;
  int status_ = -1;
  int dpi_ = 100;
  QString lastCheck_;
  int unanswered_ = 0;  // rows the service gave no usable answer for
  int refused_ = 0;     // rows whose offer was refused (a bad signature, a downgrade)
  struct Outcome {
    size_t row;
    QString textId;
    QString detail;  // shown after the text: a path or a folder
  };
  std::vector<Outcome> outcomes_;
  // A text shown in place of the status's own (and what follows it), until the next status.
  QString statusNoteId_;
  QString statusNote_;
  QTimer ring_;
  int ringStep_ = 0;
};

}  // namespace qv::ui
