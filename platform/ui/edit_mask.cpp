/*
 * Translates an edit mask into Qt's input-mask notation and turns the text shown through it back
 * into a field value. The constructor splits off the two optional fields, then adds one entry to
 * `slots_` for each position the box displays. ValueOf relies on that one-to-one order, so case
 * switches and '!' must not add a slot.
 */
#include "platform/ui/edit_mask.h"

#include <QStringList>

namespace dorvik {

namespace {

// Characters that Qt's input masks read as commands; a literal one is escaped.
bool QtSpecial(QChar c) {
  static const QString kSpecial = QStringLiteral("AaNnXx90DdHhBb#><!\\[]{}");
  return kSpecial.contains(c);
}

}  // namespace

TEditMask::TEditMask(const std::string& text) {
  QString all = QString::fromStdString(text);
  // The mask itself may hold ";" only escaped; the two fields after it are optional.
  QString mask;
  int field_start = -1;
  for (int i = 0; i < all.size(); ++i) {
    if (all[i] == '\\' && i + 1 < all.size()) {
      mask += all[i];
      mask += all[++i];
      continue;
    }
    if (all[i] == ';') {
      field_start = i + 1;
      break;
    }
    mask += all[i];
  }
  if (field_start >= 0) {
    // For ";1;_" the parts are "1" and "_". An empty first part or "0" leaves literals out of the
    // value; other texts keep them.
    QStringList rest = all.mid(field_start).split(';');
    if (!rest.isEmpty())
      save_literals_ = rest[0].trimmed() != QStringLiteral("0") && !rest[0].trimmed().isEmpty();
    if (rest.size() > 1 && !rest[1].isEmpty()) blank_ = rest[1][0];
  }
  QString qt;
  for (int i = 0; i < mask.size(); ++i) {
    QChar c = mask[i];
    auto input = [&](char q) {
      qt += QLatin1Char(q);
      slots_.push_back({false, {}});
    };
    auto literal = [&](QChar l) {
      if (QtSpecial(l)) qt += QLatin1Char('\\');
      qt += l;
      slots_.push_back({true, l});
    };
    switch (c.toLatin1()) {
      case 'L':
        input('A');
        break;
      case 'l':
        input('a');
        break;
      case 'A':
        input('N');
        break;
      case 'a':
        input('n');
        break;
      case 'C':
        input('X');
        break;
      case 'c':
        input('x');
        break;
      case '0':
        input('9');
        break;
      case '9':
        input('0');
        break;
      case '#':
        input('#');
        break;
      case '!':
        break;
      case '>':
        if (i + 1 < mask.size() && mask[i + 1] == '<') {
          qt += QLatin1Char('!');
          ++i;
        } else {
          qt += QLatin1Char('>');
        }
        break;
      case '<':
        qt += QLatin1Char('<');
        break;
      case '\\':
        // A backslash that ends the mask has nothing to escape and is dropped.
        if (i + 1 < mask.size()) literal(mask[++i]);
        break;
      case '_':
        literal(QLatin1Char(' '));
        break;
      default:
        literal(c);
        break;
    }
  }
  // "99/99/0000;1;_" becomes "00/00/9999;_", since the digits 0 and 9 swap meaning between the
  // notations. Without slots the Qt mask stays empty and ValueOf returns its text unchanged.
  if (!slots_.empty()) qt_mask_ = qt + QLatin1Char(';') + blank_;
}

std::string TEditMask::ValueOf(const QString& display_text) const {
  if (slots_.empty()) return display_text.toStdString();
  QString value;
  int last_filled = -1;
  bool any_filled = false;
  for (size_t i = 0; i < slots_.size(); ++i) {
    QChar c =
        static_cast<int>(i) < display_text.size() ? display_text[static_cast<int>(i)] : blank_;
    if (slots_[i].literal) {
      if (save_literals_) value += slots_[i].ch;
      continue;
    }
    if (c == blank_ || c == QLatin1Char(' ')) {
      value += QLatin1Char(' ');
    } else {
      value += c;
      any_filled = true;
      // This is a length, not an index, so the cut below also removes literals after the last
      // filled position: "12/__/____" with literals saved gives "12".
      last_filled = static_cast<int>(value.size());
    }
  }
  if (!any_filled) return std::string();
  // Blank positions after the last one filled are not part of the value.
  value.truncate(last_filled);
  return value.toStdString();
}

}  // namespace dorvik
