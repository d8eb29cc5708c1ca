// What the device classes share around their profile files and key texts: which names may
// name a file in the data folder, the profile list's selected entry, and a key function's name
// as the page shows it.
//
// Pure apart from SelectedProfileId, which reads the profile list; callable from any thread.
#pragma once

#include <string>

#include "keys/logical_key_table.h"

namespace qv {

inline constexpr const char* kProfileListName = "ProfileList.ini";

// A profile identifier names a file in the data folder: only the time-stamp form the store
// issues is taken, so nothing read from a file can leave the folder.
bool IsProfileId(const std::string& name);

// A file name without any path part (the light layer's name, say).
bool IsPlainFileName(const std::string& name);

// The selected entry's identifier in the profile list of `folder`; empty when there is none.
std::string SelectedProfileId(const std::string& folder);

// A function's name for the page: its text ids joined by "+" (the page shows each id's text),
// and a macro or gun key by its number.
std::string KeyFunctionPageName(const KeyFunction& function);

}  // namespace qv
