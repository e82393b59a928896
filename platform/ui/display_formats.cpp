/*
 * Builds format settings from a locale, lets two stored masks override them, and turns such masks
 * into Qt formats for date and time boxes. Formats travel both ways: ConvertFormat takes Qt's
 * letters to mask letters, with '/' and ':' as placeholders for the separators, and AppendQtFormat
 * takes masks back to Qt. InstallDisplayFormats and SetDisplayFormats replace
 * DefaultFormatSettings(), the shared state that ApplyDisplayFormats reads, so it must be set
 * before the boxes are updated.
 */
#include "platform/ui/display_formats.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/settings/reg_ini_file.h"

namespace dorvik {

namespace {

// One byte for a separator: the locale's when it is ASCII, else `fallback`.
char AsciiOr(const QString& text, char fallback) {
  if (text.size() == 1 && text[0].unicode() < 0x80) return static_cast<char>(text[0].unicode());
  return fallback;
}

// The first separator between the fields of a Qt date or time format.
char FirstSeparator(const QString& format, char fallback) {
  // Quoted text is skipped so that punctuation inside a literal is not taken for the separator.
  // "dd.MM.yyyy" gives '.', while "d MMMM yyyy", with nothing but letters and blanks, gives the
  // fallback.
  bool quoted = false;
  for (QChar c : format) {
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && !c.isLetter() && !c.isSpace() && c.unicode() < 0x80) {
      return static_cast<char>(c.unicode());
    }
  }
  return fallback;
}

// A Qt date/time format in the system's mask letters: M -> m (months), m -> n (minutes),
// H -> h, AP/ap -> ampm, the separators to '/' and ':', other letters quoted, time zones left
// out.
std::string ConvertFormat(const QString& format, char date_separator, char time_separator) {
  std::string out;
  for (qsizetype i = 0; i < format.size(); ++i) {
    QChar c = format[i];
    if (c == '\'') {
      qsizetype end = format.indexOf('\'', i + 1);
      if (end < 0) end = format.size();
      QString literal = format.mid(i + 1, end - i - 1);
      // Two quotes in a row are Qt's way to write an apostrophe; the mask gets it inside double
      // quotes.
      if (literal.isEmpty()) {
        out += "\"'\"";
      } else {
        out += '"' + literal.toStdString() + '"';
      }
      i = end;
      continue;
    }
    switch (c.unicode()) {
      case 'd':
      case 'y':
      case 's':
      case 'z':
      case 'h':
        out += static_cast<char>(c.unicode());
        break;
      case 'H':
        out += 'h';
        break;
      case 'M':
        out += 'm';
        break;
      case 'm':
        out += 'n';
        break;
      case 'A':
      case 'a':
        out += "ampm";
        // The P belongs to the same marker: "AP" must give a single "ampm", not "ampm" followed by
        // a quoted P.
        if (i + 1 < format.size() && (format[i + 1] == 'P' || format[i + 1] == 'p')) ++i;
        break;
      case 't':
        // Time zone: not part of the system's formats; drop a blank before it as well.
        while (!out.empty() && out.back() == ' ') out.pop_back();
        while (i + 1 < format.size() && format[i + 1] == 't') ++i;
        break;
      default:
        if (c.isLetter()) {
          out += '"' + QString(c).toStdString() + '"';
        } else if (c.unicode() == static_cast<char16_t>(date_separator) && date_separator != ' ') {
          out += '/';
        } else if (c.unicode() == static_cast<char16_t>(time_separator)) {
          out += ':';
        } else {
          out += QString(c).toStdString();
        }
    }
  }
  return out;
}

// The first separator of a system mask outside quotes (neither a letter nor a blank), or
// `fallback`.
char MaskSeparator(const std::string& mask, char fallback) {
  char quote = 0;
  for (char c : mask) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalpha(u) && c != ' ') return c;
  }
  return fallback;
}

// A mask with its '/' and ':' written as the separators they stand for, so that it keeps its look
// when it is read back under other separators.
std::string WithLiteralSeparators(const std::string& mask, const FormatSettings& settings) {
  // With '.' as the date separator, "dd/mm/yyyy" comes out as "dd.mm.yyyy". Quoted passages are
  // copied as they are, since a '/' or ':' in them is plain text and no placeholder.
  std::string out;
  char quote = 0;
  for (char c : mask) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '/' && settings.DateSeparator != '\0') {
      out += settings.DateSeparator;
    } else if (c == ':' && settings.TimeSeparator != '\0') {
      out += settings.TimeSeparator;
    } else {
      out += c;
    }
  }
  return out;
}

// Qt's literal text: quoted, a quote doubled.
void AppendQtLiteral(QString& out, const QString& text) {
  // An empty text must add nothing: a bare pair of quotes would show as an apostrophe in Qt.
  if (text.isEmpty()) return;
  QString quoted = text;
  quoted.replace(QStringLiteral("'"), QStringLiteral("''"));
  out += '\'' + quoted + '\'';
}

// `at` must not lie past the end of `s`, or the unsigned subtraction below would wrap.
// AppendQtFormat passes an index within the mask.
bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(s[at + i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Walks the mask in runs of one repeated character and appends the Qt form of each run to `out`.
// Every case must move `i` past what it used, or the loop would not end. Runs that name another
// format (five or more d's, t, c) are expanded by a recursive call with `level` one higher.
void AppendQtFormat(QString& out, const std::string& mask, const FormatSettings& fs, int level) {
  // A format that names itself is expanded once only, as FormatDateTime does.
  if (level > 2) return;
  char last_token = ' ';
  size_t i = 0;
  while (i < mask.size()) {
    const char starter = mask[i];
    char token = static_cast<char>(std::toupper(static_cast<unsigned char>(starter)));
    if (token >= 'A' && token <= 'Z') {
      // An m run after an hour run means minutes. In "hh:mm" the ':' is no letter and leaves
      // `last_token` at H, so the run becomes Qt's "mm"; in "dd/mm" the last letter was D and it
      // stays a month, "MM".
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    size_t count = 1;
    while (i + count < mask.size() && mask[i + count] == starter) ++count;
    switch (token) {
      case 'Y':
        out += count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        i += count;
        break;
      case 'M':
        // Qt's longest month form is "MMMM", the full name, so longer runs are cut to four.
        out += QString(static_cast<int>(std::min<size_t>(count, 4)), QChar('M'));
        i += count;
        break;
      case 'D':
        if (count <= 4) {
          out += QString(static_cast<int>(count), QChar('d'));
        } else {
          AppendQtFormat(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs, level + 1);
        }
        i += count;
        break;
      case 'H':
        // No look-ahead for am/pm is needed: Qt itself counts to 12 when its format also holds AP
        // or ap, and to 23 otherwise.
        out += count >= 2 ? QStringLiteral("hh") : QStringLiteral("h");
        i += count;
        break;
      case 'N':
        out += count >= 2 ? QStringLiteral("mm") : QStringLiteral("m");
        i += count;
        break;
      case 'S':
        out += count >= 2 ? QStringLiteral("ss") : QStringLiteral("s");
        i += count;
        break;
      case 'Z':
        out += count >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        i += count;
        break;
      case 'T':
        AppendQtFormat(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, fs, level + 1);
        i += count;
        break;
      case 'C':
        AppendQtFormat(out, fs.ShortDateFormat, fs, level + 1);
        out += ' ';
        AppendQtFormat(out, fs.LongTimeFormat, fs, level + 1);
        i += count;
        break;
      case 'A':
        // The case of the first letter picks AP or ap for the two forms with a slash; "ampm" gives
        // AP in either case. An A that starts none of the three is shown as a letter.
        if (StartsWithNoCase(mask, i, "AM/PM")) {
          out += std::isupper(static_cast<unsigned char>(starter)) ? QStringLiteral("AP")
                                                                   : QStringLiteral("ap");
          i += 5;
        } else if (StartsWithNoCase(mask, i, "A/P")) {
          out += std::isupper(static_cast<unsigned char>(starter)) ? QStringLiteral("AP")
                                                                   : QStringLiteral("ap");
          i += 3;
        } else if (StartsWithNoCase(mask, i, "AMPM")) {
          out += QStringLiteral("AP");
          i += 4;
        } else {
          AppendQtLiteral(out, QString(QChar(starter)));
          ++i;
        }
        break;
      case '/':
        AppendQtLiteral(out, QString(QChar(fs.DateSeparator)));
        ++i;
        break;
      case ':':
        AppendQtLiteral(out, QString(QChar(fs.TimeSeparator)));
        ++i;
        break;
      case '"':
      case '\'': {
        size_t close = mask.find(starter, i + 1);
        // An unclosed quote runs to the end of the mask; `i` then lands one past the size, which
        // ends the loop.
        if (close == std::string::npos) close = mask.size();
        AppendQtLiteral(out, QString::fromStdString(mask.substr(i + 1, close - i - 1)));
        i = close + 1;
        break;
      }
      default:
        if (std::isalpha(static_cast<unsigned char>(starter))) {
          AppendQtLiteral(out, QString(QChar(starter)));
        } else {
          // Multi-byte characters and plain punctuation pass through whole.
          size_t end = i + 1;
          // UTF-8 continuation bytes (0x80 to 0xBF) are taken along with their lead byte, so that
          // 0xC3 0xA9 reaches fromStdString as one character and not as two broken halves.
          while (end < mask.size() && static_cast<unsigned char>(mask[end]) >= 0x80 &&
                 static_cast<unsigned char>(mask[end]) < 0xC0) {
            ++end;
          }
          AppendQtLiteral(out, QString::fromStdString(mask.substr(i, end - i)));
          i = end;
          break;
        }
        ++i;
        break;
    }
  }
}

// Which parts a box shows, fixed the first time the application sees it.
enum ShownParts { kDatePart = 1, kTimePart = 2 };
// Name of a dynamic property on the box itself, so the remembered parts last exactly as long as
// the widget.
constexpr char kShownPartsProperty[] = "dorvikShownParts";

}  // namespace

FormatSettings FormatSettingsFromLocale(const QLocale& locale) {
  if (locale.language() == QLocale::C) return UsEnglishFormatSettings();
  FormatSettings fs = UsEnglishFormatSettings();
  fs.DecimalSeparator = AsciiOr(locale.decimalPoint(), '.');
  fs.ThousandSeparator = AsciiOr(locale.groupSeparator(), ' ');
  // The two may meet after the fallbacks, for example when a non-ASCII decimal sign became '.' and
  // '.' also groups; a number could then not be read unambiguously.
  if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = ' ';
  const QString short_date = locale.dateFormat(QLocale::ShortFormat);
  const QString short_time = locale.timeFormat(QLocale::ShortFormat);
  // Both separators must be known before any ConvertFormat call, which replaces them by '/' and
  // ':'. A short date of "dd.MM.yy" gives '.' here and the mask "dd/mm/yy" below.
  fs.DateSeparator = FirstSeparator(short_date, '/');
  fs.TimeSeparator = FirstSeparator(short_time, ':');
  fs.ShortDateFormat = ConvertFormat(short_date, fs.DateSeparator, fs.TimeSeparator);
  fs.LongDateFormat =
      ConvertFormat(locale.dateFormat(QLocale::LongFormat), fs.DateSeparator, fs.TimeSeparator);
  fs.ShortTimeFormat = ConvertFormat(short_time, fs.DateSeparator, fs.TimeSeparator);
  fs.LongTimeFormat =
      ConvertFormat(locale.timeFormat(QLocale::LongFormat), fs.DateSeparator, fs.TimeSeparator);
  fs.TimeAMString = locale.amText().toStdString();
  fs.TimePMString = locale.pmText().toStdString();
  fs.CurrencyString = locale.currencySymbol(QLocale::CurrencySymbol).toStdString();
  // Where the symbol goes, from the locale's own rendering of 1 and -1.
  const QString marker = QStringLiteral("\u00A4");
  // A marker that no digit or sign can be confused with shows the layout whatever the real symbol
  // is. A rendering like "1,00 ¤" has the marker after the 1 and a blank, so CurrencyFormat is 1 +
  // 2 = 3 and, with no parenthesis in the negative, NegCurrFormat is 8. The no-break spaces count
  // as blanks because locales use them here.
  const QString positive = locale.toCurrencyString(1.0, marker);
  const QString negative = locale.toCurrencyString(-1.0, marker);
  const bool symbol_first = positive.indexOf(marker) < positive.indexOf('1');
  const bool spaced = positive.contains(' ') || positive.contains(QChar(0x00A0)) ||
                      positive.contains(QChar(0x202F));
  fs.CurrencyFormat = (symbol_first ? 0 : 1) + (spaced ? 2 : 0);
  if (negative.contains('(')) {
    fs.NegCurrFormat = symbol_first ? 0 : 4;
  } else {
    fs.NegCurrFormat = symbol_first ? (spaced ? 9 : 1) : (spaced ? 8 : 5);
  }
  fs.CurrencyDecimals = 2;
  for (int month = 1; month <= 12; ++month) {
    fs.ShortMonthNames[month - 1] = locale.monthName(month, QLocale::ShortFormat).toStdString();
    fs.LongMonthNames[month - 1] = locale.monthName(month, QLocale::LongFormat).toStdString();
  }
  for (int day = 0; day < 7; ++day) {
    int qt_day = day == 0 ? 7 : day;  // Qt counts Monday 1 .. Sunday 7
    fs.ShortDayNames[day] = locale.dayName(qt_day, QLocale::ShortFormat).toStdString();
    fs.LongDayNames[day] = locale.dayName(qt_day, QLocale::LongFormat).toStdString();
  }
  return fs;
}

// Takes the separators from the masks, so "dd.mm.yyyy" sets '.', while "yyyymmdd" has none and
// keeps the former one. LongDateFormat stays as it was, but a '/' in it now shows the new date
// separator. `settings` is a copy, which lets callers pass DefaultFormatSettings() and assign the
// result back to it.
FormatSettings WithDisplayFormats(FormatSettings settings, const std::string& short_date,
                                  const std::string& time) {
  settings.DateSeparator = MaskSeparator(short_date, settings.DateSeparator);
  settings.TimeSeparator = MaskSeparator(time, settings.TimeSeparator);
  settings.ShortDateFormat = short_date;
  settings.ShortTimeFormat = time;
  settings.LongTimeFormat = time;
  return settings;
}

void InstallDisplayFormats(bool write_missing) {
  const FormatSettings locale = FormatSettingsFromLocale(QLocale::system());
  // The separators are written out because WithDisplayFormats later finds them by reading the
  // mask: "dd.mm.yyyy" yields '.' again, whereas "dd/mm/yyyy" would yield '/' whatever the locale
  // uses.
  std::string date = WithLiteralSeparators(locale.ShortDateFormat, locale);
  std::string time = WithLiteralSeparators(locale.LongTimeFormat, locale);
  try {
    TRegIniFile settings;
    const std::string kept_date =
        settings.ReadString(kFormatSettingsSection, "ShortDateFormat", "");
    const std::string kept_time = settings.ReadString(kFormatSettingsSection, "LongTimeFormat", "");
    // Each format is settled separately, and an empty stored text counts as missing.
    if (!kept_date.empty()) {
      date = kept_date;
    } else if (write_missing) {
      settings.WriteString(kFormatSettingsSection, "ShortDateFormat", date);
    }
    if (!kept_time.empty()) {
      time = kept_time;
    } else if (write_missing) {
      settings.WriteString(kFormatSettingsSection, "LongTimeFormat", time);
    }
  } catch (const std::exception&) {
    // The locale's formats serve this run.
  }
  // Placed after the try block so that the defaults are set even when the settings store throws.
  DefaultFormatSettings() = WithDisplayFormats(locale, date, time);
}

void SetDisplayFormats(const std::string& short_date, const std::string& time) {
  DefaultFormatSettings() = WithDisplayFormats(DefaultFormatSettings(), short_date, time);
  // Without an application object there are no widgets to refresh; the new defaults are already in
  // force.
  if (QApplication::instance() == nullptr) return;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* edit = qobject_cast<QDateTimeEdit*>(widget)) ApplyDisplayFormats(*edit);
  }
  // Texts drawn from fields (grids, labels of data-aware controls) are drawn again.
  for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

// With '/' as the separator, "dd/mm/yyyy" gives dd'/'MM'/'yyyy: separators are quoted so that Qt
// takes them literally.
QString QtDateTimeFormat(const std::string& mask, const FormatSettings& settings) {
  QString out;
  AppendQtFormat(out, mask, settings, 0);
  return out;
}

void ApplyDisplayFormats(QDateTimeEdit& edit) {
  QVariant kept = edit.property(kShownPartsProperty);
  int parts = 0;
  if (kept.isValid()) {
    parts = kept.toInt();
  } else {
    // Read before the format is first replaced and then kept, so later calls do not depend on a
    // format set here. A box showing "HH:mm" has time sections alone, gets kTimePart and from then
    // on follows only LongTimeFormat.
    const QDateTimeEdit::Sections shown = edit.displayedSections();
    if ((shown & QDateTimeEdit::DateSections_Mask) != 0) parts |= kDatePart;
    if ((shown & QDateTimeEdit::TimeSections_Mask) != 0) parts |= kTimePart;
    edit.setProperty(kShownPartsProperty, parts);
  }
  const FormatSettings& fs = DefaultFormatSettings();
  QString format;
  if ((parts & kDatePart) != 0) format = QtDateTimeFormat(fs.ShortDateFormat, fs);
  if ((parts & kTimePart) != 0) {
    if (!format.isEmpty()) format += ' ';
    format += QtDateTimeFormat(fs.LongTimeFormat, fs);
  }
  // An empty result leaves the box's own format in place, and an equal one is not set again.
  if (!format.isEmpty() && edit.displayFormat() != format) edit.setDisplayFormat(format);
}

}  // namespace dorvik
