// Profiles that follow the running application. Per device kind, a rule list (an executable
// name or a window class, each to a profile name) and a default profile to return to when no
// rule matches; kept in the kind's data folder as kAppRulesFileName. ChooseProfile picks the
// profile for the focused window; ProfileFollower decides when a switch is due.
//
// Pure (no I/O beyond the JSON values, no threads); time is a parameter.
#pragma once

#include <json/json.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv {

inline constexpr const char* kAppRulesFileName = "AppRules.json";

struct AppRule {
  std::string match;    // an executable's name ("steam") or a window class ("Steam")
  std::string profile;  // the profile's name

  bool operator==(const AppRule&) const = default;
};

struct AppRules {
  std::vector<AppRule> rules;  // the first that matches wins
  std::string defaultProfile;  // empty: no rule matching leaves the profile as it is

  bool operator==(const AppRules&) const = default;
};

// What the desktop tells of the focused window; either part may be empty.
struct FocusedApp {
  std::string executable;   // the program's file name, without its folder
  std::string windowClass;  // the window's class (X11 WM_CLASS, a Wayland app id)
};

// The profile for `app`: the first rule whose match equals its executable or its window class
// (without regard to case; an executable's folder is ignored on both sides); otherwise the
// default (empty when there is none).
std::string ChooseProfile(const AppRules& rules, const FocusedApp& app);

// Where the desktop does not tell the focused window: the first rule whose executable runs
// (`running`: the program names of the running processes); otherwise the default.
std::string ChooseProfileByProcesses(const AppRules& rules,
                                     const std::vector<std::string>& running);

// {"rules": [{"match": ..., "profile": ...}], "default": ...}. Entries without a match or a
// profile are left out on reading; a missing or damaged document reads as no rules.
Json::Value AppRulesToJson(const AppRules& rules);
AppRules AppRulesFromJson(const Json::Value& value);

// When to switch. The desktop is asked every moment; a profile is due once it has been wanted
// for the select pause (quick focus changes make one switch, as quick choices in the profile
// list do), differs from the profile last selected, and no download to the device is running
// (it waits for the download's end).
class ProfileFollower {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSettle{250};

  // The profile the rules want at `now` (empty: none).
  void Want(const std::string& profile, Clock::time_point now);
  // The profile to select now, once; empty when nothing is due.
  std::string Due(Clock::time_point now, bool downloading);
  // A profile selected by other means (the window, the bus): it is the one in use now, and a
  // window still focused does not take it back until the focus changes.
  void Selected(const std::string& profile);
  const std::string& Current() const { return current_; }

 private:
  std::string wanted_;
  Clock::time_point wantedSince_{};
  std::string current_;
  bool held_ = false;  // a selection by other means, kept until the wanted profile changes
};

}  // namespace qv
