#pragma once
// Per-user autostart entries, as the desktop's autostart convention (XDG Autostart) reads them:
// a desktop entry file <config home>/autostart/<name>.desktop starts its program when the user
// logs in. This stands in for the system's "Run" registration. Entries are only ever written for
// the current user; nothing here touches a system-wide folder.

#include <string>
#include <vector>

namespace dorvik {

// The user's autostart folder with a trailing '/': $XDG_CONFIG_HOME/autostart/ when that variable
// holds an absolute path, else $HOME/.config/autostart/. Read from the environment at each call.
// Raises EOSError when neither gives a folder.
std::string AutostartFolder();
// AutostartFolder() + name + ".desktop". Raises EOSError for a name that is empty, "." or "..",
// or holds a '/' or a line break (it would name another file or break the entry).
std::string AutostartEntryPath(const std::string& name);

// The value of an Exec key that runs `arguments` (the program first) exactly as given, whatever
// characters they hold: each argument in double quotes with '"', '`', '$' and '\' escaped by a
// backslash and '%' doubled, then the whole line escaped as a desktop-entry string (every '\'
// doubled; line breaks, carriage returns and tabs as \n, \r, \t).
// Requires: `arguments` is not empty.
std::string DesktopExecValue(const std::vector<std::string>& arguments);

// The command that starts `program_name` from the folder of the running executable. While
// DORVIK_PROGRAM_FOLDER overrides the program folder, the command is run through env with that
// override (as an absolute folder), so the started program works on the same folder.
// Raises EOSError when the running executable's folder cannot be read.
std::vector<std::string> ProgramStartCommand(const std::string& program_name);

// Writes the entry `name` that runs `command`, replacing an existing one. The autostart folder is
// made when missing, and the file lands by rename, so the desktop never reads half an entry.
// Raises EOSError naming the file and the reason when it cannot be written (the old entry, if
// any, is then unchanged). Requires: `command` is not empty.
void WriteAutostartEntry(const std::string& name, const std::vector<std::string>& command);
// WriteAutostartEntry(program_name, ProgramStartCommand(program_name)).
void AddProgramToAutostart(const std::string& program_name);

// Removes the entry `name`; a missing entry is not an error. Raises EOSError naming the file and
// the reason when it exists and cannot be removed.
void RemoveAutostartEntry(const std::string& name);
// True when the entry `name` exists.
bool AutostartEntryExists(const std::string& name);

}  // namespace dorvik
