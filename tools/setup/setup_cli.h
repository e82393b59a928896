#pragma once
// The command line of dorvik-setup:
//
//   dorvik-setup DIR [--sample-data] [--personal] [--sample-day YYYY-MM-DD]
//
// makes or completes the program folder DIR (program_folder.h): --personal writes Version.ini,
// --sample-data fills the sample data (sample_data.h), dated relative to --sample-day (default
// today). It prints what it made on `out`; differences between an existing table and its
// description are printed as warnings on `err` and leave the table as it is.
// Exit status: 0 done, 1 the folder could not be made (the reason on `err`), 2 bad arguments
// (the fault and the usage on `err`).

#include <iosfwd>
#include <string>
#include <vector>

namespace dorvik::setup {

int RunSetup(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dorvik::setup
