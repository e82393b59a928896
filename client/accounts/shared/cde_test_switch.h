// The hidden test switch of the account search: typing "4862395" asks for the test password,
// which shows or hides the main window's "Test Options" menu; "4862396" hides it.
//
// The password is not kept in the clear: the setting TestOptions\PasswordHash holds a salted
// PBKDF2-SHA256 hash, "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Without the setting
// the built-in password's hash stands in.
#pragma once

#include <string>

namespace dorvik {

inline constexpr char kTestSwitchShow[] = "4862395";
inline constexpr char kTestSwitchHide[] = "4862396";

// Whether `typed` is the test password (compared in constant time). A malformed setting
// accepts nothing.
bool TestPasswordMatches(const std::string& typed);

// Whether `typed` is the password whose hash the setting `section`\`value` holds (compared in
// constant time); without the setting `built_in_hash` stands in. A malformed hash accepts
// nothing. The import password is kept so as well (ImportOptions\PasswordHash).
bool StoredPasswordMatches(const std::string& section, const std::string& value,
                           const std::string& built_in_hash, const std::string& typed);

// The setting's text for `password` with a fresh random salt.
std::string MakeTestPasswordHash(const std::string& password);
// Writes MakeTestPasswordHash(password) into TestOptions\PasswordHash.
void StoreTestPassword(const std::string& password);

}  // namespace dorvik
