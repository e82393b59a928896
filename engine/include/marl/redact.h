// Passwords written into SQL text (ENCRYPTED WITH <password>) must never reach a log, a trace or
// a window: everything that records SQL text passes it through here first.
#pragma once

#include <string>
#include <string_view>

namespace dorvik::marl {

// The text shown for a redacted password.
inline constexpr char kRedactedPassword[] = "'***'";

// sql with the token after every ENCRYPTED WITH (keywords without regard to case, outside
// strings, bracketed names and comments) replaced by kRedactedPassword; an unterminated token
// is redacted to the end of the text. Any other text comes back unchanged.
std::string RedactSqlPasswords(std::string_view sql);

}  // namespace dorvik::marl
