// The one date and one time format every program of the installation shows: the short date
// format and the time format of the user's locale, fixed at the client's first start in the
// settings store ("FormatSettings\ShortDateFormat" and "FormatSettings\LongTimeFormat", masks of
// the system's FormatDateTime with their separators written out) and read from there by the
// client, the local server and the alarm program. Field texts, the "ddddd"/"t"/"tt" masks and
// every date and time box (QDateEdit, QTimeEdit, QDateTimeEdit, also the data-aware ones) follow
// DefaultFormatSettings(), whose short and long time formats are both the one time format.
#pragma once

#include <QLocale>
#include <QString>
#include <string>

#include "platform/rtl/format_settings.h"

class QDateTimeEdit;
class QWidget;

namespace dorvik {

inline constexpr char kFormatSettingsSection[] = "FormatSettings";

// The separators, date and time formats, names and currency layout of `locale` as the system's
// FormatSettings (the C locale gives US English). Separators the settings cannot hold as one
// byte fall back: '.' for decimals, ' ' for grouping.
FormatSettings FormatSettingsFromLocale(const QLocale& locale);

// `settings` showing dates in `short_date` and times in `time` (both the short and the long time
// format); the date and time separators become the first separator of each mask.
FormatSettings WithDisplayFormats(FormatSettings settings, const std::string& short_date,
                                  const std::string& time);

// DefaultFormatSettings() := the user's locale with the installation's two formats. Where the
// settings store has none yet they are the locale's, and `write_missing` keeps them there (the
// client's first start). A settings file that cannot be read or written leaves the locale's.
void InstallDisplayFormats(bool write_missing);

// Changes the two formats for the rest of the run (the settings store keeps its own) and shows
// them in every date and time box now open.
void SetDisplayFormats(const std::string& short_date, const std::string& time);

// A FormatDateTime mask as a Qt date/time format of the same look ("dd/mm/yyyy" -> "dd/MM/yyyy",
// "h:nn ampm" -> "h:mm AP"), the separators those of `settings`.
QString QtDateTimeFormat(const std::string& mask, const FormatSettings& settings);

// Gives a date, time or date-and-time box the formats of DefaultFormatSettings(); which of the
// three it shows is what its own format showed the first time. The application does this for
// every box before it first shows.
void ApplyDisplayFormats(QDateTimeEdit& edit);

}  // namespace dorvik
