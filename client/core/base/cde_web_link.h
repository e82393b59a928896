// A web address as the web buttons open it (accounts, products): only web pages, never a local
// file, a program or a script.
#pragma once

#include <string>

namespace dorvik {

enum class TWebLinkKind {
  kEmpty,    // nothing to open
  kRefused,  // not a web page: not handed to any program
  kWebPage,  // `url` may be opened
};

struct TWebLink {
  TWebLinkKind kind = TWebLinkKind::kEmpty;
  std::string url;
};

// "https://x.org" stays as it is; a text without a scheme ("www.example.com", "host:8080/a")
// gets "http://" in front. Refused: any scheme but http and https ("file:", "javascript:"),
// an address without a host ("/usr/bin/xterm" becomes "http:///usr/bin/xterm"), blanks or
// control characters inside. Blanks around the text are ignored; only blanks is empty.
TWebLink CheckWebAddress(const std::string& address);

}  // namespace dorvik
