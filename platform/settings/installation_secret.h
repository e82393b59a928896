#pragma once
// The installation's secret: a random token kept in a file that only the user can read
// (mode 0600), beside the settings file. The local server accepts a login only from a program
// that proves it holds it (relay_proof.h), so another local user, who can reach the loopback
// port but not the file, cannot read or change this user's data. dorvik-setup, the local server
// and the client all call InstallationSecret(); whichever runs first creates the file.

#include <optional>
#include <string>

namespace dorvik {

// "<folder of DefaultSettingsPath()>/DorvikTessel.secret"; read from the environment at each
// call, as the settings path is.
std::string InstallationSecretPath();

// The secret stored at InstallationSecretPath(), created (64 hexadecimal digits from the
// system's random source, in a new 0600 file) when the file is missing. Two programs that
// create it at once end up with the same secret: the first file to land is kept, never
// replaced. Raises ESettingsError, saying why, when the file cannot be read or made, is not a
// plain file of this user that no other user may read or write, or holds anything but 64
// lowercase hexadecimal digits (and a line end).
std::string InstallationSecret();

// The stored secret without creating it: nullopt when the file is missing. Raises
// ESettingsError as InstallationSecret does for a file that exists.
std::optional<std::string> ReadInstallationSecret();

}  // namespace dorvik
