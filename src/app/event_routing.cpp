/*
 * Routes a notification from a named control to the parts of the main window that handle it, using
 * one constant table of type and name rows. FindRoutes splits the sender's name once into the part
 * up to its last underscore and a trailing number. It then walks every row of the notification's
 * type in table order, so one name can yield several routes, in that order. Exact rows pass their
 * own arg; prefix rows pass the number taken from the name, which lets one row serve a whole
 * family of numbered controls. RouteOwnerName gives each owner a printable name.
 */
#include "app/event_routing.h"

#include <array>

namespace qv::ui {
namespace {

// How a row's key is compared with the sender's name: kExact compares the whole name ignoring
// case, kExactCase the whole name with case, and kPrefix the name's part up to and including its
// last underscore, ignoring case.
enum class Match { kExact, kExactCase, kPrefix };

// One table entry; a route is produced for each row whose type equals the notification type and
// whose key matches by its Match rule.
struct Row {
  // Compared with the notification type case-sensitively, before the key is looked at.
  const char* type;
  // Chooses which of the three comparisons in FindRoutes applies.
  Match match;
  // Prefix keys end with their underscore, e.g. "DPI_slider_"; FindRoutes hands this spelling, not
  // the sender's, on as the route's name.
  const char* key;
  // kNothing rows still produce a route when they match.
  RouteOwner owner;
  // Passed with exact rows, e.g. 6, 7 and 8 for the R, G and B light sliders; prefix rows ignore
  // it and pass the name's number instead.
  int arg = 0;
};

using O = RouteOwner;
// Short aliases that keep each table row on one line.
constexpr Match E = Match::kExact;
constexpr Match C = Match::kExactCase;
constexpr Match P = Match::kPrefix;

// One table for every type; rows of a type are tried in order and every matching row routes.
// The main window's own names come first, as it handles them before the panels.
constexpr Row kRows[] = {
    // "click": the main window's own buttons.
    {"click", E, "closebtn", O::kMainWindow},
    {"click", E, "nodevice_ok_btn", O::kMainWindow},
    {"click", E, "control_light_status", O::kMainWindow},
    {"click", E, "minbtn", O::kMainWindow},
    {"click", E, "maxbtn", O::kMainWindow},
    {"click", E, "restorebtn", O::kMainWindow},
    {"click", E, "skinbtn", O::kMainWindow},
    {"click", E, "setbtn", O::kMainWindow},
    {"click", E, "gamemodebtn", O::kNothing},
    {"click", E, "cloudbtn", O::kNothing},
    {"click", E, "smarteyesbtn", O::kNothing},
    // "click": prefixed rows.
    {"click", P, "key_", O::kKeyPanel},
    {"click", P, "color_option_", O::kLightingPanel},
    {"click", P, "audiocolor_option_", O::kAudioLighting},
    {"click", P, "windowdeviceset_", O::kInputSettings},
    {"click", P, "DPI_color_option_", O::kDpiPanel},
    // "click": exact names of the panels.
    {"click", E, "device_add_btn", O::kProfilePanel},
    {"click", E, "device_sub_btn", O::kProfilePanel},
    {"click", E, "device_export_btn", O::kProfilePanel},
    {"click", E, "device_import_btn", O::kProfilePanel},
    {"click", E, "device_copy_btn", O::kProfilePanel},
    {"click", E, "device_reset_btn", O::kProfilePanel},
    {"click", E, "device_profile_edit_save_btn", O::kProfilePanel},
    {"click", E, "default_btn", O::kProfilePanel},
    {"click", C, "profile_fun_spread_btn", O::kProfilePanel},
    {"click", E, "reset_repeat_btn", O::kKeyboardSettings},
    {"click", E, "key_butt_keysave", O::kKeyPanel},
    {"click", E, "key_butt_keydefalut", O::kKeyPanel},
    {"click", E, "key_butt_keycancel", O::kKeyPanel},
    {"click", E, "key_butt_prosave", O::kKeyPanel},
    {"click", E, "macro_btn_starredio", O::kMacroEditor},
    {"click", E, "macro_btn_stopredio", O::kMacroEditor},
    {"click", E, "macro_btn_name_add", O::kMacroEditor},
    {"click", E, "macro_btn_name_sub", O::kMacroEditor},
    {"click", E, "macro_btn_name_edit", O::kMacroEditor},
    {"click", E, "macro_btn_save", O::kMacroEditor},
    {"click", E, "macro_btn_cancel", O::kMacroEditor},
    {"click", E, "macro_btn_export", O::kMacroEditor},
    {"click", E, "macro_btn_import", O::kMacroEditor},
    {"click", E, "macro_btn_up", O::kMacroEditor},
    {"click", E, "macro_btn_down", O::kMacroEditor},
    {"click", E, "macro_btn_uptop", O::kMacroEditor},
    {"click", E, "macro_btn_downbottom", O::kMacroEditor},
    {"click", E, "macro_btn_delete", O::kMacroEditor},
    {"click", E, "macro_btn_deleteall", O::kMacroEditor},
    {"click", C, "macro_inset_moveleftkey_btn", O::kMacroEditor, 1},
    {"click", C, "macro_inset_moverightkey_btn", O::kMacroEditor, 0},
    {"click", C, "macro_inset_moveupkey_btn", O::kMacroEditor, 1},
    {"click", C, "macro_inset_movedownkey_btn", O::kMacroEditor, 0},
    {"click", E, "shootdate_save_btn", O::kRecoilEditor},
    {"click", E, "shootdate_reset_btn", O::kRecoilEditor},
    {"click", E, "shootdate_import_btn", O::kRecoilEditor},
    {"click", E, "shootdate_export_btn", O::kRecoilEditor},
    {"click", E, "bullet_selected_prev", O::kRecoilEditor, 0},
    {"click", E, "bullet_selected_next", O::kRecoilEditor, 1},
    {"click", E, "custom_bright_color_btn", O::kLightingPanel, 1},
    {"click", E, "custom_off_color_btn", O::kLightingPanel, 0},
    {"click", E, "deng_same_mode", O::kLightingPanel},
    {"click", E, "deng_colordp_btn", O::kLightingPanel},
    {"click", E, "Close_bkColor_btn", O::kAudioLighting},
    {"click", E, "music_setting_btn", O::kAudioLighting},
    {"click", E, "hs_EQ_btn_save", O::kHeadsetPanel},
    {"click", E, "hs_EQ_btn_delete", O::kHeadsetPanel},
    {"click", E, "device_select_prev", O::kDeviceList},
    {"click", E, "device_select_next", O::kDeviceList},

    // "selectchanged".
    {"selectchanged", P, "DPI_enable_check_", O::kDpiPanel},
    {"selectchanged", P, "DPI_select_check_", O::kDpiPanel},
    {"selectchanged", P, "polling_rate_option_", O::kPollingRate},
    {"selectchanged", P, "repeat_delay_check_", O::kKeyboardSettings},
    {"selectchanged", P, "mouse_device_seting_option_", O::kDpiPanel},
    {"selectchanged", P, "shoot_gun_op_", O::kRecoilEditor},
    {"selectchanged", P, "bullet_op_", O::kRecoilEditor},
    {"selectchanged", P, "magic_option_", O::kHeadsetPanel},
    {"selectchanged", P, "6533_eq_option_", O::kHeadsetPanel},
    {"selectchanged", P, "key_ComBox_check_", O::kKeyPanel},
    {"selectchanged", E, "pointer_precision_check", O::kDpiPanel},
    {"selectchanged", E, "scrolls_page_check", O::kDpiPanel},
    {"selectchanged", E, "winlockflag_option", O::kKeyboardSettings},
    {"selectchanged", E, "wflag_option", O::kKeyboardSettings},
    {"selectchanged", E, "6flag_option", O::kKeyboardSettings},
    {"selectchanged", E, "device_select", O::kDeviceList},
    {"selectchanged", E, "synchro_device_select", O::kNothing},
    {"selectchanged", E, "deng_Op_tab", O::kPageTab, 1},
    {"selectchanged", E, "key_Op_tab", O::kPageTab, 2},
    {"selectchanged", E, "macro_Op_tab", O::kPageTab, 3},
    {"selectchanged", E, "system_Op_tab", O::kPageTab, 4},
    {"selectchanged", E, "cursor_Op_tab", O::kPageTab, 5},
    {"selectchanged", E, "6533_voice_Op_tab", O::kPageTab, 6},
    {"selectchanged", E, "magic_Op_tab", O::kPageTab, 7},
    {"selectchanged", E, "Virtual7.1_Op_tab", O::kPageTab, 8},
    {"selectchanged", E, "deng_FXL_check", O::kLightingPanel, 1},
    {"selectchanged", E, "deng_FXR_check", O::kLightingPanel, 0},
    {"selectchanged", E, "deng_7color_check", O::kLightingPanel},
    {"selectchanged", E, "bullet_x_check", O::kRecoilEditor},
    {"selectchanged", E, "bullet_y_check", O::kRecoilEditor},
    {"selectchanged", E, "magic_enable_option", O::kHeadsetPanel},
    {"selectchanged", E, "6533_MicIn_option", O::kHeadsetPanel},
    {"selectchanged", E, "6533_MicMoniter_option", O::kHeadsetPanel},
    {"selectchanged", E, "deng_7audiocolor_check", O::kAudioLighting},
    {"selectchanged", E, "audio_BkColor_check", O::kAudioLighting},
    {"selectchanged", E, "audio_FgColor_check", O::kAudioLighting},

    // "itemselect"; the key assignment combos then also apply the edited assignment.
    {"itemselect", E, "device_profile_combo", O::kMainWindow},
    {"itemselect", E, "light_combo_modeSelect", O::kLightingPanel},
    {"itemselect", E, "light_combo_custommodeSelect", O::kLightingPanel},
    {"itemselect", E, "light_combo_ZZCCmodeSelect", O::kLightingPanel},
    {"itemselect", E, "light_combo_audiomodeSelect", O::kAudioLighting},
    {"itemselect", E, "keyset_function_combo", O::kKeyPanel},
    {"itemselect", E, "keyset_macro_over_combo", O::kKeyPanel},
    {"itemselect", E, "macro_name_list", O::kMacroEditor},
    {"itemselect", E, "custom_eq_name_combo", O::kHeadsetPanel},
    {"itemselect", E, "keyset_function_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_mousekey_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_mouseswing_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_mousewheel_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_mousedpi_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_media_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_system_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_macro_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_macro_over_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_gunkey_combo", O::kKeyAssignApply},
    {"itemselect", E, "keyset_combokey_combo", O::kKeyAssignApply},

    // "valuechanged".
    {"valuechanged", P, "DPI_slider_", O::kDpiPanel},
    {"valuechanged", E, "pointer_speed_slider", O::kDpiPanel},
    {"valuechanged", E, "scroll_speed_slider", O::kDpiPanel},
    {"valuechanged", E, "double_click_slider", O::kDpiPanel},
    {"valuechanged", P, "6533_eq_hz_slider_", O::kHeadsetPanel},
    {"valuechanged", E, "6533_MicIn_slider", O::kHeadsetPanel},
    {"valuechanged", E, "6533_MicMoniter_slider", O::kHeadsetPanel},
    {"valuechanged", E, "repeat_rate_slider", O::kKeyboardSettings},
    {"valuechanged", E, "deng_light_slider", O::kLightingPanel},
    {"valuechanged", E, "deng_speed_slider", O::kLightingPanel},
    {"valuechanged", E, "R_light_slider", O::kAudioLighting, 6},
    {"valuechanged", E, "G_light_slider", O::kAudioLighting, 7},
    {"valuechanged", E, "B_light_slider", O::kAudioLighting, 8},

    // "movevaluechanged".
    {"movevaluechanged", P, "zelik_DPI_slider_", O::kDpiPanel},
    {"movevaluechanged", P, "DPI_slider_", O::kDpiPanel},

    // "killfocus".
    {"killfocus", P, "zelik_DPI_edit_", O::kDpiPanel},
    {"killfocus", P, "DPI_edit_", O::kDpiPanel},
    {"killfocus", E, "deng_edit_R", O::kLightingPanel, 0},
    {"killfocus", E, "deng_edit_G", O::kLightingPanel, 1},
    {"killfocus", E, "deng_edit_B", O::kLightingPanel, 2},
    {"killfocus", E, "deng_audioedit_R", O::kAudioLighting, 0},
    {"killfocus", E, "deng_audioedit_G", O::kAudioLighting, 1},
    {"killfocus", E, "deng_audioedit_B", O::kAudioLighting, 2},
    {"killfocus", E, "keyset_keyboard_text_edit", O::kMainWindow},
    {"killfocus", E, "bullet_x_eidt", O::kRecoilEditor},
    {"killfocus", E, "bullet_y_eidt", O::kRecoilEditor},
    {"killfocus", E, "bullet_delay_eidt", O::kRecoilEditor},
    {"killfocus", E, "macro_delay", O::kMacroEditor},
    {"killfocus", E, "keyset_mouseswing_num_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mouseswing_delay_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mouseswing_speed_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mousewheel_num_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mousewheel_delay_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mousewheel_speed_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mousefire_interval_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_mousefire_num_edit", O::kKeyAssignApply},
    {"killfocus", E, "keyset_macro_cycle_edit", O::kKeyAssignApply},

    // "return": Enter in a typed value applies it as leaving the box does.
    {"return", P, "zelik_DPI_edit_", O::kDpiPanel},
    {"return", P, "DPI_edit_", O::kDpiPanel},
    {"return", E, "deng_edit_R", O::kLightingPanel, 0},
    {"return", E, "deng_edit_G", O::kLightingPanel, 1},
    {"return", E, "deng_edit_B", O::kLightingPanel, 2},
    {"return", E, "deng_audioedit_R", O::kAudioLighting, 0},
    {"return", E, "deng_audioedit_G", O::kAudioLighting, 1},
    {"return", E, "deng_audioedit_B", O::kAudioLighting, 2},
    {"return", E, "bullet_x_eidt", O::kRecoilEditor},
    {"return", E, "bullet_y_eidt", O::kRecoilEditor},
    {"return", E, "bullet_delay_eidt", O::kRecoilEditor},

    // Other types.
    {"colorchanged", E, "deng_Color_Pallet", O::kLightingPanel},
    {"colorchanged", E, "deng_audioColor_Pallet", O::kAudioLighting},
    {"click_select_end", E, "device_key_light", O::kLightingPanel, 1},
    {"click_select_end", E, "mouse_device_key_light", O::kLightingPanel, 2},
    // The message-map entries that the base handling dispatches.
    {"itemactivate", E, "macro_action", O::kMacroEditor},
    {"setfocus", E, "keyset_keyboard_text_edit", O::kMainWindow},
};

}  // namespace

// Splits at the last underscore, not the first: "zelik_DPI_edit_2" gives prefix "zelik_DPI_edit_"
// and number 2, so it matches only the zelik row and never the "DPI_edit_" row.
NameSplit SplitControlName(const QString& name) {
  NameSplit split;
  const qsizetype at = name.lastIndexOf(QLatin1Char('_'));
  // A name without an underscore has no prefix and can only match exact rows.
  if (at < 0) return split;
  split.hasPrefix = true;
  // left(at + 1) keeps the underscore, which is why the table's prefix keys end in one.
  split.prefix = name.left(at + 1);
  // Everything after the last underscore; it is empty when the name ends in one, so "DPI_slider_"
  // alone gives number 0.
  const QString rest = name.mid(at + 1);
  bool ok = false;
  const int value = rest.toInt(&ok, 10);
  // A tail that is not a decimal integer gives 0, e.g. "deng_edit_R" splits into "deng_edit_" and
  // 0, the same number a name ending in "_0" gives.
  split.number = ok ? value : 0;
  return split;
}

// Returns every route in table order, so with several matches the earlier rows' owners come first;
// an unknown type or name gives an empty vector.
std::vector<Route> FindRoutes(const QString& type, const QString& senderName) {
  std::vector<Route> routes;
  // These two types bypass the table: they give one route to kNothing carrying the sender's own
  // name, and only these routes have the last flag set.
  if (type == QLatin1String("click_wpremove") || type == QLatin1String("click_wpedit")) {
    routes.push_back({RouteOwner::kNothing, senderName, 0, true});
    return routes;
  }
  // Split once, outside the loop, since every prefix row compares the same split.
  const NameSplit split = SplitControlName(senderName);
  // Every row is tried, not just the first match: "keyset_function_combo" under "itemselect"
  // yields a kKeyPanel route and then a kKeyAssignApply route.
  for (const Row& row : kRows) {
    // Rows of other types are skipped; the type comparison is case-sensitive while most key
    // comparisons are not.
    if (type != QLatin1String(row.type)) continue;
    const QLatin1String key(row.key);
    switch (row.match) {
      case Match::kExact:
        // An exact row ignores case: "CloseBtn" routes as "closebtn".
        if (senderName.compare(key, Qt::CaseInsensitive) == 0) {
          // The route's name is the table's key, so a sender spelled with other case is reported
          // in the table's spelling.
          routes.push_back({row.owner, QString(key), row.arg, false});
        }
        break;
      case Match::kExactCase:
        // Case-sensitive rows: "Profile_fun_spread_btn" routes nowhere.
        if (senderName == key) routes.push_back({row.owner, QString(key), row.arg, false});
        break;
      case Match::kPrefix:
        // A prefix row compares the whole split prefix: under "click", "key_7" matches "key_" with
        // arg 7, but "key_butt_keysave" has prefix "key_butt_" and reaches only its exact row.
        if (split.hasPrefix && split.prefix.compare(key, Qt::CaseInsensitive) == 0) {
          // The row's own arg is not used here; the name's number takes its place, e.g.
          // "DPI_slider_3" passes 3.
          routes.push_back({row.owner, QString(key), split.number, false});
        }
        break;
    }
  }
  return routes;
}

// The 16 names are indexed by the enum's integer value, so their order must follow RouteOwner's
// declaration order.
const char* RouteOwnerName(RouteOwner owner) {
  static constexpr std::array<const char*, 16> kNames = {
      "main window",    "key panel",     "lighting panel", "audio lighting",
      "DPI panel",      "recoil editor", "profile panel",  "keyboard settings",
      "macro editor",   "headset panel", "device list",    "page tab",
      "input settings", "polling rate",  "key apply",      "nothing"};
  const auto i = static_cast<size_t>(owner);
  // Any value at or beyond 16 yields "?" instead of indexing the array.
  return i < kNames.size() ? kNames[i] : "?";
}

}  // namespace qv::ui
