#pragma once
// Merge data: the records a document's merge fields are filled from, and the merge data files
// (CSV) the windows write for them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace dorvik {

// A merge data file cannot be read; the message names the file and the reason.
class EMergeDataError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EMergeDataError"; }
};

// One record: column names with their values (UTF-8), in column order.
class TMergeRecord {
 public:
  TMergeRecord() = default;
  // Pairs names and values by position; missing values are empty, extra values are ignored.
  TMergeRecord(const std::vector<std::string>& names, const std::vector<std::string>& values);

  // Adds a column (a later column of an equal name never wins over an earlier one).
  void Add(const std::string& name, const std::string& value);

  // The value of the column whose name equals `field_name` when letter case, blanks and
  // underscores are ignored ("First Name", "first_name", "FIRSTNAME" are one name); nullopt
  // when there is none.
  std::optional<std::string> Find(std::string_view field_name) const;

  const std::vector<std::string>& Names() const { return names_; }
  const std::vector<std::string>& Values() const { return values_; }

 private:
  std::vector<std::string> names_, values_, keys_;
};

// The name as the records compare it: without blanks and underscores, in lower case.
std::string MergeFieldKey(std::string_view name);

// Parses merge data as a word processor reads a CSV data source: the first line holds the
// column names, each further line one record. Fields are separated by commas; a field in
// double quotes may hold commas, line breaks and doubled quotes (RFC 4180). Lines end in CR LF
// or LF; a blank last line is no record. Text is UTF-8, or Latin-1 when it is not valid UTF-8.
// A record with more fields than the header keeps the first ones.
std::vector<TMergeRecord> ParseMergeData(std::string_view bytes);

// Reads a merge data file as ParseMergeData does. Raises EMergeDataError when the file cannot
// be read.
std::vector<TMergeRecord> ReadMergeDataFile(const std::string& path);

}  // namespace dorvik
