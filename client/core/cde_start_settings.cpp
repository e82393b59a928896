/*
 * Prepares process-wide settings from the machine: number, date and currency formats from the Qt
 * locale, and the engine's scramble seeds from the stored settings. FormatSettingsFromLocale
 * starts from the US English values and overwrites them field by field, finding the separators
 * first because ConvertFormat needs them to rewrite Qt's patterns. The two Install functions write
 * to shared state, so code that reads it earlier works with the previous values.
 */
#include "client/core/cde_start_settings.h"

#include <string>

#include "engine/include/marl/scramble_seeds.h"
#include "platform/settings/reg_ini_file.h"

namespace dorvik {

namespace {

// One byte for a separator: the locale's when it is ASCII, else `fallback`.
char AsciiOr(const QString& text, char fallback) {
  // The result is a single char, so a no-break space (U+00A0 or U+202F) used for grouping becomes
  // the fallback.
  if (text.size() == 1 && text[0].unicode() < 0x80) return static_cast<char>(text[0].unicode());
  return fallback;
}

// The first separator between the fields of a Qt date or time format.
char FirstSeparator(const QString& format, char fallback) {
  // Quoted words, letters and blanks are passed over: "dd.MM.yyyy" gives '.', and a format without
  // punctuation gives the fallback.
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
  // With '.' and ':' as separators, "dd.MM.yyyy" becomes "dd/mm/yyyy" and "HH:mm:ss" becomes
  // "hh:nn:ss".
  std::string out;
  for (qsizetype i = 0; i < format.size(); ++i) {
    QChar c = format[i];
    if (c == '\'') {
      // Two quotes in a row stand for an apostrophe, which comes out in double quotes. An unclosed
      // quote takes the rest of the format as literal text.
      qsizetype end = format.indexOf('\'', i + 1);
      if (end < 0) end = format.size();
      QString literal = format.mid(i + 1, end - i - 1);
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
        if (i + 1 < format.size() && (format[i + 1] == 'P' || format[i + 1] == 'p')) ++i;
        break;
      // "h:mm:ss AP t" ends up as "h:nn:ss ampm", without a trailing blank.
      case 't':
        // Time zone: not part of the system's formats; drop a blank before it as well.
        while (!out.empty() && out.back() == ' ') out.pop_back();
        while (i + 1 < format.size() && format[i + 1] == 't') ++i;
        break;
      default:
        if (c.isLetter()) {
          out += '"' + QString(c).toStdString() + '"';
        } else if (c.unicode() == static_cast<char16_t>(date_separator) && date_separator != ' ') {
          // Tested before the time separator, so a character that serves as both becomes '/'.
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

}  // namespace

FormatSettings FormatSettingsFromLocale(const QLocale& locale) {
  if (locale.language() == QLocale::C) return UsEnglishFormatSettings();
  FormatSettings fs = UsEnglishFormatSettings();
  fs.DecimalSeparator = AsciiOr(locale.decimalPoint(), '.');
  fs.ThousandSeparator = AsciiOr(locale.groupSeparator(), ' ');
  // The two can coincide when a non-ASCII decimal point has fallen back to '.'; a number such as
  // 1.234 would then be ambiguous.
  if (fs.ThousandSeparator == fs.DecimalSeparator) fs.ThousandSeparator = ' ';
  const QString short_date = locale.dateFormat(QLocale::ShortFormat);
  const QString short_time = locale.timeFormat(QLocale::ShortFormat);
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
  const QString positive = locale.toCurrencyString(1.0, marker);
  const QString negative = locale.toCurrencyString(-1.0, marker);
  const bool symbol_first = positive.indexOf(marker) < positive.indexOf('1');
  const bool spaced = positive.contains(' ') || positive.contains(QChar(0x00A0)) ||
                      positive.contains(QChar(0x202F));
  // A rendering like "¤1.00" gives 0 + 0 = 0, and one like "1,00 ¤" gives 1 + 2 = 3.
  fs.CurrencyFormat = (symbol_first ? 0 : 1) + (spaced ? 2 : 0);
  // Parentheses are all that is taken from the negative rendering; without them the choice rests
  // on the positive one, so a symbol after the number and a blank gives 8.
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

void InstallLocaleFormatSettings() {
  // Assigns through the shared instance, so functions that take it as their default argument, such
  // as ReadOverride, use the locale's values from then on.
  DefaultFormatSettings() = FormatSettingsFromLocale(QLocale::system());
}

void InstallEngineScrambleSeeds() {
  TRegIniFile reg;
  marl::TScrambleSeeds seeds = marl::GetScrambleSeeds();
  auto read = [&reg](const char* name, uint8_t& seed) {
    // The current seed is the default, so a missing entry changes nothing. A value outside 0 to
    // 255 is ignored, because the cast would cut 256 down to 0.
    int value = reg.ReadInteger("EngineOptions", name, seed);
    if (value >= 0 && value <= 255) seed = static_cast<uint8_t>(value);
  };
  read("RecordSeedA", seeds.record_a);
  read("RecordSeedB", seeds.record_b);
  read("TextSeedA", seeds.text_a);
  read("TextSeedB", seeds.text_b);
  marl::SetScrambleSeeds(seeds);
}

}  // namespace dorvik
