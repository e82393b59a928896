#include "platform/rtl/formatting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {
namespace {

// ===================================================================== decimal digits

// value = 0.d1d2d3... x 10^exponent; digits has no leading or trailing zeros; empty means 0.
struct Decimal {
  bool negative = false;
  bool nan = false;
  bool infinite = false;
  std::string digits;
  int exponent = 0;
};

void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) {
    d.exponent = 0;
    d.negative = false;
  }
}

// The 18 significant digits the platform's conversion works from; the later roundings cut them.
Decimal ToDecimal(double value) {
  Decimal d;
  if (std::isnan(value)) {
    d.nan = true;
    return d;
  }
  d.negative = std::signbit(value);
  if (std::isinf(value)) {
    d.infinite = true;
    return d;
  }
  if (value == 0) {
    d.negative = false;
    return d;
  }
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  d.digits.push_back(text[0]);
  d.digits.append(text.substr(2, e - 2));
  int exp10 = 0;
  const std::string_view exp_text = text.substr(e + 1);
  std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                  exp10);
  d.exponent = exp10 + 1;
  StripTrailingZeros(d);
  return d;
}

Decimal ToDecimal(Currency value) {
  Decimal d;
  const std::int64_t raw = value.Raw();
  d.negative = raw < 0;
  // Through unsigned so that the most negative value has a magnitude.
  std::uint64_t magnitude =
      raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
  d.digits = std::to_string(magnitude);
  d.exponent = static_cast<int>(d.digits.size()) - 4;
  if (magnitude == 0) d.digits.clear();
  // Leading zeros cannot occur; trailing zeros can.
  StripTrailingZeros(d);
  return d;
}

// Keeps at most `significant` digits and at most `decimals` digits after the point, rounding a
// half away from zero.
void RoundDecimal(Decimal& d, int significant, int decimals) {
  if (d.nan || d.infinite || d.digits.empty()) return;
  const long keep = std::min<long>(significant, static_cast<long>(d.exponent) + decimals);
  if (keep >= static_cast<long>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    StripTrailingZeros(d);
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d);
}

std::string SpecialText(const Decimal& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

// Digit at position i (0 = first significant); zeros beyond the stored digits.
char DigitAt(const Decimal& d, long i) {
  return i >= 0 && i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)]
                                                          : '0';
}

std::string PadNumber(long long value, int width) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(s.size()) < width)
    s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// Integer part with optional thousand separators.
std::string IntegerText(const Decimal& d, char thousand) {
  std::string s;
  if (d.exponent <= 0) return "0";
  for (long i = 0; i < d.exponent; ++i) {
    if (thousand != '\0' && i > 0 && (d.exponent - i) % 3 == 0) s += thousand;
    s += DigitAt(d, i);
  }
  return s;
}

std::string GeneralText(Decimal d, int precision, int exp_digits, const FormatSettings& fs) {
  RoundDecimal(d, precision, std::numeric_limits<int>::max() / 2);
  if (d.digits.empty()) return "0";
  std::string s = d.negative ? "-" : "";
  const long n = static_cast<long>(d.digits.size());
  if (d.exponent > precision || d.exponent < -3) {
    s += d.digits[0];
    if (n > 1) {
      s += fs.DecimalSeparator;
      s.append(d.digits, 1, std::string::npos);
    }
    s += 'E';
    const int e = d.exponent - 1;
    if (e < 0) s += '-';
    s += PadNumber(e, exp_digits);
    return s;
  }
  if (d.exponent <= 0) {
    s += '0';
    s += fs.DecimalSeparator;
    s.append(static_cast<std::size_t>(-d.exponent), '0');
    s += d.digits;
    return s;
  }
  s += IntegerText(d, '\0');
  if (n > d.exponent) {
    s += fs.DecimalSeparator;
    s.append(d.digits, static_cast<std::size_t>(d.exponent), std::string::npos);
  }
  return s;
}

std::string ExponentText(Decimal d, int precision, int exp_digits, const FormatSettings& fs) {
  RoundDecimal(d, precision, std::numeric_limits<int>::max() / 2);
  std::string s = d.negative ? "-" : "";
  s += DigitAt(d, 0);
  if (precision > 1) {
    s += fs.DecimalSeparator;
    for (int i = 1; i < precision; ++i) s += DigitAt(d, i);
  }
  const int e = d.digits.empty() ? 0 : d.exponent - 1;
  s += 'E';
  s += e < 0 ? '-' : '+';
  s += PadNumber(e, exp_digits);
  return s;
}

// Unsigned fixed-point text of a rounded decimal.
std::string FixedText(const Decimal& d, int decimals, char thousand, char decimal_separator) {
  std::string s = IntegerText(d, thousand);
  if (decimals > 0) {
    s += decimal_separator;
    for (int i = 0; i < decimals; ++i) s += DigitAt(d, d.exponent + i);
  }
  return s;
}

std::string CurrencyText(const std::string& amount, bool negative, const FormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1:
        return amount + c;
      case 2:
        return c + " " + amount;
      case 3:
        return amount + " " + c;
      default:
        return c + amount;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1:
      return "-" + c + amount;
    case 2:
      return c + "-" + amount;
    case 3:
      return c + amount + "-";
    case 4:
      return "(" + amount + c + ")";
    case 5:
      return "-" + amount + c;
    case 6:
      return amount + "-" + c;
    case 7:
      return amount + c + "-";
    case 8:
      return "-" + amount + " " + c;
    case 9:
      return "-" + c + " " + amount;
    case 10:
      return amount + " " + c + "-";
    case 11:
      return c + " " + amount + "-";
    case 12:
      return c + " " + "-" + amount;
    case 13:
      return amount + "-" + " " + c;
    case 14:
      return "(" + c + " " + amount + ")";
    case 15:
      return "(" + amount + " " + c + ")";
    default:
      return "(" + c + amount + ")";
  }
}

std::string DecimalToText(Decimal d, TFloatFormat format, int precision, int digits,
                          const FormatSettings& fs) {
  if (d.nan || d.infinite) return SpecialText(d);
  precision = std::clamp(precision, 1, 19);
  switch (format) {
    case ffGeneral:
      return GeneralText(d, precision, std::clamp(digits, 0, 4), fs);
    case ffExponent:
      return ExponentText(d, precision, std::clamp(digits, 0, 4), fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      RoundDecimal(d, precision, digits);
      if (d.exponent > precision) return GeneralText(d, precision, 0, fs);
      const char thousand = format == ffFixed ? '\0' : fs.ThousandSeparator;
      const std::string amount = FixedText(d, digits, thousand, fs.DecimalSeparator);
      if (format == ffCurrency) return CurrencyText(amount, d.negative, fs);
      return d.negative ? "-" + amount : amount;
    }
  }
  return {};
}

// ===================================================================== FormatFloat masks

struct MaskSection {
  std::string_view text;
  int int_placeholders = 0;  // 0 and # before the point
  int int_min = 0;           // digits forced by the first 0 before the point
  int dec_max = 0;           // 0 and # after the point
  int dec_min = 0;           // up to the last 0 after the point
  bool thousands = false;
  bool scientific = false;
  int exp_min = 0;
};

std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

MaskSection AnalyseSection(std::string_view text) {
  MaskSection m;
  m.text = text;
  bool after_point = false;
  int first_int_zero = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = text.find(c, i + 1);
      i = close == std::string_view::npos ? text.size() : close;
    } else if (c == '0' || c == '#') {
      if (after_point) {
        ++m.dec_max;
        if (c == '0') m.dec_min = m.dec_max;
      } else {
        if (c == '0' && first_int_zero < 0) first_int_zero = m.int_placeholders;
        ++m.int_placeholders;
      }
    } else if (c == '.') {
      after_point = true;
    } else if (c == ',') {
      m.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < text.size() &&
               (text[i + 1] == '+' || text[i + 1] == '-')) {
      m.scientific = true;
      std::size_t j = i + 2;
      while (j < text.size() && text[j] == '0') {
        ++m.exp_min;
        ++j;
      }
      break;  // everything after the exponent's digits is copied as it stands
    }
  }
  m.int_min = first_int_zero < 0 ? 0 : m.int_placeholders - first_int_zero;
  m.exp_min = std::min(m.exp_min, 4);
  return m;
}

std::string RenderSection(const MaskSection& m, Decimal d, const FormatSettings& fs,
                          bool with_minus) {
  int exponent_value = 0;
  if (m.scientific) {
    RoundDecimal(d, std::max(1, m.int_placeholders + m.dec_max),
                 std::numeric_limits<int>::max() / 2);
    if (!d.digits.empty()) {
      const int shift = std::max(m.int_placeholders, 1);
      exponent_value = d.exponent - shift;
      d.exponent = shift;
    }
  }
  // Integer digits to distribute over the placeholders, right-aligned.
  std::string int_digits;
  for (long i = 0; i < d.exponent; ++i) int_digits += DigitAt(d, i);
  if (static_cast<int>(int_digits.size()) < m.int_min)
    int_digits.insert(0, static_cast<std::size_t>(m.int_min) - int_digits.size(), '0');
  // Fraction digits: as many as the value has, at least dec_min, at most dec_max.
  std::string frac_digits;
  for (int i = 0; i < m.dec_max; ++i) frac_digits += DigitAt(d, d.exponent + i);
  while (static_cast<int>(frac_digits.size()) > m.dec_min && frac_digits.back() == '0')
    frac_digits.pop_back();

  std::string out = with_minus ? "-" : "";
  const int int_count = static_cast<int>(int_digits.size());
  int placeholder = 0;  // integer placeholders met so far
  int next_digit = 0;   // next index into int_digits
  int frac_index = 0;
  bool after_point = false;
  const std::string_view t = m.text;
  auto emit_int_digit = [&](int count) {
    for (int k = 0; k < count && next_digit < int_count; ++k) {
      const int remaining = int_count - next_digit;
      out += int_digits[static_cast<std::size_t>(next_digit++)];
      if (m.thousands && fs.ThousandSeparator != '\0' && remaining > 1 && (remaining - 1) % 3 == 0)
        out += fs.ThousandSeparator;
    }
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\'' || c == '"') {
      const std::size_t close = t.find(c, i + 1);
      const std::size_t end = close == std::string_view::npos ? t.size() : close;
      out.append(t.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '0' || c == '#') {
      if (!after_point) {
        // The first placeholder also takes the digits that have no placeholder of their own.
        const int slots_left = m.int_placeholders - placeholder;
        const int digits_left = int_count - next_digit;
        ++placeholder;
        if (digits_left >= slots_left) emit_int_digit(digits_left - slots_left + 1);
      } else {
        if (frac_index < static_cast<int>(frac_digits.size()))
          out += frac_digits[static_cast<std::size_t>(frac_index)];
        ++frac_index;
      }
    } else if (c == '.') {
      if (!after_point) {
        emit_int_digit(int_count - next_digit);
        after_point = true;
        if (!frac_digits.empty()) out += fs.DecimalSeparator;
      }
    } else if (c == ',') {
      // Thousand separators are placed by digit position, not where the commas stand.
    } else if (m.scientific && (c == 'E' || c == 'e') && i + 1 < t.size() &&
               (t[i + 1] == '+' || t[i + 1] == '-')) {
      emit_int_digit(int_count - next_digit);
      out += c;
      if (exponent_value < 0)
        out += '-';
      else if (t[i + 1] == '+')
        out += '+';
      i += 2;
      int zeros = 0;
      while (i < t.size() && t[i] == '0') {
        ++zeros;
        ++i;
      }
      out += PadNumber(exponent_value, std::min(zeros, 4));
      out.append(t.substr(i));
      break;
    } else {
      out += c;
    }
  }
  emit_int_digit(int_count - next_digit);
  return out;
}

std::string FormatDecimalMask(std::string_view format, const Decimal& value,
                              const FormatSettings& fs, const std::string& general) {
  if (value.nan || value.infinite) return SpecialText(value);
  if (format.empty()) return general;
  const std::vector<std::string_view> sections = SplitSections(format);
  std::size_t index = 0;
  if (value.negative && sections.size() > 1 && !sections[1].empty()) index = 1;
  if (value.digits.empty() && sections.size() > 2 && !sections[2].empty()) index = 2;
  MaskSection m = AnalyseSection(sections[index]);
  // Beyond 18 integer digits a mask cannot show the value; the general form can.
  if (!m.scientific && value.exponent > 18) return general;
  Decimal d = value;
  if (!m.scientific) RoundDecimal(d, 18, m.dec_max);
  if (d.digits.empty() && index != 2 && sections.size() > 2 && !sections[2].empty()) {
    m = AnalyseSection(sections[2]);
    index = 2;
  }
  const bool with_minus = index == 0 && d.negative;
  d.negative = false;
  return RenderSection(m, d, fs, with_minus);
}

// ===================================================================== dates

struct DateParts {
  int year, month, day, hour, minute, second, msec, day_of_week;
};

DateParts Decode(TDateTime value) {
  DateParts p{};
  DecodeDateTime(value, p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
  p.day_of_week = DayOfWeek(value);
  return p;
}

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && SameText(s.substr(at, prefix.size()), prefix);
}

void AppendDateFormat(std::string& out, std::string_view format, const DateParts& p,
                      const FormatSettings& fs, int level) {
  // A format that names itself (ddddd inside the short date format) is expanded once only.
  if (level > 2) return;
  char last_token = ' ';
  bool use_12_hour = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char starter = format[i];
    char token = static_cast<char>(starter >= 'a' && starter <= 'z' ? starter - 32 : starter);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && last_token == 'H') token = 'N';
      last_token = token;
    }
    std::size_t count = 1;
    auto take_count = [&] {
      count = 1;
      while (i + count < format.size() && format[i + count] == starter) ++count;
    };
    switch (token) {
      case 'Y':
        take_count();
        out += count <= 2 ? PadNumber(p.year % 100, 2) : PadNumber(p.year, 4);
        i += count;
        break;
      case 'M':
        take_count();
        if (count <= 2)
          out += PadNumber(p.month, static_cast<int>(count));
        else if (p.month >= 1)
          out += count == 3 ? fs.ShortMonthNames[p.month - 1] : fs.LongMonthNames[p.month - 1];
        i += count;
        break;
      case 'D':
        take_count();
        if (count <= 2)
          out += PadNumber(p.day, static_cast<int>(count));
        else if (count == 3)
          out += fs.ShortDayNames[p.day_of_week - 1];
        else if (count == 4)
          out += fs.LongDayNames[p.day_of_week - 1];
        else if (count == 5)
          AppendDateFormat(out, fs.ShortDateFormat, p, fs, level + 1);
        else
          AppendDateFormat(out, fs.LongDateFormat, p, fs, level + 1);
        i += count;
        break;
      case 'H': {
        take_count();
        // 12-hour clock when an am/pm marker follows before the next hour.
        use_12_hour = false;
        bool quoted = false;
        for (std::size_t j = i + count; j < format.size(); ++j) {
          const char c = format[j];
          if (c == '\'' || c == '"') {
            quoted = !quoted;
          } else if (!quoted && (c == 'A' || c == 'a')) {
            use_12_hour = StartsWithNoCase(format, j, "AM/PM") ||
                          StartsWithNoCase(format, j, "A/P") || StartsWithNoCase(format, j, "AMPM");
            break;
          } else if (!quoted && (c == 'H' || c == 'h')) {
            break;
          }
        }
        int h = p.hour;
        if (use_12_hour) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
        out += PadNumber(h, count >= 2 ? 2 : 1);
        i += count;
        break;
      }
      case 'N':
        take_count();
        out += PadNumber(p.minute, count >= 2 ? 2 : 1);
        i += count;
        break;
      case 'S':
        take_count();
        out += PadNumber(p.second, count >= 2 ? 2 : 1);
        i += count;
        break;
      case 'Z':
        take_count();
        out += PadNumber(p.msec, count >= 3 ? 3 : static_cast<int>(count));
        i += count;
        break;
      case 'T':
        take_count();
        AppendDateFormat(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs,
                         level + 1);
        i += count;
        break;
      case 'C':
        take_count();
        AppendDateFormat(out, fs.ShortDateFormat, p, fs, level + 1);
        if (p.hour != 0 || p.minute != 0 || p.second != 0) {
          out += ' ';
          AppendDateFormat(out, fs.LongTimeFormat, p, fs, level + 1);
        }
        i += count;
        break;
      case 'A':
        if (StartsWithNoCase(format, i, "AM/PM")) {
          out.append(format.substr(p.hour >= 12 ? i + 3 : i, 2));
          i += 5;
        } else if (StartsWithNoCase(format, i, "A/P")) {
          out += format[p.hour >= 12 ? i + 2 : i];
          i += 3;
        } else if (StartsWithNoCase(format, i, "AMPM")) {
          out += p.hour >= 12 ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else if (StartsWithNoCase(format, i, "AAAA")) {
          out += fs.LongDayNames[p.day_of_week - 1];
          i += 4;
        } else if (StartsWithNoCase(format, i, "AAA")) {
          out += fs.ShortDayNames[p.day_of_week - 1];
          i += 3;
        } else {
          out += starter;
          ++i;
        }
        break;
      case '/':
        if (fs.DateSeparator != '\0') out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        if (fs.TimeSeparator != '\0') out += fs.TimeSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        const std::size_t close = format.find(starter, i + 1);
        const std::size_t end = close == std::string_view::npos ? format.size() : close;
        out.append(format.substr(i + 1, end - i - 1));
        i = end + 1;
        break;
      }
      default:
        out += starter;
        ++i;
        break;
    }
  }
}

// ---- date and time scanning

struct Scanner {
  std::string_view s;
  std::size_t pos = 0;

  void SkipBlanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool AtEnd() const { return pos >= s.size(); }
  // Up to four digits; returns false when none are there.
  bool Number(int& value, int& digit_count) {
    SkipBlanks();
    value = 0;
    digit_count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && digit_count < 4) {
      value = value * 10 + (s[pos] - '0');
      ++pos;
      ++digit_count;
    }
    return digit_count > 0 && !(pos < s.size() && s[pos] >= '0' && s[pos] <= '9');
  }
  bool Char(char c) {
    SkipBlanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool Text(std::string_view word) {
    SkipBlanks();
    if (!word.empty() && StartsWithNoCase(s, pos, word)) {
      pos += word.size();
      return true;
    }
    return false;
  }
};

enum class DateOrder { kMDY, kDMY, kYMD };

DateOrder GetDateOrder(std::string_view format) {
  for (char c : format) {
    switch (c) {
      case 'd':
      case 'D':
        return DateOrder::kDMY;
      case 'y':
      case 'Y':
        return DateOrder::kYMD;
      case 'm':
      case 'M':
        return DateOrder::kMDY;
      default:
        break;
    }
  }
  return DateOrder::kMDY;
}

bool ScanDate(Scanner& sc, TDateTime& date, const FormatSettings& fs) {
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!sc.Number(n1, l1) || !sc.Char(fs.DateSeparator) || !sc.Number(n2, l2)) return false;
  const bool has_year = sc.Char(fs.DateSeparator);
  if (has_year && !sc.Number(n3, l3)) return false;
  const DateOrder order = GetDateOrder(fs.ShortDateFormat);
  int y, m, d, year_digits;
  if (!has_year) {
    y = YearOf(Now());
    year_digits = 4;
    if (order == DateOrder::kDMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else {
    switch (order) {
      case DateOrder::kMDY:
        m = n1;
        d = n2;
        y = n3;
        year_digits = l3;
        break;
      case DateOrder::kDMY:
        d = n1;
        m = n2;
        y = n3;
        year_digits = l3;
        break;
      default:
        y = n1;
        m = n2;
        d = n3;
        year_digits = l1;
        break;
    }
  }
  if (year_digits <= 2) {
    const int window = fs.TwoDigitYearCenturyWindow;
    const int century_base = YearOf(Now()) - window;
    y += century_base / 100 * 100;
    if (window > 0 && y < century_base) y += 100;
  }
  sc.SkipBlanks();
  return TryEncodeDate(y, m, d, date);
}

bool ScanTime(Scanner& sc, TDateTime& time, const FormatSettings& fs) {
  int base_hour = -1;
  if (sc.Text(fs.TimeAMString) || sc.Text("AM"))
    base_hour = 0;
  else if (sc.Text(fs.TimePMString) || sc.Text("PM"))
    base_hour = 12;
  int hour, minute = 0, second = 0, msec = 0, digits;
  if (!sc.Number(hour, digits)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(minute, digits)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(second, digits)) return false;
      if (sc.Char(fs.DecimalSeparator) && !sc.Number(msec, digits)) return false;
    }
  }
  if (base_hour < 0) {
    if (sc.Text(fs.TimeAMString) || sc.Text("AM"))
      base_hour = 0;
    else if (sc.Text(fs.TimePMString) || sc.Text("PM"))
      base_hour = 12;
  }
  if (base_hour >= 0) {
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  sc.SkipBlanks();
  return TryEncodeTime(hour, minute, second, msec, time);
}

[[noreturn]] void ConvertError(const char* pattern, std::string_view text) {
  std::string message = pattern;
  message.replace(message.find("%s"), 2, text);
  throw EConvertError(message);
}

// ===================================================================== numbers from text

bool ParseInteger(std::string_view s, std::int64_t min, std::int64_t max, std::uint64_t hex_max,
                  int hex_bits, std::int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  std::uint64_t magnitude = 0;
  const auto res = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  if (base == 16) {
    if (magnitude > hex_max) return false;
    // Hexadecimal texts give the bits of the value: $FFFFFFFF is -1 for a 32-bit integer.
    std::int64_t v;
    if (hex_bits == 64)
      v = static_cast<std::int64_t>(magnitude);
    else
      v = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    out = negative ? -v : v;
    return !(negative && v == min);
  }
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(max) + 1) return false;
    out = magnitude == static_cast<std::uint64_t>(max) + 1 ? min
                                                           : -static_cast<std::int64_t>(magnitude);
    return out >= min;
  }
  if (magnitude > static_cast<std::uint64_t>(max)) return false;
  out = static_cast<std::int64_t>(magnitude);
  return true;
}

// Parsed decimal text: sign, digits without the point, and the power of ten to apply.
struct NumberText {
  bool negative = false;
  std::string digits;
  long exponent = 0;  // value = digits x 10^exponent
};

bool ScanNumberText(std::string_view s, const FormatSettings& fs, NumberText& n) {
  std::size_t i = 0, end = s.size();
  while (i < end && s[i] == ' ') ++i;
  while (end > i && s[end - 1] == ' ') --end;
  if (i < end && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
  bool any_digit = false, point = false;
  for (; i < end; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      n.digits += c;
      if (point) --n.exponent;
    } else if (c == fs.DecimalSeparator && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < end && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i >= end) return false;
    long e = 0;
    for (; i < end; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    n.exponent += exp_negative ? -e : e;
  }
  return i == end;
}

bool TextToDouble(std::string_view s, const FormatSettings& fs, double& out) {
  NumberText n;
  if (!ScanNumberText(s, fs, n)) return false;
  const std::string text = n.digits + "e" + std::to_string(n.exponent);
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is no valid number.
    const long magnitude = n.exponent + static_cast<long>(n.digits.size());
    if (magnitude > 0) return false;
    v = 0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  out = n.negative ? -v : v;
  return true;
}

bool TextToCurrency(std::string_view s, const FormatSettings& fs, Currency& out) {
  NumberText n;
  if (!ScanNumberText(s, fs, n)) return false;
  // Shift to ten-thousandths, then round what falls off half to even.
  std::string digits = n.digits;
  long shift = n.exponent + 4;
  std::string dropped;
  if (shift >= 0) {
    if (shift > 40) shift = 40;
    digits.append(static_cast<std::size_t>(shift), '0');
  } else {
    const std::size_t cut = static_cast<std::size_t>(-shift);
    if (cut >= digits.size()) {
      dropped = std::string(cut - digits.size(), '0') + digits;
      digits = "0";
    } else {
      dropped = digits.substr(digits.size() - cut);
      digits.resize(digits.size() - cut);
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > 19) return false;
  unsigned __int128 magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
  if (!dropped.empty()) {
    const bool over_half =
        dropped[0] > '5' ||
        (dropped[0] == '5' && dropped.find_first_not_of('0', 1) != std::string::npos);
    const bool exactly_half = dropped[0] == '5' && !over_half;
    if (over_half || (exactly_half && magnitude % 2 == 1)) ++magnitude;
  }
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) +
      (n.negative ? 1 : 0);
  if (magnitude > limit) return false;
  const std::int64_t raw =
      n.negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(magnitude))
                 : static_cast<std::int64_t>(magnitude);
  out = Currency::FromRaw(raw);
  return true;
}

// ===================================================================== Format

[[noreturn]] void FormatError(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// The first `count` characters (code points) of a UTF-8 text.
std::string Utf8Prefix(std::string_view s, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < s.size(); ++n) {
    ++end;
    while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(s.substr(0, end));
}

// Pads to `width` characters (code points, not bytes).
std::string Justify(std::string text, int width, bool left) {
  const std::size_t length = Utf8Length(text);
  if (width > 0 && length < static_cast<std::size_t>(width)) {
    const std::size_t pad = static_cast<std::size_t>(width) - length;
    if (left)
      text.append(pad, ' ');
    else
      text.insert(0, pad, ' ');
  }
  return text;
}

}  // namespace

// ===================================================================== public: dates

std::string FormatDateTime(std::string_view format, TDateTime value, const FormatSettings& fs) {
  std::string out;
  AppendDateFormat(out, format.empty() ? std::string_view("C") : format, Decode(value), fs, 0);
  return out;
}

std::string DateToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime("ddddd", value, fs);
}
std::string TimeToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime("tt", value, fs);
}
std::string DateTimeToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime("c", value, fs);
}

bool TryStrToDate(std::string_view s, TDateTime& value, const FormatSettings& fs) {
  Scanner sc{s};
  TDateTime d;
  if (!ScanDate(sc, d, fs) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

TDateTime StrToDate(std::string_view s, const FormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(s, v, fs)) ConvertError("'%s' is not a valid date", s);
  return v;
}

TDateTime StrToDateDef(std::string_view s, TDateTime fallback, const FormatSettings& fs) {
  TDateTime v;
  return TryStrToDate(s, v, fs) ? v : fallback;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const FormatSettings& fs) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

TDateTime StrToTime(std::string_view s, const FormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) ConvertError("'%s' is not a valid time", s);
  return v;
}

TDateTime StrToTimeDef(std::string_view s, TDateTime fallback, const FormatSettings& fs) {
  TDateTime v;
  return TryStrToTime(s, v, fs) ? v : fallback;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const FormatSettings& fs) {
  Scanner sc{s};
  TDateTime date, time = 0;
  if (ScanDate(sc, date, fs) && (sc.AtEnd() || (ScanTime(sc, time, fs) && sc.AtEnd()))) {
    value = ComposeDateTime(date, time);
    return true;
  }
  return TryStrToTime(s, value, fs);
}

TDateTime StrToDateTime(std::string_view s, const FormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) ConvertError("'%s' is not a valid date and time", s);
  return v;
}

TDateTime StrToDateTimeDef(std::string_view s, TDateTime fallback, const FormatSettings& fs) {
  TDateTime v;
  return TryStrToDateTime(s, v, fs) ? v : fallback;
}

// ===================================================================== public: numbers

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const FormatSettings& fs) {
  return DecimalToText(ToDecimal(value), format, std::min(precision, 18), digits, fs);
}

std::string FloatToStr(double value, const FormatSettings& fs) {
  return FloatToStrF(value, ffGeneral, 15, 0, fs);
}

std::string FormatFloat(std::string_view format, double value, const FormatSettings& fs) {
  Decimal d = ToDecimal(value);
  RoundDecimal(d, 15, std::numeric_limits<int>::max() / 2);
  return FormatDecimalMask(format, d, fs, FloatToStr(value, fs));
}

std::string FormatCurr(std::string_view format, Currency value, const FormatSettings& fs) {
  return FormatDecimalMask(format, ToDecimal(value), fs, CurrToStr(value, fs));
}

std::string CurrToStr(Currency value, const FormatSettings& fs) {
  return DecimalToText(ToDecimal(value), ffGeneral, 19, 0, fs);
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const FormatSettings& fs) {
  return DecimalToText(ToDecimal(value), format, 19, digits, fs);
}

bool TryStrToInt64(std::string_view s, std::int64_t& value) {
  return ParseInteger(s, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<std::uint64_t>::max(), 64, value);
}

bool TryStrToInt(std::string_view s, int& value) {
  std::int64_t v;
  if (!ParseInteger(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                    std::numeric_limits<std::uint32_t>::max(), 32, v))
    return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v)) ConvertError("'%s' is not a valid integer value", s);
  return v;
}

int StrToIntDef(std::string_view s, int fallback) {
  int v;
  return TryStrToInt(s, v) ? v : fallback;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) ConvertError("'%s' is not a valid integer value", s);
  return v;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t fallback) {
  std::int64_t v;
  return TryStrToInt64(s, v) ? v : fallback;
}

bool TryStrToFloat(std::string_view s, double& value, const FormatSettings& fs) {
  return TextToDouble(s, fs, value);
}

double StrToFloat(std::string_view s, const FormatSettings& fs) {
  double v;
  if (!TextToDouble(s, fs, v)) ConvertError("'%s' is not a valid floating point value", s);
  return v;
}

double StrToFloatDef(std::string_view s, double fallback, const FormatSettings& fs) {
  double v;
  return TextToDouble(s, fs, v) ? v : fallback;
}

bool TryStrToCurr(std::string_view s, Currency& value, const FormatSettings& fs) {
  return TextToCurrency(s, fs, value);
}

Currency StrToCurr(std::string_view s, const FormatSettings& fs) {
  Currency v;
  if (!TextToCurrency(s, fs, v)) ConvertError("'%s' is not a valid floating point value", s);
  return v;
}

Currency StrToCurrDef(std::string_view s, Currency fallback, const FormatSettings& fs) {
  Currency v;
  return TextToCurrency(s, fs, v) ? v : fallback;
}

// ===================================================================== public: Format

FormatArg& FormatArg::operator=(const FormatArg& other) {
  kind = other.kind;
  i = other.i;
  u = other.u;
  f = other.f;
  c = other.c;
  p = other.p;
  ch = other.ch;
  bits = other.bits;
  s = other.s.data() == &other.ch ? std::string_view(&ch, 1) : other.s;
  return *this;
}

std::string FormatArgs(const FormatSettings& fs, std::string_view format,
                       const std::vector<FormatArg>& args) {
  std::string out;
  std::size_t next_arg = 0;
  std::size_t i = 0;
  auto take_arg = [&]() -> const FormatArg& {
    if (next_arg >= args.size()) FormatError(format);
    return args[next_arg++];
  };
  // A number or "*" (taken from the arguments); -1 when absent.
  auto read_number = [&]() -> int {
    if (i < format.size() && format[i] == '*') {
      ++i;
      const FormatArg& a = take_arg();
      if (a.kind != FormatArg::Kind::kInt && a.kind != FormatArg::Kind::kUnsigned)
        FormatError(format);
      const long long v = a.kind == FormatArg::Kind::kInt ? a.i : static_cast<long long>(a.u);
      return static_cast<int>(std::clamp<long long>(v, 0, 100000));
    }
    if (i >= format.size() || format[i] < '0' || format[i] > '9') return -1;
    long long v = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      v = std::min<long long>(v * 10 + (format[i] - '0'), 100000);
      ++i;
    }
    return static_cast<int>(v);
  };
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= format.size()) FormatError(format);
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    int number = read_number();
    if (i < format.size() && format[i] == ':') {
      if (number < 0) number = 0;
      next_arg = static_cast<std::size_t>(number);
      ++i;
      number = -1;
    }
    bool left = false;
    if (number < 0 && i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = number >= 0 ? number : read_number();
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = read_number();
      if (precision < 0) precision = 0;
    }
    if (i >= format.size()) FormatError(format);
    const char type =
        static_cast<char>(format[i] >= 'A' && format[i] <= 'Z' ? format[i] + 32 : format[i]);
    ++i;
    const FormatArg& a = take_arg();
    using Kind = FormatArg::Kind;
    const bool is_int = a.kind == Kind::kInt || a.kind == Kind::kUnsigned;
    const bool is_float = a.kind == Kind::kFloat || a.kind == Kind::kCurrency;
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (!is_int) FormatError(format);
        bool negative = false;
        std::string digits;
        if (type == 'x') {
          const std::uint64_t bits = a.kind == Kind::kInt ? static_cast<std::uint64_t>(a.i) : a.u;
          digits = IntToHexBits(a.bits >= 64 ? bits : bits & ((std::uint64_t{1} << a.bits) - 1), 0);
        } else if (a.kind == Kind::kInt && type == 'd') {
          negative = a.i < 0;
          digits = std::to_string(a.i < 0 ? 0 - static_cast<std::uint64_t>(a.i)
                                          : static_cast<std::uint64_t>(a.i));
        } else {
          digits = std::to_string(a.kind == Kind::kInt ? static_cast<std::uint64_t>(a.i) : a.u);
        }
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
          digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        text = negative ? "-" + digits : digits;
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (!is_float) FormatError(format);
        const Decimal d = a.kind == Kind::kFloat ? ToDecimal(a.f) : ToDecimal(a.c);
        const int float_precision = a.kind == Kind::kFloat ? 15 : 19;
        switch (type) {
          case 'e':
            text = DecimalToText(d, ffExponent, precision < 0 ? 15 : precision, 3, fs);
            break;
          case 'f':
            text = DecimalToText(d, ffFixed, float_precision, precision < 0 ? 2 : precision, fs);
            break;
          case 'g':
            text = DecimalToText(d, ffGeneral, precision < 0 ? float_precision : precision, 0, fs);
            break;
          case 'n':
            text = DecimalToText(d, ffNumber, float_precision, precision < 0 ? 2 : precision, fs);
            break;
          default:
            text = DecimalToText(d, ffCurrency, float_precision,
                                 precision < 0 ? fs.CurrencyDecimals : precision, fs);
            break;
        }
        break;
      }
      case 's':
        if (a.kind != Kind::kString) FormatError(format);
        text = precision >= 0 ? Utf8Prefix(a.s, static_cast<std::size_t>(precision))
                              : std::string(a.s);
        break;
      case 'p':
        if (a.kind != Kind::kPointer) FormatError(format);
        text = IntToHex(reinterpret_cast<std::uintptr_t>(a.p), static_cast<int>(sizeof(void*) * 2));
        break;
      default:
        FormatError(format);
    }
    out += Justify(std::move(text), width, left);
  }
  return out;
}

}  // namespace dorvik
