/*
 * Runs CheckWebAddress over a table of typed addresses and checks both the verdict and the address
 * to open. The url is filled in for web pages alone.
 */
#include <gtest/gtest.h>

#include "client/core/base/cde_web_link.h"

namespace dorvik {
namespace {

TEST(WebLink, OnlyWebPagesAreOpened) {
  struct Case {
    const char* address;
    TWebLinkKind kind;
    const char* url;
  };
  const Case cases[] = {
      {"www.example.com", TWebLinkKind::kWebPage, "http://www.example.com"},
      {"https://x.org", TWebLinkKind::kWebPage, "https://x.org"},
      {"http://x.org/a?b=c#d", TWebLinkKind::kWebPage, "http://x.org/a?b=c#d"},
      {"HTTPS://Example.COM/Path", TWebLinkKind::kWebPage, "HTTPS://Example.COM/Path"},
      {"  www.example.com  ", TWebLinkKind::kWebPage, "http://www.example.com"},
      {"example.com:8080/shop", TWebLinkKind::kWebPage, "http://example.com:8080/shop"},
      {"file:///etc/passwd", TWebLinkKind::kRefused, ""},
      {"/usr/bin/xterm", TWebLinkKind::kRefused, ""},
      {"javascript:x", TWebLinkKind::kRefused, ""},
      {"JavaScript:alert(1)", TWebLinkKind::kRefused, ""},
      {"ftp://files.example.com", TWebLinkKind::kRefused, ""},
      {"mailto:a@b.c", TWebLinkKind::kRefused, ""},
      {"smb://server/share", TWebLinkKind::kRefused, ""},
      {"-e rm", TWebLinkKind::kRefused, ""},
      {"http://", TWebLinkKind::kRefused, ""},
      {"http:///usr/bin/xterm", TWebLinkKind::kRefused, ""},
      {"www.example.com\nfile:///etc/passwd", TWebLinkKind::kRefused, ""},
      {"", TWebLinkKind::kEmpty, ""},
      {"   ", TWebLinkKind::kEmpty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TWebLink link = CheckWebAddress(c.address);
    EXPECT_EQ(link.kind, c.kind);
    EXPECT_EQ(link.url, c.url);
  }
}

}  // namespace
}  // namespace dorvik
