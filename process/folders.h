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
// Why stateFolder() (configFolder()) is empty: the variables as they are set.
std::string stateFolderProblem();
std::string configFolderProblem();

// Makes `folder` and those above it that are missing, private to the user as the base
// directory rules ask. The administrator makes them for the user whose folder they are
// made in (the owner of the folder above), so that a run with another user's HOME leaves
// nothing of its own there. False with the reason ("PATH: cannot be made: why").
bool makeFolders(const std::string& folder, std::string& error);
// A file the program has just made in `folder` is given, when the program runs as the
// administrator, to the folder's owner, as makeFolders does.
void giveToFolderOwner(int fd, const std::string& folder);

}  // namespace rovenda
