#pragma once
// The locale values that formatting and parsing read. Every formatting function takes one of
// these explicitly; nothing here reads the C locale.

#include <string>

namespace dorvik {

struct FormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::string TimeAMString;
  std::string TimePMString;
  std::string CurrencyString;
  // Position of the currency string for positive amounts (0 "$1", 1 "1$", 2 "$ 1", 3 "1 $").
  int CurrencyFormat = 0;
  // Layout of negative amounts, 0..15 as the Windows LOCALE_INEGCURR values ("($1)", "-$1", ...).
  int NegCurrFormat = 0;
  int CurrencyDecimals = 2;
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  // Sunday first.
  std::string ShortDayNames[7];
  std::string LongDayNames[7];
  // Two-digit years are read within this many years before now (0: the current century).
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings that functions use when none are passed. Starts as US English
// ("m/d/yyyy", "h:mm AMPM", "$", '.' and ','); the program may change it at start-up.
// Not synchronised: change it before other threads format.
FormatSettings& DefaultFormatSettings();

// The values of the US English Windows locale (the start value of DefaultFormatSettings()).
FormatSettings UsEnglishFormatSettings();

// Culture-independent settings ('.' decimals, "MM/dd/yyyy", "HH:mm:ss") for stored texts.
FormatSettings InvariantFormatSettings();

}  // namespace dorvik
