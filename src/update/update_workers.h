// The update page's two workers: the check worker, which asks the update service about every
// row of the model table, and the package worker, which downloads one ticked entry's package
// and hands it on (to the desktop's package installer, to a firmware updater that this system
// can run, or to the user). The package worker downloads nothing whose offer is not signed by a
// trusted key for a newer version, and runs or hands on only a file of the signed size and
// SHA-256.
//
// Neither touches the interface. Each reports through a ReportGate: the owner gives the gate a
// function that forwards a report to the interface thread (a queued call), and closes the gate
// before it goes, so that a worker which outlives its stop bound reports nothing to a window
// that is gone. Reports are made in order, from the worker's thread, under the gate's lock.
//
// Threading: Start, Stop and Running belong to the owner's thread. Each worker is a
// WorkerThread with its stop event; Stop also sets the abort flag that ends an HTTP exchange
// in progress, so that it returns within the bound.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_thread.h"
#include "transport/catalogue.h"
#include "update/package_download.h"
#include "update/update_client.h"
#include "update/update_model.h"

namespace qv {

class ReportGate {
 public:
  ReportGate() = default;
  // Runs `report` unless the gate is closed; false when it was.
  bool Report(const std::function<void()>& report);
  // After Close returns no report runs, and none is running.
  void Close();

 private:
  std::mutex lock_;
  bool closed_ = false;  // guarded by lock_
};

// The check worker's reports, made through the gate.
struct CheckReports {
  // Row `row` was checked: the result as the page shows it (name = the row's SubType, status 7
  // without a usable answer) and whether the service failed to answer usably.
  std::function<void(size_t row, const UpdateCheckResult& result, bool failed)> rowChecked;
  // Every row was checked; the window status that follows.
  std::function<void(int status)> finished;
};

class UpdateCheckWorker {
 public:
  UpdateCheckWorker() = default;
  ~UpdateCheckWorker();  // stops (bounded) and then waits for the thread

  // Checks `rows` in order against `baseUrl`, rewriting the last-check file at `lastCheckPath`
  // with today's date after each row. False when a check is still running.
  bool Start(std::vector<ModelInfo> rows, std::string baseUrl, HttpOptions options,
             std::string lastCheckPath, std::shared_ptr<ReportGate> gate, CheckReports reports);
  StopOutcome Stop(std::chrono::milliseconds bound);
  bool Running() const { return thread_.Running(); }

 private:
  std::shared_ptr<std::atomic<bool>> abort_;
  WorkerThread thread_;
};

// Progress notices of the package worker, as the settings window takes them.
inline constexpr uintptr_t kNoticeFinished = 1;        // the update of the entry is done
inline constexpr uintptr_t kNoticeDownloadFailed = 2;  // lParam: the DownloadOutcome
inline constexpr uintptr_t kNoticeUpdateFailed = 3;    // lParam: the program's exit status
inline constexpr uintptr_t kNoticeProgress = 4;        // lParam: the percentage

// What became of a downloaded package.
enum class PackageHandling {
  kInstallerStarted,  // the program's package went to the desktop's package installer
  kUpdaterRunning,    // a firmware updater this system can run was started (a notice follows)
  kKept,              // kept in the update folder for the user: this system cannot run it
};

struct PackageJob {
  std::string url;
  std::string localPath;        // inside the private update folder (PackageFilePath)
  SignedOffer offer;            // what the service offered, with its signature
  std::vector<UpdateKey> keys;  // the keys trusted to sign it (TrustedUpdateKeys)
  uint32_t currentVersion = 0;  // the installed version: the offer must be newer
  bool isHex = false;           // the versions are hexadecimal (device firmware)
  bool program = false;         // the program's own row: the package goes to the package installer
};

struct PackageReports {
  std::function<void(uintptr_t wParam, intptr_t lParam)> notice;
  // The package is in place and checked (before it is handed on).
  std::function<void()> downloaded;
  std::function<void(PackageHandling handling)> handled;
};

class PackageWorker {
 public:
  // `runner` starts the desktop's package installer ("xdg-open <file>") and firmware updaters.
  explicit PackageWorker(ProgramRunner runner = RunProgram) : runner_(std::move(runner)) {}
  ~PackageWorker();

  // Downloads `job` and hands it on; the last report is a notice (finished or failed) or
  // `handled`. False when a job is still running.
  bool Start(PackageJob job, HttpOptions options, std::shared_ptr<ReportGate> gate,
             PackageReports reports);
  StopOutcome Stop(std::chrono::milliseconds bound);
  bool Running() const { return thread_.Running(); }

 private:
  ProgramRunner runner_;
  std::shared_ptr<std::atomic<bool>> abort_;
  WorkerThread thread_;
};

}  // namespace qv
