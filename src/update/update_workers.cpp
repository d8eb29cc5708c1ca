/*
 * Runs the update check and one package job, each on its own WorkerThread, and passes every result
 * back through a shared ReportGate whose lock orders reports against Close. Each Start makes a
 * fresh abort flag, gives the thread its own copy and points the HTTP options at it. Stop sets
 * that flag along with the stop event, and the destructors stop with a 500 ms bound. A stopped or
 * aborted run returns without a final report.
 */
#include "update/update_workers.h"

#include "platform/trace.h"

namespace qv {

bool ReportGate::Report(const std::function<void()>& report) {
  // The report runs under the lock, so Close waits for a running report to end, and none starts
  // after Close.
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return false;
  if (report) report();
  return true;
}

void ReportGate::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
}

// ---- check ----------------------------------------------------------------------------------

UpdateCheckWorker::~UpdateCheckWorker() {
  Stop(std::chrono::milliseconds(500));
}

bool UpdateCheckWorker::Start(std::vector<ModelInfo> rows, std::string baseUrl, HttpOptions options,
                              std::string lastCheckPath, std::shared_ptr<ReportGate> gate,
                              CheckReports reports) {
  if (thread_.Running()) return false;
  // The thread keeps its own shared copy of the flag, so options.abort stays valid even if the
  // thread outlives this worker.
  abort_ = std::make_shared<std::atomic<bool>>(false);
  auto abort = abort_;
  return thread_.Start(
      [rows = std::move(rows), baseUrl = std::move(baseUrl), options, abort,
       lastCheckPath = std::move(lastCheckPath), gate = std::move(gate),
       reports = std::move(reports)](const StopEvent& stop) mutable {
        options.abort = abort.get();
        std::vector<RowCheck> checks;
        for (size_t k = 0; k < rows.size(); ++k) {
          // A stop is seen before each row, so after Stop at most the row in progress is still
          // checked.
          if (stop.IsSet()) return;
          const ModelInfo& row = rows[k];
          UpdateCheckResult result = CheckForUpdate(baseUrl, ApplicationKey(row),
                                                    row.CurrentVersion, IsHexItem(row), options);
          // An aborted or stopped run reports neither this row nor finished.
          if (result.outcome == UpdateCheckOutcome::kAborted || stop.IsSet()) return;
          // A reply that cannot be read tells as little as no reply: both are failures.
          const bool failed = result.outcome == UpdateCheckOutcome::kNoLink ||
                              result.outcome == UpdateCheckOutcome::kBadReply;
          // A result named kNoLinkServer is treated as one with no name and falls to the defaults
          // below.
          if (result.name == kNoLinkServer) result.name.clear();
          // A refused offer offers nothing: the row is not updatable (the page says why).
          if (result.trust == OfferTrust::kBadSignature) result.status = kUpToDate;
          // Without a name, the result takes the row's own name and version text and shows as up
          // to date.
          if (result.name.empty()) {
            result.name = EntryName(row);
            result.currentVersionText = CurrentVersionText(row);
            result.status = kUpToDate;
          }
          // Whatever name the service or the fallback gave, the page always shows the row's
          // SubType.
          result.name = row.SubType;
          if (result.status == kUpToDate) result.offeredVersionText.clear();
          checks.push_back({result.status == kUpdateOffered, failed});
          // The date is rewritten after every row, so a check stopped midway still records the
          // day; a failed write is only traced.
          if (!WriteLastCheckDate(lastCheckPath, TodayText())) {
            Trace("update: %s cannot be written\n", lastCheckPath.c_str());
          }
          // The lambda runs before Report returns, so the references to k and result still hold
          // this row.
          gate->Report([&] {
            if (reports.rowChecked) reports.rowChecked(k, result, failed);
          });
        }
        // With one row offered, one failed and one current, the status is kStatusUpdatesOffered.
        const int status = StatusAfterCheck(checks);
        gate->Report([&] {
          if (reports.finished) reports.finished(status);
        });
      },
      "update check");
}

StopOutcome UpdateCheckWorker::Stop(std::chrono::milliseconds bound) {
  // abort_ stays null until the first Start, hence the check.
  return thread_.Stop(bound, [this] {
    if (abort_) abort_->store(true);
  });
}

// ---- packages -------------------------------------------------------------------------------

PackageWorker::~PackageWorker() {
  Stop(std::chrono::milliseconds(500));
}

bool PackageWorker::Start(PackageJob job, HttpOptions options, std::shared_ptr<ReportGate> gate,
                          PackageReports reports) {
  if (thread_.Running()) return false;
  abort_ = std::make_shared<std::atomic<bool>>(false);
  auto abort = abort_;
  return thread_.Start(
      [job = std::move(job), options, abort, gate = std::move(gate), reports = std::move(reports),
       runner = runner_](const StopEvent& stop) mutable {
        options.abort = abort.get();
        auto notice = [&](uintptr_t wParam, intptr_t lParam) {
          gate->Report([&] {
            if (reports.notice) reports.notice(wParam, lParam);
          });
        };
        // Checked before a byte is fetched: only a signed offer of a newer version is downloaded,
        // and then no more than the signed size.
        if (!VerifyOffer(job.offer, job.keys)) {
          Trace("update: %s: the offer is not signed by a trusted key\n", job.url.c_str());
          notice(kNoticeDownloadFailed, static_cast<intptr_t>(DownloadOutcome::kNotSigned));
          return;
        }
        // An offer equal to the installed version is refused just like an older one.
        if (OfferedVersionNumber(job.offer.version, job.isHex) <= job.currentVersion) {
          notice(kNoticeDownloadFailed, static_cast<intptr_t>(DownloadOutcome::kOlderVersion));
          return;
        }
        // The download is measured against the signed size and hash, the same values the signature
        // covered.
        const PackageCheck check{job.offer.size, job.offer.sha256};
        const DownloadOutcome outcome =
            DownloadPackage(job.url, job.localPath, check, options,
                            [&](int percent) { notice(kNoticeProgress, percent); });
        // An abort or a stop ends the job with no further report.
        if (outcome == DownloadOutcome::kAborted || stop.IsSet()) return;
        if (outcome != DownloadOutcome::kComplete) {
          Trace("update: %s: %s\n", job.url.c_str(), DownloadOutcomeName(outcome));
          notice(kNoticeDownloadFailed, static_cast<intptr_t>(outcome));
          return;
        }
        // downloaded is reported only after a complete download that matched the signed size and
        // SHA-256.
        gate->Report([&] {
          if (reports.downloaded) reports.downloaded();
        });
        auto handled = [&](PackageHandling handling) {
          gate->Report([&] {
            if (reports.handled) reports.handled(handling);
          });
        };
        if (job.program) {
          // The program's package is sealed without being made executable, since it goes to
          // xdg-open rather than being run.
          if (!SealDownloadedPackage(job.localPath, check.sha256, false)) {
            notice(kNoticeDownloadFailed, static_cast<intptr_t>(DownloadOutcome::kUnsafeFolder));
            return;
          }
          const int status = runner({"xdg-open", job.localPath}, *abort);
          // A runner status of -2 or a stop ends the job with no report; any other nonzero status
          // is an update failure.
          if (status == -2 || stop.IsSet()) return;
          if (status != 0) {
            notice(kNoticeUpdateFailed, status);
          } else {
            handled(PackageHandling::kInstallerStarted);
          }
          return;
        }
        // A firmware updater is run only when it is a program for this system; anything else
        // stays with the user. Sealed (checked again and made executable) from the private folder.
        if (!LooksLikeProgram(job.localPath)) {
          handled(PackageHandling::kKept);
          return;
        }
        if (!SealDownloadedPackage(job.localPath, check.sha256, true) ||
            !IsRunnableProgram(job.localPath)) {
          notice(kNoticeDownloadFailed, static_cast<intptr_t>(DownloadOutcome::kUnsafeFolder));
          return;
        }
        // kUpdaterRunning is reported before the runner starts, so the page shows it while the
        // runner blocks; the exit status follows as a notice.
        handled(PackageHandling::kUpdaterRunning);
        const int status = runner({job.localPath}, *abort);
        if (status == -2 || stop.IsSet()) return;
        notice(status == 0 ? kNoticeFinished : kNoticeUpdateFailed, status);
      },
      "update package");
}

StopOutcome PackageWorker::Stop(std::chrono::milliseconds bound) {
  return thread_.Stop(bound, [this] {
    if (abort_) abort_->store(true);
  });
}

}  // namespace qv
