#include "update/update_workers.h"

#include <sys/stat.h>

#include "platform/trace.h"

namespace qv {

bool ReportGate::Report(const std::function<void()>& report) {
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
  abort_ = std::make_shared<std::atomic<bool>>(false);
  auto abort = abort_;
  return thread_.Start(
      [rows = std::move(rows), baseUrl = std::move(baseUrl), options, abort,
       lastCheckPath = std::move(lastCheckPath), gate = std::move(gate),
       reports = std::move(reports)](const StopEvent& stop) mutable {
        options.abort = abort.get();
        std::vector<RowCheck> checks;
        for (size_t k = 0; k < rows.size(); ++k) {
          if (stop.IsSet()) return;
          const ModelInfo& row = rows[k];
          UpdateCheckResult result = CheckForUpdate(baseUrl, ApplicationKey(row),
                                                    row.CurrentVersion, IsHexItem(row), options);
          if (result.outcome == UpdateCheckOutcome::kAborted || stop.IsSet()) return;
          // A reply that cannot be read tells as little as no reply: both are failures.
          const bool failed = result.outcome == UpdateCheckOutcome::kNoLink ||
                              result.outcome == UpdateCheckOutcome::kBadReply;
          if (result.name == kNoLinkServer) result.name.clear();
          if (result.name.empty()) {
            result.name = EntryName(row);
            result.currentVersionText = CurrentVersionText(row);
            result.status = kUpToDate;
          }
          result.name = row.SubType;
          if (result.status == kUpToDate) result.offeredVersionText.clear();
          checks.push_back({result.status == kUpdateOffered, failed});
          if (!WriteLastCheckDate(lastCheckPath, TodayText())) {
            Trace("update: %s cannot be written\n", lastCheckPath.c_str());
          }
          gate->Report([&] {
            if (reports.rowChecked) reports.rowChecked(k, result, failed);
          });
        }
        const int status = StatusAfterCheck(checks);
        gate->Report([&] {
          if (reports.finished) reports.finished(status);
        });
      },
      "update check");
}

StopOutcome UpdateCheckWorker::Stop(std::chrono::milliseconds bound) {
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
        const DownloadOutcome outcome =
            DownloadPackage(job.url, job.localPath, job.check, options,
                            [&](int percent) { notice(kNoticeProgress, percent); });
        if (outcome == DownloadOutcome::kAborted || stop.IsSet()) return;
        if (outcome != DownloadOutcome::kComplete) {
          Trace("update: %s: %s\n", job.url.c_str(), DownloadOutcomeName(outcome));
          notice(kNoticeDownloadFailed, static_cast<intptr_t>(outcome));
          return;
        }
        gate->Report([&] {
          if (reports.downloaded) reports.downloaded();
        });
        auto handled = [&](PackageHandling handling) {
          gate->Report([&] {
            if (reports.handled) reports.handled(handling);
          });
        };
        if (job.program) {
          const int status = runner({"xdg-open", job.localPath}, *abort);
          if (status == -2 || stop.IsSet()) return;
          if (status != 0) {
            notice(kNoticeUpdateFailed, status);
          } else {
            handled(PackageHandling::kInstallerStarted);
          }
          return;
        }
        // A firmware updater is run only when it is a program for this system and the service
        // vouched for its content; anything else stays with the user.
        if (job.check.sha256.empty() || !LooksLikeProgram(job.localPath) ||
            ::chmod(job.localPath.c_str(), 0700) != 0 || !IsRunnableProgram(job.localPath)) {
          handled(PackageHandling::kKept);
          return;
        }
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
