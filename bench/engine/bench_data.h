#pragma once
// The engine benchmark's data and workload: one seeded generator makes the rows both engines
// load (an account table shaped like the CRM's, and the regions each user sees) and the
// arguments of every measured operation, so both sides answer the very same requests.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/date_time.h"

namespace dorvik::bench {

struct Account {
  std::string AccountNo;    // primary key
  std::string AccountName;  // indexed (ByName)
  std::string Address1;
  std::string Address2;  // empty for about half the rows
  std::string City;      // not indexed: the full-scan filter
  std::string State;
  std::string PostCode;  // not indexed: the ORDER BY
  std::string Country;
  std::string Phone;
  std::string Fax;  // NULL for about a third of the rows (HasFax false)
  bool HasFax = true;
  std::string Email;
  std::string WebSite;
  std::string Region;  // indexed (ByRegion); joined with Regions
  std::string Industry;
  std::string SalesRep;
  std::string RecordState;    // "Active Record" or, for 5%, "Deleted Record"
  TDateTime InsertDate = 0;   // whole seconds
  TDateTime LastContact = 0;  // whole days; indexed (ByContact)
  bool Active = true;
  double Credit = 0;  // quarters: exact in binary, so sums agree whatever the order
};

struct RegionRow {
  int32_t RegionID = 0;
  std::string UserName;
  std::string Region;
};

struct DateRange {
  TDateTime From = 0;
  TDateTime To = 0;
};

struct AccountSearch {
  std::string UserName;
  std::string NamePrefix;
};

struct Workload {
  int32_t Rows = 0;
  std::vector<Account> Accounts;       // the bulk insert
  std::vector<Account> SingleInserts;  // one transaction each, keys not among Accounts
  std::vector<RegionRow> Regions;
  std::vector<std::string> LookupKeys;   // existing primary keys
  std::vector<DateRange> ContactRanges;  // ranges of the LastContact index
  // The first of those, for the table component's filter (fewer: it reads far more records).
  std::vector<std::string> TableLookupKeys;
  std::vector<DateRange> TableContactRanges;
  std::vector<std::string> ScanCities;    // full scans filtered on City
  std::vector<std::string> NamePrefixes;  // LIKE 'prefix%' on AccountName
  std::vector<AccountSearch> Searches;    // the region join
  std::string UpdateIndustry;             // UPDATE of 10%
  std::string DeleteIndustry;             // DELETE of 10%
};

// Deterministic for a given row count and seed.
Workload MakeWorkload(int32_t rows, uint64_t seed);

// "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS": SQLite's stored form and the hash's canonical text.
std::string DateText(TDateTime value);
std::string TimestampText(TDateTime value);

// Result hashing shared by both sides. A row is hashed from its values in column order; NULL
// and the empty string hash alike (the engine stores an empty string as NULL); numbers hash
// by value, so an integer 5 and a float 5.0 agree; dates and timestamps hash as their text.
class RowHasher {
 public:
  void Null();
  void Text(const char* data, size_t size);
  void Number(double value);
  void Integer(int64_t value);
  void EndRow();
  // Ordered results chain the rows; unordered ones add them, so any order agrees.
  uint64_t Ordered() const { return ordered_; }
  uint64_t Unordered() const { return unordered_ ^ (static_cast<uint64_t>(rows_) << 48); }
  int64_t Rows() const { return rows_; }

 private:
  void Mix(uint8_t tag, const void* data, size_t size);
  uint64_t row_ = 0xcbf29ce484222325ULL;
  uint64_t ordered_ = 0;
  uint64_t unordered_ = 0;
  int64_t rows_ = 0;
};

}  // namespace dorvik::bench
