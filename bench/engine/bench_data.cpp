/*
 * Makes the rows and request values of a database benchmark from one seed, and hashes rows read
 * back so that two engines' results can be compared. MakeWorkload draws all its random values from
 * a single Random, so one added or moved draw changes what follows it. The accounts come first
 * because lookup keys, name prefixes and searches are then picked from them. DateText and
 * TimestampText turn dates into text; RowHasher takes a row's values one by one, and EndRow folds
 * the finished row into the totals.
 */
#include "bench/engine/bench_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace dorvik::bench {

namespace {

// SplitMix64: the state advances by a fixed odd step and a mixed copy of it is returned, so the
// seed alone fixes the sequence.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // The bound must not be 0; results run from 0 to bound - 1.
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

 private:
  uint64_t state_;
};

// Names are capitalized once and lower case after, and so are the LIKE prefixes: a rule that
// ignores case and one that doesn't pick the same rows.
constexpr const char* kSyllables[] = {"bar", "cor", "dal", "fen", "gar", "hol", "kin", "lom",
                                      "mar", "nor", "pel", "qua", "ros", "sal", "tor", "val",
                                      "wen", "yar", "zel", "ash", "bel", "cal", "dun", "elm"};
constexpr int kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
constexpr const char* kSuffixes[] = {"Systems", "Trading", "Holdings", "Partners",
                                     "Works",   "Group",   "Labs",     "Foods"};
constexpr const char* kIndustries[] = {"Agriculture", "Banking", "Construction", "Education",
                                       "Energy",      "Health",  "Logistics",    "Media",
                                       "Retail",      "Software"};
constexpr const char* kCountries[] = {"Norway",  "Sweden",  "Denmark",
                                      "Finland", "Iceland", "Estonia"};
constexpr int kCityCount = 200;
constexpr int kRegionCount = 50;
constexpr int kUserCount = 10;
constexpr int kRegionsPerUser = 5;

// Expects a lower-case ASCII first letter, as every syllable has; the shift would garble other
// characters.
std::string Capitalized(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

std::string Word(Random& random, int syllables) {
  std::string word;
  for (int i = 0; i < syllables; ++i) word += kSyllables[random.Below(kSyllableCount)];
  return Capitalized(word);
}

std::string Digits(uint64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", width, static_cast<unsigned long long>(value));
  return text;
}

// The syllable pair alone keeps the 200 names distinct: indexes sharing a first syllable are 24
// apart, which moves the second syllable by one. Index 25 takes "cor", then (1 + 75) % 24 = 4,
// "gar", and being odd becomes "Corgarstad0".
std::string CityName(int index) {
  return Capitalized(std::string(kSyllables[index % kSyllableCount]) +
                     kSyllables[(index / kSyllableCount + 3 * index) % kSyllableCount]) +
         (index % 2 == 0 ? "by" : "stad") + std::to_string(index / 48);
}

std::string RegionName(int index) { return "Region " + Digits(index, 2); }
std::string UserName(int index) { return "user" + std::to_string(index); }

// The number must be unique within a workload. Multiplying by an odd constant modulo 2^32 keeps
// distinct numbers distinct: 1 gives AC2654435761, while 2 wraps round to AC1013904226.
Account MakeAccount(Random& random, uint32_t number) {
  Account a;
  // Keys arrive in no order, as numbers made from user names and clock readings do.
  a.AccountNo = "AC" + Digits(static_cast<uint32_t>(number * 2654435761U), 10);
  a.AccountName = Word(random, 3) + " " + kSuffixes[random.Below(8)];
  a.Address1 = std::to_string(1 + random.Below(300)) + " " + Word(random, 2) + " Street";
  if (random.Below(2) == 0) a.Address2 = "Floor " + std::to_string(1 + random.Below(20));
  // State and country are derived from the city's index, so a city has the same ones in every row.
  const int city = static_cast<int>(random.Below(kCityCount));
  a.City = CityName(city);
  a.State = "State " + Digits(city % 20, 2);
  a.PostCode = Digits(random.Below(100000), 5);
  a.Country = kCountries[city % 6];
  a.Phone = "+47 " + Digits(random.Below(100000000), 8);
  a.HasFax = random.Below(3) != 0;
  if (a.HasFax) a.Fax = "+47 " + Digits(random.Below(100000000), 8);
  a.Email = "info" + std::to_string(number) + "@example.com";
  a.WebSite = "www." + Word(random, 2) + ".example.com";
  a.Region = RegionName(static_cast<int>(random.Below(kRegionCount)));
  a.Industry = kIndustries[random.Below(10)];
  a.SalesRep = "Rep " + Word(random, 2);
  a.RecordState = random.Below(20) == 0 ? "Deleted Record" : "Active Record";
  const TDateTime base = EncodeDate(2015, 1, 1);
  a.LastContact = base + random.Below(3650);
  a.InsertDate = base + random.Below(3650) + random.Below(86400) / 86400.0;
  a.Active = random.Below(4) != 0;
  // Quarters are exact in binary, so the amount has no rounding error of its own.
  a.Credit = static_cast<double>(random.Below(40000000)) / 4.0;
  return a;
}

}  // namespace

Workload MakeWorkload(int32_t rows, uint64_t seed) {
  Workload w;
  w.Rows = rows;
  Random random(seed);
  w.Accounts.reserve(rows);
  for (int32_t i = 0; i < rows; ++i) w.Accounts.push_back(MakeAccount(random, i));
  const int32_t singles = rows / 10 < 1000 ? rows / 10 : 1000;
  // Numbering goes on from the table's last row, so these keys collide with none already in it.
  for (int32_t i = 0; i < singles; ++i) w.SingleInserts.push_back(MakeAccount(random, rows + i));
  int32_t id = 1;
  for (int user = 0; user < kUserCount; ++user) {
    for (int k = 0; k < kRegionsPerUser; ++k) {
      // Steps of 3 span 12 of the 50 regions, so a user's five are all different: user 9 starts at
      // 63 % 50 = 13 and ends at 25.
      w.Regions.push_back({id++, UserName(user), RegionName((user * 7 + k * 3) % kRegionCount)});
    }
  }
  // Request counts grow with the table up to a fixed number.
  const int lookups = std::min(2000, std::max(rows / 10, 20));
  // 10,000 rows give 1,000 lookups and 50 ranges; 400 rows give 40 and the minimum of 5.
  const int ranges = std::min(50, std::max(rows / 200, 5));
  for (int i = 0; i < lookups; ++i) {
    // Drawn with replacement, so a key can repeat, but it always belongs to an account of the
    // table. This needs at least one row.
    w.LookupKeys.push_back(w.Accounts[random.Below(rows)].AccountNo);
  }
  const TDateTime base = EncodeDate(2015, 1, 1);
  for (int i = 0; i < ranges; ++i) {
    // The latest range ends on day 3645, still inside the 0 to 3649 that LastContact is drawn
    // from.
    const TDateTime from = base + random.Below(3640);
    w.ContactRanges.push_back({from, from + 6});
  }
  w.TableLookupKeys.assign(w.LookupKeys.begin(),
                           w.LookupKeys.begin() + std::min<size_t>(50, w.LookupKeys.size()));
  w.TableContactRanges.assign(
      w.ContactRanges.begin(),
      w.ContactRanges.begin() + std::min<size_t>(5, w.ContactRanges.size()));
  for (int i = 0; i < 3; ++i)
    w.ScanCities.push_back(CityName(static_cast<int>(random.Below(kCityCount))));
  for (int i = 0; i < 20; ++i) {
    // Names start with three syllables of three letters, so five characters always exist: the
    // first syllable and two letters of the second.
    w.NamePrefixes.push_back(w.Accounts[random.Below(rows)].AccountName.substr(0, 5));
  }
  for (int i = 0; i < 10; ++i) {
    w.Searches.push_back({UserName(static_cast<int>(random.Below(kUserCount))),
                          w.Accounts[random.Below(rows)].AccountName.substr(0, 3)});
  }
  // Two different entries of kIndustries, so no account matches both.
  w.UpdateIndustry = "Retail";
  w.DeleteIndustry = "Energy";
  return w;
}

namespace {

// Hashing formats every date of every row read on our side (SQLite's side reads its stored
// text), so the digits are written directly: snprintf cost more than the rest of a row's read.
char* PutDigits(char* out, int value, int width) {
  // Fills from the right, padding with zeros; digits beyond the width are dropped, and the value
  // must not be negative.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

char* PutDate(char* out, TDateTime value) {
  int year = 0, month = 0, day = 0;
  // The small addition, under a tenth of a millisecond, lifts a date whose float fell just short
  // of midnight onto its proper day.
  DecodeDate(std::floor(value + 1e-9), year, month, day);
  out = PutDigits(out, year, 4);
  *out++ = '-';
  out = PutDigits(out, month, 2);
  *out++ = '-';
  return PutDigits(out, day, 2);
}

}  // namespace

std::string DateText(TDateTime value) {
  char text[16];
  return std::string(text, PutDate(text, value));
}

std::string TimestampText(TDateTime value) {
  // Whole seconds: round away the float's last bits before splitting the day.
  const double seconds = std::round(value * 86400.0);
  // Splitting after the rounding lets 23:59:59.7 carry into the next day as 00:00:00 instead of
  // showing a 60th second.
  const double days = std::floor(seconds / 86400.0);
  const int64_t in_day = static_cast<int64_t>(seconds - days * 86400.0);
  char text[32];
  char* out = PutDate(text, days);
  *out++ = ' ';
  out = PutDigits(out, static_cast<int>(in_day / 3600), 2);
  *out++ = ':';
  out = PutDigits(out, static_cast<int>(in_day / 60 % 60), 2);
  *out++ = ':';
  out = PutDigits(out, static_cast<int>(in_day % 60), 2);
  return std::string(text, out);
}

// FNV-1a over the tag and then the bytes, continuing from the row's earlier values, so column
// order counts. The tag keeps a null, a text and a number apart.
void RowHasher::Mix(uint8_t tag, const void* data, size_t size) {
  uint64_t h = row_;
  h = (h ^ tag) * 0x100000001b3ULL;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ULL;
  row_ = h;
}

void RowHasher::Null() { Mix(0, nullptr, 0); }

void RowHasher::Text(const char* data, size_t size) {
  // Empty text hashes as null, so an engine that returns one for the other still matches.
  if (size == 0) {
    Null();
    return;
  }
  Mix(1, data, size);
}

void RowHasher::Integer(int64_t value) { Mix(2, &value, sizeof value); }

void RowHasher::Number(double value) {
  // Whole numbers hash alike whether read as integer or double: 12.0 equals 12, while 12.25 hashes
  // its own bytes. The limit lies just below 2^53, where doubles still hold every integer.
  if (std::nearbyint(value) == value && std::fabs(value) < 9e15) {
    Integer(static_cast<int64_t>(value));
    return;
  }
  Mix(3, &value, sizeof value);
}

void RowHasher::EndRow() {
  uint64_t h = row_;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  // The multiplication between rows makes this total depend on their order. The plain sum below
  // doesn't, and it still counts duplicate rows, which an exclusive or would cancel out in pairs.
  ordered_ = (ordered_ ^ h) * 0x9e3779b97f4a7c15ULL + 1;
  unordered_ += h;
  ++rows_;
  // Back to the FNV offset basis, so the next row's hash owes nothing to this one.
  row_ = 0xcbf29ce484222325ULL;
}

}  // namespace dorvik::bench
