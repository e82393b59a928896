#include "client/core/base/cde_web_link.h"

#include <QUrl>
#include <cctype>

namespace dorvik {

namespace {

std::string Trimmed(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// The scheme at the front ("https" of "https://x"), lower-cased, or "" when the text has
// none. A host with a port ("example.com:8080") has no scheme.
std::string SchemeOf(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A scheme starts with a letter; digits, plus, minus and dot may only follow it.
    bool allowed =
        std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!allowed) return {};
  }
  size_t after = colon + 1;
  size_t digits = after;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // Digits that reach the end or a slash are a port: in example.com:8080/a they stop at the slash,
  // so there is no scheme. In mailto:bob no digit follows the colon, so mailto is returned.
  if (digits > after && (digits == text.size() || text[digits] == '/')) return {};
  std::string scheme = text.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

TWebLink CheckWebAddress(const std::string& address) {
  const std::string text = Trimmed(address);
  if (text.empty()) return {TWebLinkKind::kEmpty, {}};
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // 0x20 is the space and lower values are control characters; bytes above 0x7f pass, so UTF-8
    // text is left for QUrl to judge.
    if (u < 0x21 || u == 0x7f) return {TWebLinkKind::kRefused, {}};
  }
  std::string scheme = SchemeOf(text);
  std::string url = text;
  if (scheme.empty()) {
    url = "http://" + text;
  } else if (scheme != "http" && scheme != "https") {
    return {TWebLinkKind::kRefused, {}};
  }
  // Strict mode makes QUrl report malformed text as invalid where its default mode would try to
  // correct it.
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  const QString parsed_scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || parsed.host().isEmpty() ||
      (parsed_scheme != QLatin1String("http") && parsed_scheme != QLatin1String("https"))) {
    return {TWebLinkKind::kRefused, {}};
  }
  return {TWebLinkKind::kWebPage, url};
}

}  // namespace dorvik
