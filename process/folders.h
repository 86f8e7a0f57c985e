#pragma once

#include <string>

namespace rovenda {

// The variable `name` of the environment, empty when it is not set.
std::string environmentValue(const char* name);

// An absolute path: the folders below take no relative one from the environment.
bool absolutePath(const std::string& path);

// The user's folders for settings and for state: those the system names where it names
// them (on Windows, the roaming and the local application data); else those of the XDG
// base directories: $XDG_CONFIG_HOME and $XDG_STATE_HOME when absolute, else ~/.config and
// ~/.local/state; empty when HOME is not absolute either.
std::string configFolder();
std::string stateFolder();

}  // namespace rovenda
