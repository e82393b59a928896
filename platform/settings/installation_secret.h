#pragma once
// The installation's secret: a random token kept in a file that only the user can read
// (mode 0600), beside the settings file. The local server accepts a login only from a program
// that sends it, so another local user, who can reach the loopback port but not the file,
// cannot read or change this user's data. dorvik-setup, the local server and the client all
// call InstallationSecret(); whichever runs first creates the file.

#include <optional>
#include <string>
#include <string_view>

namespace dorvik {

// "<folder of DefaultSettingsPath()>/DorvikTessel.secret"; read from the environment at each
// call, as the settings path is.
std::string InstallationSecretPath();

// The secret stored at InstallationSecretPath(), created (64 hexadecimal digits from the
// system's random source, in a new 0600 file) when the file is missing. Two programs that
// create it at once end up with the same secret: the first file to land is kept, never
// replaced. Raises ESettingsError when the file cannot be read or made, or holds no secret.
std::string InstallationSecret();

// The stored secret without creating it: nullopt when the file is missing. Raises
// ESettingsError when it exists but cannot be read or holds no secret.
std::optional<std::string> ReadInstallationSecret();

// True when `offered` equals `secret` and `secret` is not empty. Takes the same time for
// every `offered` of the secret's length, so a wrong guess tells nothing about the right one.
bool InstallationSecretMatches(std::string_view secret, std::string_view offered);

}  // namespace dorvik
