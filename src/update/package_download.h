// Fetching an update package into the update folder, and what may be done with it afterwards.
//
// DownloadPackage fetches a package with libcurl into "<local file>.part" and gives it its final
// name only once it is whole and, when the service gave them, of the announced size and
// SHA-256: a file under the final name is always a checked, complete package. The folder must be
// private (platform/private_folder.h): every file in it is reached through the folder's
// descriptor, created anew with O_EXCL | O_NOFOLLOW, written, fsynced and then checked, so that
// another local user can neither plant a link to be written through nor swap the file. A download
// cut short or cancelled keeps its part file, and the next attempt asks for the rest with a Range
// request; a server that answers with the whole file instead restarts it. A package that fails
// its size or hash check is deleted, so that it is neither resumed nor run.
//
// The local file's name never comes from the service: PackageFilePath builds it from the row's
// SubType and the package's extension, both reduced to [A-Za-z0-9._-].
//
// Every function blocks and may be called from any thread; HttpOptions::abort ends a download
// from another thread within a few tens of milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/update_client.h"

namespace qv {

struct PackageCheck {
  int64_t size = -1;   // -1: not checked
  std::string sha256;  // lower-case hexadecimal; empty: not checked
};

enum class DownloadOutcome {
  kComplete,      // the file is in place under its final name
  kNotSent,       // no connection
  kHttpError,     // the server answered with an error status
  kCutShort,      // the transfer ended early or stalled; the part file is kept
  kSizeMismatch,  // whole, but not of the announced size; deleted
  kHashMismatch,  // whole, but not of the announced SHA-256; deleted
  kWriteFailed,   // the local file cannot be written
  kAborted,       // HttpOptions::abort was set; the part file is kept
  kBadRequest,    // an unusable URL or local path
  kUnsafeFolder,  // the update folder is not private: another user's, or a link; nothing written
  kNotSigned,     // the offer's signature does not verify: nothing downloaded (package worker)
  kOlderVersion,  // the offer is not newer than the installed version (package worker)
};
const char* DownloadOutcomeName(DownloadOutcome outcome);

// Called with the percentage (0..100) each time it changes; from the downloading thread.
using DownloadProgress = std::function<void(int percent)>;

// Fetches `url` (http or https) into `localPath`. A file already under `localPath` is removed
// first, so that a failed attempt leaves none behind. The percentage counts against the
// announced size, else against the length the server gives; without either none is reported.
DownloadOutcome DownloadPackage(const std::string& url, const std::string& localPath,
                                const PackageCheck& check, const HttpOptions& options,
                                const DownloadProgress& progress = {});

// "<SubType>[.<extension>]": both parts keep only [A-Za-z0-9._-] ("package" for a SubType that
// keeps nothing), with no leading dot; the extension is the package URL's last one (without
// query or fragment), letters and digits only, at most 16 of them.
std::string PackageFileName(const std::string& subType, const std::string& packageUrl);
// `folder` + PackageFileName; empty when the result would not be a file directly inside `folder`.
std::string PackageFilePath(const std::string& folder, const std::string& subType,
                            const std::string& packageUrl);

// The SHA-256 of a file in lower-case hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// The downloaded package at `localPath`, checked once more just before it is run or handed on: a
// plain file of ours (not a link) in a private folder, whose SHA-256 is `sha256`; made executable
// by its owner alone when `executable`. False when any of that fails.
bool SealDownloadedPackage(const std::string& localPath, const std::string& sha256,
                           bool executable);

// An ELF executable or a "#!" script that the user may execute. A Windows program is not one.
bool IsRunnableProgram(const std::string& path);
// An ELF executable or a "#!" script, whatever its permissions.
bool LooksLikeProgram(const std::string& path);

// Runs argv[0] (looked up in PATH when it has no "/") with its arguments and waits for it to
// end. Returns its exit status, -1 when it cannot be started or ended abnormally, -2 when
// `abort` was set before it ended (the program is left running: an updater stopped half way
// could leave a device without firmware).
using ProgramRunner =
    std::function<int(const std::vector<std::string>& argv, const std::atomic<bool>& abort)>;
int RunProgram(const std::vector<std::string>& argv, const std::atomic<bool>& abort);

}  // namespace qv
