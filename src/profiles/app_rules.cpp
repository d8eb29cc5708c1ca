/*
 * Matches application rules against the focused window or the running processes, converts rules to
 * and from JSON, and times profile switches. ProfileFollower keeps the wanted profile, the time it
 * became wanted, the current profile and a hold. Want restarts the pause only on a change, Due
 * hands each switch out once, and Selected records a choice made elsewhere.
 */
#include "profiles/app_rules.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Matches(const std::string& match, const std::string& name) {
  // An empty side never matches, so a window without a class cannot hit a rule; "/usr/bin/Steam"
  // and "steam" do match.
  if (match.empty() || name.empty()) return false;
  return Lower(BaseName(match)) == Lower(BaseName(name));
}

}  // namespace

std::string ChooseProfile(const AppRules& rules, const FocusedApp& app) {
  // Rules form the outer loop, so the order of the rules decides, not which of the two names
  // matched.
  for (const AppRule& rule : rules.rules) {
    if (Matches(rule.match, app.executable) || Matches(rule.match, app.windowClass)) {
      return rule.profile;
    }
  }
  return rules.defaultProfile;
}

std::string ChooseProfileByProcesses(const AppRules& rules,
                                     const std::vector<std::string>& running) {
  for (const AppRule& rule : rules.rules) {
    for (const std::string& name : running) {
      if (Matches(rule.match, name)) return rule.profile;
    }
  }
  return rules.defaultProfile;
}

Json::Value AppRulesToJson(const AppRules& rules) {
  Json::Value value(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const AppRule& rule : rules.rules) {
    Json::Value entry(Json::objectValue);
    entry["match"] = rule.match;
    entry["profile"] = rule.profile;
    list.append(entry);
  }
  value["rules"] = list;
  value["default"] = rules.defaultProfile;
  return value;
}

AppRules AppRulesFromJson(const Json::Value& value) {
  AppRules rules;
  if (!value.isObject()) return rules;
  const Json::Value& list = value["rules"];
  if (list.isArray()) {
    for (const Json::Value& entry : list) {
      if (!entry.isObject() || !entry["match"].isString() || !entry["profile"].isString()) {
        continue;
      }
      AppRule rule{entry["match"].asString(), entry["profile"].asString()};
      if (!rule.match.empty() && !rule.profile.empty()) rules.rules.push_back(std::move(rule));
    }
  }
  if (value["default"].isString()) rules.defaultProfile = value["default"].asString();
  return rules;
}

void ProfileFollower::Want(const std::string& profile, Clock::time_point now) {
  // Wanting the same profile again keeps its start time and any hold.
  if (profile == wanted_) return;
  wanted_ = profile;
  wantedSince_ = now;
  held_ = false;
}

std::string ProfileFollower::Due(Clock::time_point now, bool downloading) {
  if (wanted_.empty() || held_ || wanted_ == current_) return {};
  // With kSettle at 250 ms, Want("A", t) leaves Due empty at t + 100 ms, gives "A" at t + 250 ms,
  // then empty again. A download only delays the switch, because the pause keeps counting
  // meanwhile.
  if (now - wantedSince_ < kSettle || downloading) return {};
  current_ = wanted_;
  return current_;
}

void ProfileFollower::Selected(const std::string& profile) {
  if (profile == current_) return;
  current_ = profile;
  // Due stays empty until Want names a different profile.
  held_ = true;
}

}  // namespace qv
