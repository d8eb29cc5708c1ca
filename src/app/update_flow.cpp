/*
 * Runs the update page of the settings window: one list entry per product row, a background check
 * that fills the entries in, then downloads one at a time. StartUpdateCheck builds the list and
 * starts an UpdateCheckWorker, whose reports are queued back to this thread into OnRowChecked and
 * OnCheckFinished. OnConfirm marks the ticked entries pending, and StartNextDownload gives the
 * first one to a PackageWorker. Its notices are posted to the window, its download and handling
 * reports are queued into OnDownloaded and OnHandled, and EntryDone then starts the next pending
 * entry or settles the page. current_ names the entry in work, and each entry's State() drives its
 * texts, bar and checkbox through SetEntryState; both workers report through gate_, which
 * StopWorkers closes and replaces.
 */
#include "app/update_flow.h"

#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/aux_windows.h"
#include "platform/trace.h"
#include "profiles/data_folders.h"
#include "ui/control_factory.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "update/update_model.h"

// ---- entry ----------------------------------------------------------------------------------

CUpdateInfoListItemUI::CUpdateInfoListItemUI(QWidget* parent) : QFrame(parent) {
  // The loaded layout fills the frame edge to edge; when LoadLayout returns null the frame stays
  // empty.
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  QWidget* content = qv::ui::LoadLayout(
      QStringLiteral("XML\\CustomControlXML\\device_Update_list_item.xml"), this);
  if (content) box->addWidget(content);
}

// The lookup is made under this entry, so each entry answers for its own copy of the layout's
// controls.
QWidget* CUpdateInfoListItemUI::Control(const char* name) const {
  return qv::ui::FindControl(this, QString::fromLatin1(name));
}

bool CUpdateInfoListItemUI::IsTicked() const {
  return qv::ui::IsSelected(Control("check_name_select"));
}

void CUpdateInfoListItemUI::SetTicked(bool ticked) {
  qv::ui::SetSelected(Control("check_name_select"), ticked);
}

// False when the checkbox is missing as well as when it is disabled.
bool CUpdateInfoListItemUI::IsOptionEnabled() const {
  const QWidget* option = Control("check_name_select");
  return option && option->isEnabled();
}

namespace qv::ui {

namespace {

// How long the workers get to end when the window closes: the abort flag ends an exchange
// within tens of milliseconds, so this is only reached by a stuck system call.
constexpr auto kStopBound = std::chrono::milliseconds(500);
// Four frames at 120 ms each: the ring turns once every 480 ms.
constexpr int kRingPeriodMs = 120;
const char* const kRingFrames[] = {"◐", "◓", "◑", "◒"};

// An AARRGGBB value becomes CSS rgba() with the alpha as a fraction to two places: 0x80FF0000
// gives rgba(255, 0, 0, 0.50), since 128 / 255 is about 0.502.
QString ArgbCss(uint32_t argb) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg((argb >> 16) & 0xff)
      .arg((argb >> 8) & 0xff)
      .arg(argb & 0xff)
      .arg(((argb >> 24) & 0xff) / 255.0, 0, 'f', 2);
}

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// Only an offer signed by a trusted key for a newer version may be ticked and downloaded; an
// unsigned one is shown with the project's page, a refused one says why.
bool Downloadable(const CUpdateInfoListItemUI* entry) {
  return entry->Result().trust == OfferTrust::kSigned;
}

// The name and version columns keep their widths (at 96 dpi) whatever they hold, so that the
// entries line up, and scale with the window.
void SizeColumns(CUpdateInfoListItemUI* entry, int dpi) {
  static const std::pair<const char*, int> kColumns[] = {
      {"check_name_select", 172}, {"OldRev", 60}, {"updateRev", 60}};
  for (const auto& [name, width] : kColumns) {
    QWidget* column = entry->Control(name);
    // A column missing from an entry's layout is skipped.
    if (!column) continue;
    // Integer scaling from 100 percent: at 150 percent the name column is 172 * 150 / 100 = 258
    // pixels and each version column 90.
    column->setFixedWidth(width * dpi / 100);
    // What the window scales from when it is placed for another screen.
    column->setProperty("qv_base_min", QSize(width, column->minimumHeight()));
    column->setProperty("qv_base_max", QSize(width, column->maximumHeight()));
  }
}

}  // namespace

// The list may be missing from the window; list_ then stays null and the methods that walk it
// return early.
CUpdateFlow::CUpdateFlow(CSetWnd* window)
    : window_(window),
      rows_(UpdateRows()),
      runner_(RunProgram),
      gate_(std::make_shared<ReportGate>()) {
  list_ = FindControlAs<QListWidget>(window, QStringLiteral("device_update_list_info"));
  if (list_) {
    // Rows are not selectable: ticking goes through each entry's own checkbox.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
  }
  // The timer runs only while the current status shows the ring; SetUpdateStatus starts and stops
  // it.
  ring_.setInterval(kRingPeriodMs);
  connect(&ring_, &QTimer::timeout, this, &CUpdateFlow::Spin);
}

CUpdateFlow::~CUpdateFlow() {
  // Stops both workers, each within kStopBound, and closes the gate, so no report reaches this
  // object after it is gone.
  StopWorkers();
}

void CUpdateFlow::StopWorkers() {
  ring_.stop();
  if (checker_) checker_->Stop(kStopBound);
  if (packages_) packages_->Stop(kStopBound);
  // Whatever a late worker reports from now on goes nowhere.
  gate_->Close();
  // A fresh gate lets workers started afterwards report; the old workers keep the closed one.
  gate_ = std::make_shared<ReportGate>();
}

QWidget* CUpdateFlow::Find(const char* name) const {
  return window_ ? window_->FindControl(QString::fromLatin1(name)) : nullptr;
}

// Built again on each call in list order, so position i is row i as long as every item carries an
// entry; items without an entry widget are skipped.
std::vector<CUpdateInfoListItemUI*> CUpdateFlow::Entries() const {
  std::vector<CUpdateInfoListItemUI*> entries;
  if (!list_) return entries;
  for (int i = 0; i < list_->count(); ++i) {
    if (auto* e = qobject_cast<CUpdateInfoListItemUI*>(list_->itemWidget(list_->item(i)))) {
      entries.push_back(e);
    }
  }
  return entries;
}

CUpdateInfoListItemUI* CUpdateFlow::Entry(int index) const {
  const auto entries = Entries();
  // Null for a negative or too large index, e.g. index 5 with three entries.
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[index] : nullptr;
}

bool CUpdateFlow::Busy() const {
  return (checker_ && checker_->Running()) || (packages_ && packages_->Running());
}

// True while closing the window would cut work short.
bool CUpdateFlow::HoldsWindow() const {
  const bool checking = checker_ && checker_->Running();
  for (CUpdateInfoListItemUI* entry : Entries()) {
    switch (entry->State()) {
      case kEntryWaiting:
        // A waiting entry counts only while the check still runs; after the check no answer is
        // coming for it.
        if (checking) return true;
        break;
      case kEntryPending:
      case kEntryDownloading:
      case kEntryUpdating:
        return true;
      case kEntryDownloaded:
        // A package handed on rests in this state: only the one still being handed on counts.
        if (entry == current_) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

bool CUpdateFlow::UpdatesUnderWay() const {
  // current_ alone is enough, even when its entry has reached kEntryDownloaded and is being handed
  // on.
  if (current_) return true;
  const auto entries = Entries();
  return std::any_of(entries.begin(), entries.end(),
                     [](const CUpdateInfoListItemUI* e) { return e->State() == kEntryPending; });
}

CUpdateInfoListItemUI* CUpdateFlow::AddEntry(size_t row) {
  // Created without a parent; setItemWidget hands it to the list.
  auto* entry = new CUpdateInfoListItemUI;
  entry->setObjectName(QStringLiteral("update_item_%1").arg(row));
  entry->SetRow(row);
  auto* item = new QListWidgetItem(list_);
  // Enabled but not selectable, matching NoSelection on the list.
  item->setFlags(Qt::ItemIsEnabled);
  // Width 0 leaves the width to the list; the height scales with dpi_, e.g. a kHeight of 40 at 125
  // percent gives 50.
  item->setSizeHint(QSize(0, CUpdateInfoListItemUI::kHeight * dpi_ / 100));
  list_->setItemWidget(item, entry);
  if (window_) {
    // Attached so the window's notification handling and scaling also cover the new entry.
    window_->Notifications()->Attach(entry);
    window_->ScaleAdded(entry);
  }
  const ModelInfo& info = rows_[row];
  ShowEntryName(entry);
  ShowText(entry->Control("OldRev"), FromStd(ShownCurrentVersion(info)));
  ShowText(entry->Control("updateRev"), QString());
  if (QWidget* offered = entry->Control("updateRev")) {
    QSizePolicy policy = offered->sizePolicy();
    // Keeping its space while hidden stops the other columns from shifting when an offered version
    // appears.
    policy.setRetainSizeWhenHidden(true);
    offered->setSizePolicy(policy);
  }
  SetVisible(entry->Control("updateRev"), false);
  SizeColumns(entry, dpi_);
  SetRange(entry->Control("update_status_ing"), 0, 100);
  // Not "up to date" before the service has said so.
  SetEntryState(entry, kEntryWaiting);
  return entry;
}

void CUpdateFlow::StartUpdateCheck() {
  // A call while a check runs is ignored; one after a check has finished clears the list and
  // starts over.
  if (!list_ || (checker_ && checker_->Running())) return;
  const std::string lastCheckPath = LastCheckFilePath();
  std::string date = ReadLastCheckDate(lastCheckPath);
  // The first check ever records today's date; a failing write is only traced and the check goes
  // on.
  if (date.empty()) {
    date = TodayText();
    if (!WriteLastCheckDate(lastCheckPath, date)) {
      Trace("update: %s cannot be written\n", lastCheckPath.c_str());
    }
  }
  // Kept for statuses whose text ends with the last check date.
  lastCheck_ = FromStd(date);

  SetUpdateStatus(kStatusChecking);
  // Everything from an earlier check goes: entries, outcomes and the counters that qualify the
  // final status.
  list_->clear();
  outcomes_.clear();
  unanswered_ = 0;
  refused_ = 0;
  ShowOutcomes();
  for (size_t k = 0; k < rows_.size(); ++k) AddEntry(k);

  CheckReports reports;
  // Called on the worker's thread: they only queue the work for this one.
  QPointer<CUpdateFlow> self(this);
  reports.rowChecked = [self](size_t row, const UpdateCheckResult& result, bool failed) {
    // The QPointer is checked again when the queued call runs, as the flow may be destroyed
    // between queueing and running; the result is captured by value.
    QMetaObject::invokeMethod(
        self.data(),
        [self, row, result, failed] {
          if (self) self->OnRowChecked(row, result, failed);
        },
        Qt::QueuedConnection);
  };
  reports.finished = [self](int status) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, status] {
          if (self) self->OnCheckFinished(status);
        },
        Qt::QueuedConnection);
  };
  checker_ = std::make_unique<UpdateCheckWorker>();
  // The worker holds the current gate_; once StopWorkers replaces it, this worker's reports are
  // shut out.
  if (!checker_->Start(rows_, UpdateServiceUrl(), http_, lastCheckPath, gate_, reports)) {
    Trace("update: the check cannot be started\n");
    // The page settles as if the service could not be reached.
    OnCheckFinished(kStatusUnreachable);
  }
}

void CUpdateFlow::OnRowChecked(size_t row, const UpdateCheckResult& result, bool failed) {
  CUpdateInfoListItemUI* entry = Entry(static_cast<int>(row));
  // A report for a row that has no entry or no model row is dropped.
  if (!entry || row >= rows_.size()) return;
  UpdateCheckResult kept = result;
  // The local file is built from the temp folder, the row's SubType and the package path;
  // StartNextDownload treats an empty one as a failed download.
  kept.localFile = PackageFilePath(UpdateTempFolder(), rows_[row].SubType, result.packagePath);
  ShowEntryName(entry);
  ShowText(entry->Control("OldRev"), FromStd(ShownCurrentVersion(rows_[row])));
  // An up-to-date row shows no offered version, and its column stays hidden.
  const QString offered = result.status == kUpToDate
                              ? QString()
                              : FromStd(ShownOfferedVersion(rows_[row], result.offeredVersionText));
  ShowText(entry->Control("updateRev"), offered);
  SetVisible(entry->Control("updateRev"), !offered.isEmpty());
  // The service's status is taken as the entry's state.
  SetEntryState(entry, result.status);
  if (failed) {
    // Without an answer nothing is known: the entry must not claim to be up to date.
    SetTextId(entry->Control("update_status_text"), QStringLiteral("update_unknown_text"));
    ++unanswered_;
  }
  entry->SetUserData(FromStd(result.packagePath));
  // The option stays disabled until the whole check has finished: OnCheckFinished decides which
  // entries may be ticked.
  SetEnabled(entry->Control("check_name_select"), false);
  entry->SetResult(kept);
  // Only an unsigned, badly signed or older offer adds an outcome line here.
  switch (result.trust) {
    case OfferTrust::kUnsigned:
      AddOutcome(entry, QStringLiteral("update_unsigned_text"),
                 QString::fromLatin1(kProjectPageUrl));
      break;
    case OfferTrust::kBadSignature:
    case OfferTrust::kOlder: {
      SetTextId(entry->Control("update_status_text"), QStringLiteral("update_refused_text"));
      const bool older = result.trust == OfferTrust::kOlder;
      AddOutcome(
          entry,
          older ? QStringLiteral("update_refused_older_text")
                : QStringLiteral("update_refused_signature_text"),
          older ? FromStd(ShownOfferedVersion(rows_[row], "V" + result.offer.version)) : QString());
      ++refused_;
      break;
    }
    default:
      break;
  }
}

void CUpdateFlow::OnCheckFinished(int status) {
  bool any = false;
  for (CUpdateInfoListItemUI* entry : Entries()) {
    // Every entry that is not current and has a signed offer is ticked, so one click on
    // update_fw_and_ap takes all of them.
    if (entry->State() != kEntryCurrent && Downloadable(entry)) {
      SetEnabled(entry->Control("check_name_select"), true);
      entry->SetTicked(true);
      any = true;
    } else {
      SetEnabled(entry->Control("check_name_select"), false);
    }
  }
  SetEnabled(Find("update_fw_and_ap"), any);
  SetVisible(Find("update_fw_and_ap"), any);
  SetUpdateStatus(status);
  // The note is set after SetUpdateStatus, which clears statusNoteId_; refused offers take
  // precedence over unanswered rows.
  if (refused_ > 0 && status != kStatusUpdatesOffered) {
    // A refused offer is no update, but not "everything is up to date" either.
    statusNoteId_ = QStringLiteral("update_refused_short_text");
    ShowStatusText(statusNoteId_, statusNote_);
  } else if (status == kStatusCurrent && unanswered_ > 0) {
    // Not "everything is up to date" when some rows were never answered.
    statusNoteId_ = QStringLiteral("update_partial_text");
    ShowStatusText(statusNoteId_, statusNote_);
  }
}

QString CUpdateFlow::ProductName(size_t row) const {
  // An unknown row gives an empty name; an empty model adds nothing after the product text.
  if (row >= rows_.size()) return QString();
  QString name = CResourceManager::Text(QString::fromLatin1(ProductNameId(rows_[row])));
  const std::string model = ProductModel(rows_[row]);
  if (!model.empty()) name += QLatin1Char(' ') + FromStd(model);
  return name;
}

void CUpdateFlow::ShowEntryName(CUpdateInfoListItemUI* entry) {
  ShowText(entry->Control("check_name_select"), ProductName(entry->Row()));
}

void CUpdateFlow::AddOutcome(CUpdateInfoListItemUI* entry, const QString& textId,
                             const QString& detail) {
  if (!entry) return;
  // At most one outcome per row: a newer one replaces the older, e.g. a failed download after a
  // refused offer.
  std::erase_if(outcomes_, [entry](const Outcome& o) { return o.row == entry->Row(); });
  outcomes_.push_back({entry->Row(), textId, detail});
  // The entry's tooltip holds the same text and detail.
  entry->setToolTip(CResourceManager::Text(textId) + detail);
  ShowOutcomes();
}

void CUpdateFlow::ShowOutcomes() {
  QStringList lines;
  // Each line is product name, colon, text and detail, composed in the current language, which is
  // why OnLanguageChanged calls this again.
  for (const Outcome& o : outcomes_) {
    lines << ProductName(o.row) + QStringLiteral(": ") + CResourceManager::Text(o.textId) +
                 o.detail;
  }
  QWidget* label = Find("update_result_text");
  ShowText(label, lines.join(QLatin1Char('\n')));
  SetVisible(label, !lines.isEmpty());
  // Long outcomes (a path, what to do next) scroll in their own area: the window keeps its size.
  SetVisible(Find("update_result_area"), !lines.isEmpty());
}

void CUpdateFlow::ShowStatusText(const QString& textId, const QString& after) {
  QWidget* text = Find("Update_Status_text");
  if (!text) return;
  // With nothing to append, SetTextId sets the text; otherwise the id is stored in kTextIdProperty
  // beside the composed text.
  if (after.isEmpty()) {
    SetTextId(text, textId);
  } else {
    text->setProperty(kTextIdProperty, textId);
    ShowText(text, CResourceManager::Text(textId) + after);
  }
}

void CUpdateFlow::SetUpdateStatus(int status) {
  const WindowStatusInfo& info = WindowStatus(status);
  status_ = status;
  // Each status change drops the note of the previous one; callers that want a note set it
  // afterwards.
  statusNoteId_.clear();
  statusNote_.clear();
  SetVisible(Find("update_status_ring"), info.ring);
  SetVisible(Find("update_status_image"), info.image);
  if (info.ring) {
    ring_.start();
  } else {
    ring_.stop();
  }
  static const char* const kMarks[] = {"", "⬆", "!", "⟳", "✓"};
  static const char* const kColors[] = {"#e6e8ee", "#0099ff", "#ff4d5e", "#e8384f", "#3ccf7a"};
  // A status outside 0 to 4 takes the mark and colour of kStatusCurrent.
  const int row = status >= 0 && status <= 4 ? status : kStatusCurrent;
  if (QWidget* image = Find("update_status_image")) {
    ShowText(image, QString::fromUtf8(kMarks[row]));
    image->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(kColors[row])));
  }
  // The last check date follows the text only for statuses that ask for it.
  ShowStatusText(QString::fromLatin1(info.textId), info.withLastCheck ? lastCheck_ : QString());
}

void CUpdateFlow::Spin() {
  // Steps 0, 1, 2, 3, then back to 0.
  ringStep_ = (ringStep_ + 1) % 4;
  ShowText(Find("update_status_ring"), QString::fromUtf8(kRingFrames[ringStep_]));
}

void CUpdateFlow::SetEntryState(CUpdateInfoListItemUI* entry, int state) {
  // Setting the same state again does nothing, so a bar already under way is not reset to 0.
  if (!entry || entry->State() == state) return;
  const EntryStateInfo& info = EntryState(state);
  entry->SetState(state);
  SetTextId(entry->Control("update_status_text"), QString::fromLatin1(info.textId));
  SetVisible(entry->Control("update_status_ing"), info.progress);
  SetVisible(entry->Control("update_progress_value"), info.progress);
  // A state with a bar starts it at 0 and "0%".
  if (info.progress) {
    SetValue(entry->Control("update_status_ing"), 0);
    ShowText(entry->Control("update_progress_value"), QStringLiteral("0%"));
  }
  SetVisible(entry->Control("update_status_ok"), info.done);
  SetEnabled(entry->Control("check_name_select"), info.optionEnabled);
  if (QWidget* option = entry->Control("check_name_select")) {
    // Three name colours: normal, ticked and disabled checkbox.
    option->setStyleSheet(QStringLiteral("QCheckBox { color: %1; } QCheckBox:checked { color: %2; }"
                                         " QCheckBox:disabled { color: %3; }")
                              .arg(ArgbCss(info.nameColors[0]), ArgbCss(info.nameColors[1]),
                                   ArgbCss(info.nameColors[2])));
  }
}

void CUpdateFlow::SetDpi(int percent) {
  // Existing entries are scaled now; entries added later take dpi_ in AddEntry.
  dpi_ = percent;
  if (!list_) return;
  for (int i = 0; i < list_->count(); ++i) {
    list_->item(i)->setSizeHint(QSize(0, CUpdateInfoListItemUI::kHeight * dpi_ / 100));
    if (auto* entry = qobject_cast<CUpdateInfoListItemUI*>(list_->itemWidget(list_->item(i)))) {
      SizeColumns(entry, dpi_);
    }
  }
}

void CUpdateFlow::OnLanguageChanged() {
  // Texts built from a text id and a date, a path or a product name are built again.
  for (CUpdateInfoListItemUI* entry : Entries()) ShowEntryName(entry);
  ShowOutcomes();
  // A negative status_ leaves the status line as it is.
  if (status_ < 0) return;
  const WindowStatusInfo& info = WindowStatus(status_);
  // A note stands in for the status text and is composed again with its stored trailing text.
  if (!statusNoteId_.isEmpty()) {
    ShowStatusText(statusNoteId_, statusNote_);
  } else if (info.withLastCheck) {
    ShowStatusText(QString::fromLatin1(info.textId), lastCheck_);
  }
}

bool CUpdateFlow::Notify(const UiNotify& notify) {
  // True when the notification was handled here, false to leave it to the caller.
  if (!notify.sender) return false;
  const QString name = notify.sender->objectName();
  // Every entry's checkbox has this name, so one handler covers all of them.
  if (notify.type == QLatin1String("selectchanged") && name == QLatin1String("check_name_select")) {
    OnSelectChanged();
    return true;
  }
  if (notify.type != QLatin1String("click")) return false;
  if (name == QLatin1String("update_fw_and_ap")) {
    SelectItem(Find("get_update_tab_layout"), 1);
    SetVisible(notify.sender, false);  // the confirmation page has its own buttons
  } else if (name == QLatin1String("update_OK_btn")) {
    OnConfirm();
  } else if (name == QLatin1String("update_back_btn")) {
    SelectItem(Find("get_update_tab_layout"), 0);
    OnSelectChanged();
  } else if (name == QLatin1String("update_cancel_btn")) {
    CancelDownloads();
  } else {
    return false;
  }
  return true;
}

void CUpdateFlow::OnSelectChanged() {
  bool any = false;
  for (CUpdateInfoListItemUI* entry : Entries()) any = any || entry->IsTicked();
  // Nothing more to start while downloads run: the button comes back when they end.
  any = any && !current_;
  SetEnabled(Find("update_fw_and_ap"), any);
  SetVisible(Find("update_fw_and_ap"), any);
}

void CUpdateFlow::OnConfirm() {
  for (CUpdateInfoListItemUI* entry : Entries()) {
    const int state = entry->State();
    // Only entries in the listed states take part; a ticked one becomes pending, an unticked one
    // is locked until the downloads are through.
    if (state != kEntryOffered && state != 2 && state != kEntryFailed) continue;
    if (entry->IsTicked()) {
      SetEntryState(entry, kEntryPending);
    } else {
      SetEnabled(entry->Control("check_name_select"), false);
    }
  }
  SetEnabled(Find("update_fw_and_ap"), false);
  SelectItem(Find("get_update_tab_layout"), 0);
  // Downloads run one at a time, starting from the first pending entry.
  StartNextDownload();
}

void CUpdateFlow::ShowDownloading(bool downloading) {
  SetVisible(Find("update_cancel_btn"), downloading);
  if (downloading) SetVisible(Find("update_fw_and_ap"), false);
}

void CUpdateFlow::StartNextDownload() {
  // current_ is chosen afresh: the first pending entry in list order.
  current_ = nullptr;
  for (CUpdateInfoListItemUI* entry : Entries()) {
    if (entry->State() == kEntryPending) {
      current_ = entry;
      break;
    }
  }
  if (!current_) {
    ShowDownloading(false);
    return;
  }
  const UpdateCheckResult& result = current_->Result();
  const ModelInfo& row = rows_[current_->Row()];
  SetUpdateStatus(kStatusUpdating);
  SetEntryState(current_, kEntryDownloading);
  ShowDownloading(true);
  // Without a local file the entry fails at once through the same path as a worker's failure;
  // EntryDone then moves on, so several such entries fail one after another.
  if (result.localFile.empty()) {
    OnUpdateNotice(kNoticeDownloadFailed, static_cast<qintptr>(DownloadOutcome::kBadRequest));
    return;
  }
  PackageJob job;
  job.url = result.packagePath;
  job.localPath = result.localFile;
  job.offer = result.offer;
  job.keys = TrustedUpdateKeys();
  job.currentVersion = row.CurrentVersion;
  job.isHex = IsHexItem(row);
  // The same ItemType 0 test that ExplainFailure uses.
  job.program = row.ItemType == 0;

  // The notice goes to the window through its QPointer; the other reports are queued to this flow.
  QPointer<CSetWnd> window = window_;
  QPointer<CUpdateFlow> self(this);
  PackageReports reports;
  // Called on the worker's thread under the gate: they only queue.
  reports.notice = [window](uintptr_t wParam, intptr_t lParam) {
    if (window) window->PostUpdateNotice(wParam, lParam);
  };
  reports.downloaded = [self] {
    QMetaObject::invokeMethod(
        self.data(),
        [self] {
          if (self) self->OnDownloaded();
        },
        Qt::QueuedConnection);
  };
  reports.handled = [self](PackageHandling handling) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, handling] {
          if (self) self->OnHandled(handling);
        },
        Qt::QueuedConnection);
  };
  // One package worker at a time: the previous one is stopped before it is replaced.
  if (packages_) packages_->Stop(kStopBound);
  packages_ = std::make_unique<PackageWorker>(runner_);
  if (!packages_->Start(job, http_, gate_, reports)) {
    OnUpdateNotice(kNoticeDownloadFailed, static_cast<qintptr>(DownloadOutcome::kBadRequest));
  }
}

void CUpdateFlow::OnDownloaded() {
  // The entry stays current_ while its package is handed on, so HoldsWindow still counts it.
  if (current_) SetEntryState(current_, kEntryDownloaded);
}

void CUpdateFlow::OnHandled(PackageHandling handling) {
  if (!current_) return;
  if (handling == PackageHandling::kUpdaterRunning) {
    SetEntryState(current_, kEntryUpdating);
    // No percentage comes from an updater: the bar only says that it runs.
    SetRange(current_->Control("update_status_ing"), 0, 0);
    SetVisible(current_->Control("update_progress_value"), false);
    return;
  }
  // Handed to the package installer, or kept for the user: done as far as this page goes.
  SetEntryState(current_, kEntryDownloaded);
  current_->SetTicked(false);
  // The whole story (where the file is, what to do) under the list; a short line at the top.
  const bool kept = handling == PackageHandling::kKept;
  AddOutcome(
      current_,
      kept ? QStringLiteral("update_kept_text") : QStringLiteral("update_installer_next_text"),
      kept ? FromStd(current_->Result().localFile) : QString());
  EntryDone();
  // current_ is null here only when nothing else was pending; the short note follows EntryDone
  // because the SetUpdateStatus inside it clears any note.
  if (!current_) {
    statusNoteId_ =
        kept ? QStringLiteral("update_kept_short_text") : QStringLiteral("update_installer_text");
    statusNote_.clear();
    ShowStatusText(statusNoteId_, statusNote_);
  }
}

void CUpdateFlow::OnUpdateNotice(quintptr wParam, qintptr lParam) {
  if (!current_) return;  // nothing is being downloaded or updated: not ours
  switch (wParam) {
    case kNoticeProgress: {
      // Clamped: 150 shows 100% and -5 shows 0%.
      const int percent = static_cast<int>(std::clamp<qintptr>(lParam, 0, 100));
      SetValue(current_->Control("update_status_ing"), percent);
      ShowText(current_->Control("update_progress_value"),
               QStringLiteral("%1%2").arg(percent).arg(QLatin1Char('%')));
      return;
    }
    case kNoticeFinished: {
      CUpdateInfoListItemUI* entry = current_;
      // The offered version becomes the one shown as installed.
      ShowText(entry->Control("OldRev"), Text(entry->Control("updateRev")));
      ShowText(entry->Control("updateRev"), QString());
      SetVisible(entry->Control("updateRev"), false);
      SetRange(entry->Control("update_status_ing"), 0, 100);
      SetEntryState(entry, kEntryCurrent);
      entry->SetTicked(false);
      EntryDone();
      return;
    }
    case kNoticeDownloadFailed:
    case kNoticeUpdateFailed:
      // Explained first, while current_ still holds its result; the failed state then keeps
      // EntryDone from picking this entry again.
      ExplainFailure(wParam, lParam);
      SetRange(current_->Control("update_status_ing"), 0, 100);
      SetEntryState(current_, kEntryFailed);
      current_->SetTicked(false);
      EntryDone();
      return;
    default:
      return;
  }
}

// Says why the current entry failed and what the user can do.
void CUpdateFlow::ExplainFailure(quintptr wParam, qintptr lParam) {
  // Only reached from OnUpdateNotice with current_ set.
  const UpdateCheckResult& result = current_->Result();
  const QString localFile = FromStd(result.localFile);
  if (wParam == kNoticeUpdateFailed) {
    // For ItemType 0 rows the local package path goes with the text as its detail.
    if (current_->Row() < rows_.size() && rows_[current_->Row()].ItemType == 0) {
      // The package is in place; only handing it on failed.
      AddOutcome(current_,
                 lParam == -1 ? QStringLiteral("update_fail_noinstaller_text")
                              : QStringLiteral("update_fail_installer_text"),
                 localFile);
    } else {
      AddOutcome(current_, QStringLiteral("update_fail_updater_text"), QString());
    }
    return;
  }
  QString id = QStringLiteral("update_fail_bad_text");
  QString detail;
  // Outcomes not listed keep the generic bad-download text.
  switch (static_cast<DownloadOutcome>(lParam)) {
    case DownloadOutcome::kNotSent:
      id = QStringLiteral("update_fail_notsent_text");
      break;
    case DownloadOutcome::kHttpError:
      id = QStringLiteral("update_fail_http_text");
      break;
    case DownloadOutcome::kCutShort:
      id = QStringLiteral("update_fail_cut_text");
      break;
    case DownloadOutcome::kSizeMismatch:
    case DownloadOutcome::kHashMismatch:
      id = QStringLiteral("update_fail_damaged_text");
      break;
    case DownloadOutcome::kWriteFailed:
      id = QStringLiteral("update_fail_write_text");
      // Write and folder failures name the temp folder as their detail.
      detail = FromStd(UpdateTempFolder());
      break;
    case DownloadOutcome::kUnsafeFolder:
      id = QStringLiteral("update_fail_folder_text");
      detail = FromStd(UpdateTempFolder());
      break;
    case DownloadOutcome::kNotSigned:
      id = QStringLiteral("update_refused_signature_text");
      break;
    case DownloadOutcome::kOlderVersion:
      id = QStringLiteral("update_fail_older_text");
      break;
    default:
      break;
  }
  AddOutcome(current_, id, detail);
}

// The current entry is through: the next pending one starts, or, when none is left, the page
// shows what remains to update.
void CUpdateFlow::EntryDone() {
  // The finished worker is stopped before the next one starts or the page settles.
  if (packages_) packages_->Stop(kStopBound);
  for (CUpdateInfoListItemUI* entry : Entries()) {
    if (entry->State() == kEntryPending) {
      StartNextDownload();
      return;
    }
  }
  current_ = nullptr;
  ShowDownloading(false);
  // Entries neither current nor downloaded may be ticked again when their offer is signed; any of
  // them makes the status say updates are offered.
  bool remaining = false;
  for (CUpdateInfoListItemUI* entry : Entries()) {
    if (entry->State() == kEntryCurrent) continue;
    if (entry->State() != kEntryDownloaded) {
      SetEnabled(entry->Control("check_name_select"), Downloadable(entry));
      remaining = true;
    }
  }
  SetUpdateStatus(remaining ? kStatusUpdatesOffered : kStatusCurrent);
  OnSelectChanged();
}

void CUpdateFlow::CancelDownloads() {
  // current_ is cleared with the worker stopped, so later notices for it are ignored by
  // OnUpdateNotice.
  if (packages_) packages_->Stop(kStopBound);
  current_ = nullptr;
  bool any = false;
  for (CUpdateInfoListItemUI* entry : Entries()) {
    const int state = entry->State();
    if (state == kEntryPending || state == kEntryDownloading || state == kEntryDownloaded ||
        state == kEntryUpdating) {
      SetRange(entry->Control("update_status_ing"), 0, 100);
      // A package already handed on stays as it is; the others can be ticked again (an updater
      // that runs is left to finish, but no longer followed).
      if (state != kEntryDownloaded) SetEntryState(entry, kEntryOffered);
    }
    // Offered or failed entries, including the ones just reset, can be ticked again when signed.
    if (entry->State() == kEntryOffered || entry->State() == kEntryFailed) {
      SetEnabled(entry->Control("check_name_select"), Downloadable(entry));
      any = true;
    }
  }
  ShowDownloading(false);
  SetUpdateStatus(any ? kStatusUpdatesOffered : kStatusCurrent);
  OnSelectChanged();
}

void CUpdateFlow::StopUpdateWorkers() {
  // Closes the gate first, so no report of the stopped workers arrives while the entries are
  // reset.
  StopWorkers();
  // Downloads still waiting are not left claiming to wait for a window that is gone.
  if (current_) CancelDownloads();
  current_ = nullptr;
}

}  // namespace qv::ui
