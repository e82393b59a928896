#pragma once
// The installation: makes a working program folder, or completes one. It creates the folders the
// programs use, `Version.ini` for a personal installation, every table that has a description
// (schema/table_schema.h) in its folder (`Data/Marl/` but for the store list of
// `Forecast/LocalData/`), the alarm program's sound `Sound/Notify.wav`, the installation's
// secret in the user's settings folder, the default Word mail-merge template
// `MailMergeTemplates/Standard 1.docx` and the quotation's three example Word templates under
// `QuoteTemplates/` (mail_merge_template.h), and, when asked, the sample data
// of sample_data.h.
//
// Running it again on a folder adds what is missing and changes nothing that is there: a folder,
// `Version.ini`, sound, template or table that exists is kept as it is (a table whose layout
// differs from its description is reported, not changed), and sample data goes only into empty
// tables.
//
// The installation belongs to the user who makes it: the program folder and its folders are
// made private (0700) and its files 0600 (programs make theirs so too, KeepNewFilesPrivate). A
// folder that is there and open to other users is closed to them and reported, and so is every
// file below the program folder.

#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik::setup {

// The folders of a program folder, relative to it, each ending in '/', parents before children.
const std::vector<std::string>& ProgramFolderDirectories();

// The folder of the tables under a program folder: "Data/Marl/".
inline constexpr char kTableFolder[] = "Data/Marl/";
// The key of ForecastText's one row.
inline constexpr char kForecastTextRowKey[] = "1";
// The alarm program's reminder sound under a program folder.
inline constexpr char kNotifySoundFolder[] = "Sound/";
inline constexpr char kNotifySoundFile[] = "Notify.wav";

struct SetupOptions {
  bool personal = false;     // write the personal-mode marker Version.ini
  bool sample_data = false;  // fill the sample data set (sample_data.h)
  // The day the sample data's dates are relative to; 0 for today (platform/rtl's clock).
  TDateTime sample_day = 0;
  // Make the installation's secret (platform/settings) when it is missing.
  bool make_secret = true;
};

struct SetupResult {
  std::vector<std::string> created_folders;  // relative, as ProgramFolderDirectories names them
  // Folders that were open to other users and were made private: "<relative> (was <mode>)",
  // the program folder itself as "./".
  std::vector<std::string> made_private;
  // Files anywhere below the program folder that were open to other users and were made private
  // (group and other access taken off): "<relative> (was <mode>)", in name order.
  std::vector<std::string> made_private_files;
  std::vector<std::string> created_tables;
  std::vector<std::string> kept_tables;  // tables that were there already
  // Tables whose layout differs from their description, one line a difference, each starting
  // with the table's name.
  std::vector<std::string> layout_differences;
  bool version_ini_created = false;
  bool notify_sound_created = false;         // Sound/Notify.wav written
  bool mail_merge_template_created = false;  // MailMergeTemplates/Standard 1.docx written
  std::vector<std::string>
      word_templates_created;  // the quotation's examples, as paths in the folder
  std::vector<std::string> report_templates_created;  // paths in the program folder
  // The sample data's templates (sample_templates.h) written, as paths in the program folder.
  std::vector<std::string> sample_templates_created;
  bool forecast_text_row_added = false;  // the empty row of ForecastText written
  bool sample_data_added = false;
  // Why the sample data was not added, when it was asked for and not added.
  std::string sample_data_skipped;
};

// Makes or completes the program folder `folder` (created with its parents when missing).
// Raises EOSError when a folder or file cannot be made (the message names it and the reason),
// EDocxError when the mail-merge template cannot be written,
// the engine's errors when a table cannot be made or filled, ESettingsError when the secret
// cannot be made.
SetupResult MakeProgramFolder(const std::string& folder, const SetupOptions& options);

}  // namespace dorvik::setup
