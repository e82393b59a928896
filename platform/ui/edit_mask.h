// Edit masks in the original platform's notation, e.g. "!99/99/0000;1;_":
// the mask, then whether literal characters are part of the value (1) or not
// (0, the default), then the character shown for an empty position ("_").
//
// Mask characters: L letter, l optional letter, A letter or digit, a optional
// letter or digit, C any character, c optional any character, 0 digit, 9
// optional digit, # optional digit or sign, > upper case from here, < lower
// case from here, <> no case change, ! trims leading blanks (ignored here),
// \ takes the next character literally, _ a blank; anything else is a literal.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace dorvik {

class TEditMask {
 public:
  TEditMask() = default;
  explicit TEditMask(const std::string& mask);

  bool Empty() const { return slots_.empty(); }
  // The same mask in Qt's input-mask notation (QLineEdit::setInputMask).
  const QString& QtInputMask() const { return qt_mask_; }
  bool SaveLiterals() const { return save_literals_; }
  QChar Blank() const { return blank_; }
  // The field's value of a text shown through the mask: blank positions
  // dropped from the end, literals kept only when SaveLiterals(); an empty
  // text when no position was filled.
  std::string ValueOf(const QString& display_text) const;

 private:
  struct Slot {
    bool literal;
    QChar ch;  // the literal
  };
  std::vector<Slot> slots_;
  QString qt_mask_;
  bool save_literals_ = false;
  QChar blank_ = QLatin1Char('_');
};

}  // namespace dorvik
