/*
 * Finds out which program the user works in and what the user could pick. It reads the focused X11
 * window's WM_CLASS and program over xcb, lists this user's running programs from /proc, and lists
 * the programs that desktop menu entries start. OrderApplicationChoices then merges the two lists.
 * Focused returns values only after OpenX11 has succeeded. The xcb connection lives in the X11
 * struct and is closed when the object goes away. The free functions read the file system afresh
 * on every call.
 */
#include "platform/linux/focused_app.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

namespace qv {

namespace {

// Strips only trailing newlines and spaces; leading blanks stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // only_if_exists is 1, so no atom is created. A name the server does not know yields
  // XCB_ATOM_NONE, which Property treats as no property.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The property's bytes; empty when the window has none.
std::string Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                     uint32_t maxWords) {
  if (property == XCB_ATOM_NONE) return {};
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, type, 0, maxWords), nullptr);
  if (!reply) return {};
  const int length = xcb_get_property_value_length(reply);
  std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<size_t>(length > 0 ? length : 0));
  std::free(reply);
  return value;
}

}  // namespace

// Owns the connection plus the root window and atoms looked up once in OpenX11.
struct FocusedAppSource::X11 {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t activeWindow = XCB_ATOM_NONE;
  xcb_atom_t pid = XCB_ATOM_NONE;

  ~X11() {
    if (connection) xcb_disconnect(connection);
  }
};

FocusedAppSource::FocusedAppSource() = default;
FocusedAppSource::~FocusedAppSource() = default;

bool FocusedAppSource::OpenX11() {
  // Idempotent: a second call keeps the existing connection.
  if (x11_) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  auto x = std::make_unique<X11>();
  int screenNumber = 0;
  // xcb_connect reads DISPLAY itself and sets screenNumber to that display's default screen.
  x->connection = xcb_connect(nullptr, &screenNumber);
  // On failure `x` is destroyed here, and its destructor disconnects the failed connection.
  if (!x->connection || xcb_connection_has_error(x->connection)) return false;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(x->connection));
  // Walks the screen list to the display's screen; a number past the end fails.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return false;
  x->root = it.data->root;
  x->activeWindow = Atom(x->connection, "_NET_ACTIVE_WINDOW");
  x->pid = Atom(x->connection, "_NET_WM_PID");
  x11_ = std::move(x);
  return true;
}

bool FocusedAppSource::HasX11() const {
  return x11_ != nullptr;
}

FocusedWindow FocusedAppSource::Focused() {
  FocusedWindow app;
  if (!x11_) return app;
  xcb_connection_t* c = x11_->connection;
  if (xcb_connection_has_error(c)) return app;
  const std::string active = Property(c, x11_->root, x11_->activeWindow, XCB_ATOM_WINDOW, 1);
  // Less than one window id means the window manager does not publish the active window.
  if (active.size() < sizeof(xcb_window_t)) return app;
  xcb_window_t window = 0;
  std::memcpy(&window, active.data(), sizeof(window));
  if (window == 0) return app;
  // WM_CLASS: the instance name and the class name, each ended by a zero byte.
  const std::string wmClass = Property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
  // Example: "term\0Term\0" has its first zero at 4, so the class is "Term". With a single string,
  // the instance name up to its zero is used instead.
  const size_t end = wmClass.find('\0');
  if (end != std::string::npos && end + 1 < wmClass.size()) {
    app.windowClass = std::string(wmClass.c_str() + end + 1);
  } else {
    app.windowClass = wmClass.c_str();
  }
  const std::string pid = Property(c, window, x11_->pid, XCB_ATOM_CARDINAL, 1);
  if (pid.size() >= sizeof(uint32_t)) {
    uint32_t value = 0;
    std::memcpy(&value, pid.data(), sizeof(value));
    // The pid is a 32-bit CARDINAL read in host order, as xcb delivers it.
    app.executable = ProgramOfProcess(static_cast<int>(value));
  }
  return app;
}

std::string ProgramOfProcess(int pid, const std::string& procRoot) {
  // Zero or negative pids would name no process folder (or a "self"-like entry), so they give
  // nothing.
  if (pid <= 0) return {};
  const std::string base = procRoot + "/" + std::to_string(pid);
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink(base + "/exe", error);
  // The symlink target's last part, e.g. "/usr/bin/firefox" gives "firefox". Reading it fails for
  // processes of other users.
  if (!error && !exe.empty()) return exe.filename().string();
  // Another user's process, or a kernel thread: its short name.
  std::ifstream comm(base + "/comm");
  std::string name;
  std::getline(comm, name);
  return Trimmed(name);
}

std::vector<std::string> RunningPrograms(const std::string& procRoot) {
  std::vector<std::string> names;
  std::error_code error;
  const uid_t me = getuid();
  for (const auto& entry : std::filesystem::directory_iterator(procRoot, error)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are process folders; "self", "sys" and the like are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Only this user's programs: the owner of the process folder.
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != me) continue;
    // A kernel thread has an empty command line; it is no program a user runs.
    std::ifstream cmdline(entry.path() / "cmdline");
    // Reading one character is enough to tell an empty command line.
    if (cmdline.get() == std::char_traits<char>::eof()) continue;
    std::string program = ProgramOfProcess(std::stoi(name), procRoot);
    // Duplicates are kept, one per process; OrderApplicationChoices removes them.
    if (!program.empty()) names.push_back(std::move(program));
  }
  return names;
}

std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME, when set, replaces the HOME default rather than adding to it.
  if (dataHome && *dataHome) {
    folders.push_back(std::string(dataHome) + "/applications");
  } else if (home && *home) {
    folders.push_back(std::string(home) + "/.local/share/applications");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // The XDG default when XDG_DATA_DIRS is unset or empty.
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Splits on ':' and skips empty parts. Example: "/a::/b" gives "/a/applications" and
  // "/b/applications". The loop ends once start passes the end.
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.push_back(list.substr(start, end - start) + "/applications");
    start = end + 1;
  }
  return folders;
}

namespace {

// The program an Exec line starts: its first word that is not "env" or a VAR=value, quotes
// removed, as a file name.
std::string ProgramOfExec(std::string_view exec) {
  std::string word;
  size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    word.clear();
    const bool quoted = i < exec.size() && exec[i] == '"';
    if (quoted) ++i;
    while (i < exec.size() && (quoted ? exec[i] != '"' : exec[i] != ' ')) word += exec[i++];
    if (quoted) ++i;
    // An empty word (only spaces left, or "") also moves on to the next word.
    if (word.empty() || word == "env" || word.find('=') != std::string::npos) continue;
    return std::filesystem::path(word).filename().string();
  }
  return {};
}

}  // namespace

std::vector<std::string> DesktopApplicationPrograms(const std::vector<std::string>& folders) {
  std::vector<std::string> programs;
  std::error_code error;
  for (const std::string& folder : folders) {
    // An unreadable or missing folder sets `error` and lists nothing instead of throwing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
      if (entry.path().extension() != ".desktop") continue;
      std::ifstream file(entry.path());
      std::string line, exec, type;
      bool inEntry = false;
      bool hidden = false;
      while (std::getline(file, line)) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
          // Keys count only inside the [Desktop Entry] group; other groups, such as actions, have
          // Exec lines of their own.
          inEntry = line == "[Desktop Entry]";
          continue;
        }
        if (!inEntry) continue;
        // The first Exec line of the group wins.
        if (line.rfind("Exec=", 0) == 0 && exec.empty()) exec = line.substr(5);
        if (line.rfind("Type=", 0) == 0) type = Trimmed(line.substr(5));
        if (line == "NoDisplay=true" || line == "Hidden=true") hidden = true;
      }
      // An entry without a Type line has an empty type and is dropped.
      if (hidden || type != "Application") continue;
      std::string program = ProgramOfExec(exec);
      if (!program.empty()) programs.push_back(std::move(program));
    }
  }
  return programs;
}

ApplicationChoices OrderApplicationChoices(const std::vector<std::string>& running,
                                           const std::vector<std::string>& desktop) {
  // The sets sort the names and remove duplicates, which gives each group its order.
  const std::set<std::string> runningSet(running.begin(), running.end());
  const std::set<std::string> desktopSet(desktop.begin(), desktop.end());
  ApplicationChoices choices;
  // Desktop applications that are running, then desktop applications that are not, then running
  // programs with no desktop entry: each name lands in exactly one group.
  for (const std::string& name : desktopSet) {
    if (runningSet.count(name)) choices.applications.push_back(name);
  }
  for (const std::string& name : desktopSet) {
    if (!runningSet.count(name)) choices.applications.push_back(name);
  }
  for (const std::string& name : runningSet) {
    if (!desktopSet.count(name)) choices.others.push_back(name);
  }
  return choices;
}

}  // namespace qv
