/*
 * Checks the language-dependent routines: the language list, comparison, case mapping, sorted
 * lists, character maps and format settings. Most tests run tables of cases and set language 0,
 * with its fixed rules, against real languages whose expected results differ. The last test covers
 * small helpers for paths, booleans and growing buffers. Tests are independent of each other
 * except for the process-wide format settings, which the test that changes them must put back.
 */
#include "engine/base/collation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/buffers.h"
#include "engine/base/name_rules.h"
#include "engine/base/numbers.h"

namespace dorvik::marl {
namespace {

constexpr uint16_t kGerman = 0x0407;
constexpr uint16_t kSwedish = 0x041D;
constexpr uint16_t kEnglishUS = 0x0409;

TEST(LanguagesTest, TheListHoldsNinetyNineLanguagesInOrder) {
  const auto& languages = TableLanguages();
  // This is an ASSERT because the cases below index up to 98; with a shorter list they would read
  // past its end.
  ASSERT_EQ(languages.size(), 99u);
  struct Case {
    size_t index;
    const char* name;
    uint16_t id;
  };
  const Case cases[] = {{0, "ANSI Standard", 0x0000},  {1, "Afrikaans", 0x0436},
                        {28, "English (USA)", 0x0409}, {65, "Portuguese (Standard)", 0x0816},
                        {97, "Ukranian", 0x0422},      {98, "Vietnamese", 0x042A}};
  for (const Case& c : cases) {
    EXPECT_STREQ(languages[c.index].name, c.name);
    EXPECT_EQ(languages[c.index].id, c.id);
  }
  // The sublanguage sits above the ten bits of the primary language: 0x01 << 10 | 0x09 is 0x0409.
  // An LCID puts the sort order above the 16-bit language in the same way, which gives 0x10407
  // below.
  EXPECT_EQ(MakeLangId(0x09, 0x01), 0x0409);
  EXPECT_EQ(MakeLCID(0x0407, 1), 0x10407u);
  EXPECT_TRUE(IsLocaleInstalled(MakeLCID(kGerman, 0)));
  EXPECT_FALSE(IsLocaleInstalled(0x7F7F));
}

TEST(LanguagesTest, ComparisonsFollowTheLanguage) {
  struct Case {
    uint16_t language;
    const char* a;
    bool case_insensitive;
    uint16_t length;
    const char* b;
    int expected;
  };
  // A length of 0 compares the whole texts. The same pair of words appears with different flags or
  // languages, so that a changed result points to the rule that broke.
  const Case cases[] = {
      {0, "abc", false, 0, "ABD", 1},  // bytes: lower case sorts after upper case
      {0, "abc", true, 0, "ABD", -1},  // upper-cased first
      {0, "abc", true, 0, "ABC", 0},
      {0, "ab", false, 0, "abc", -1},                   // the shorter text ends in a zero byte
      {0, "abx", false, 2, "aby", 0},                   // only the first two bytes
      {0, "\xC3\xA4pfel", true, 0, "\xC3\x84PFEL", 0},  // Latin-1 letters map as US English
      {kGerman, "\xC3\xA4pfel", false, 0, "apfel", 0},  // accents ignored
      {kGerman, "abc", false, 0, "ABC", -1},            // case counts
      {kGerman, "abc", true, 0, "ABC", 0},
      {kGerman, "abc", true, 0, "ABD", -1},
      {kSwedish, "\xC3\xB6", false, 0, "z", 1},  // ö after z in Swedish
      {kGerman, "\xC3\xB6", false, 0, "z", -1},  // ... but not in German
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleCompareStr(c.language, 0, c.a, c.case_insensitive, c.length, c.b), c.expected)
        << c.language << " " << c.a << " " << c.b;
  }
  EXPECT_EQ(CompareLocaleChar(0, 0, 'a', 'A'), 0);
  // By bytes 'a' (0x61) would come after 'B' (0x42); -1 shows that single characters are compared
  // without case even for language 0, unlike LocaleCompareStr, which has a flag for it.
  EXPECT_EQ(CompareLocaleChar(0, 0, 'a', 'B'), -1);
  EXPECT_EQ(CompareLocaleChar(kEnglishUS, 0, 'a', 'B'), -1);
  EXPECT_EQ(CompareLocaleChar(kEnglishUS, 0, 'b', 'A'), 1);
}

TEST(LanguagesTest, CaseMapping) {
  struct Case {
    uint16_t language;
    const char* text;
    const char* upper;
    const char* lower;
  };
  // The division sign C3 B7 must stay as it is: in Latin-1 it lies 32 above the multiplication
  // sign, just as small letters lie above capitals, so a plain offset would turn one into the
  // other. The literals are split after \x9F because a hex escape would take the following "e" as
  // another digit.
  const Case cases[] = {
      {0, "Abc \xC3\xA4\xC3\x96\xC3\xB7", "ABC \xC3\x84\xC3\x96\xC3\xB7",
       "abc \xC3\xA4\xC3\xB6\xC3\xB7"},
      {0,
       "stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},  // length kept
      {kGerman,
       "stra\xC3\x9F"
       "e",
       "STRASSE",
       "stra\xC3\x9F"
       "e"},
      {0x041F, "i", "\xC4\xB0", "i"},  // Turkish dotted capital I
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleUpperCase(c.language, 0, c.text), c.upper) << c.text;
    EXPECT_EQ(LocaleLowerCase(c.language, 0, c.text), c.lower) << c.text;
  }
}

TEST(LanguagesTest, StringListSortsAndFindsTheFirstOfEqualItems) {
  // The words are added out of order and include two pairs that differ only in case or accent, so
  // both sorting and the handling of equal items are tested.
  TLanguageStringList list(kGerman, 0);
  for (const char* word : {"zebra", "\xC3\x84pfel", "Birne", "apfel", "birne", "Mango"}) {
    list.Add(word);
  }
  list.DuplicatesMode = TLanguageStringList::Duplicates::kAccept;
  list.Sort();
  std::vector<std::string> sorted;
  for (int i = 0; i < list.Count(); ++i) sorted.push_back(list.Strings(i));
  // Items that compare equal are expected in the order they were added: "Äpfel" before "apfel" and
  // "Birne" before "birne".
  EXPECT_EQ(sorted, (std::vector<std::string>{"\xC3\x84pfel", "apfel", "Birne", "birne", "Mango",
                                              "zebra"}));
  // The mode changes only after sorting, so both pairs are already in the list and stay there; the
  // index expected for "BIRNE" relies on that.
  list.DuplicatesMode = TLanguageStringList::Duplicates::kIgnore;
  for (int i = 0; i < list.Count(); ++i) {
    int index = -1;
    EXPECT_TRUE(list.Find(list.Strings(i), index)) << list.Strings(i);
  }
  int index = -1;
  EXPECT_TRUE(list.Find("BIRNE", index));
  EXPECT_EQ(index, 2);  // the first of the equal items
  EXPECT_FALSE(list.Find("kiwi", index));
  // A failed search still sets the index, to the place where the text would be inserted: "kiwi"
  // belongs before "Mango" at 4.
  EXPECT_EQ(index, 4);
  index = 0;
  // Only the first two characters are compared, so "bi" matches "Birne" at 2.
  EXPECT_TRUE(list.FindPrefix("bi", index, 2));
  EXPECT_EQ(index, 2);

  TLanguageStringList words;
  words.Sorted = true;
  words.Add("the");
  EXPECT_EQ(words.Add("THE"), 0);  // a duplicate is ignored
  EXPECT_EQ(words.Count(), 1);
}

TEST(LanguagesTest, CharacterMaps) {
  TCharMap map{};
  GetLanguageCharMap(0, 0, map);
  // Language 0 sorts by byte value, so its map is the identity.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(map[i], i);
  GetLanguageCharMap(kEnglishUS, 0, map);
  // Every byte value once; letters in alphabetical order, digits before letters.
  std::vector<int> seen(256, 0);
  for (uint8_t c : map) ++seen[c];
  // 256 entries that each occur once make the map a permutation: no byte value is lost or doubled.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
  // The map lists byte values in sorting order, so a value's position is its rank. The rank of 'B'
  // between 'a' and 'c' could not come from byte order, where capitals precede all small letters.
  auto position = [&](uint8_t c) { return std::find(map.begin(), map.end(), c) - map.begin(); };
  EXPECT_LT(position('9'), position('a'));
  EXPECT_LT(position('a'), position('B'));
  EXPECT_LT(position('B'), position('c'));
  TCharMap again{};
  // A second call must give the same map as the first.
  GetLanguageCharMap(kEnglishUS, 0, again);
  EXPECT_EQ(again, map);
}

TEST(LanguagesTest, StringListsCompareWithoutCase) {
  const std::vector<std::string> a{"One", "Two"};
  const std::vector<std::string> b{"ONE", "two"};
  const std::vector<std::string> c{"ONE"};
  EXPECT_TRUE(CompareStringLists(0, 0, &a, &b));
  EXPECT_FALSE(CompareStringLists(0, 0, &a, &c));
  // Two null lists count as equal, but a null list never equals the filled one below.
  EXPECT_TRUE(CompareStringLists(0, 0, nullptr, nullptr));
  EXPECT_FALSE(CompareStringLists(0, 0, &a, nullptr));
}

TEST(LanguagesTest, FormatSettingsOfLanguages) {
  FormatSettings ansi;
  GetLanguageFormatSettings(0, 0, ansi);
  EXPECT_EQ(ansi.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(ansi.DateSeparator, '-');
  EXPECT_EQ(ansi.ShortTimeFormat, "hh:mm AMPM");
  EXPECT_EQ(ansi.LongMonthNames[0], "January");
  EXPECT_EQ(ansi.ShortDayNames[0], "Sun");
  EXPECT_EQ(ansi.CurrencyString, "");

  FormatSettings german;
  GetLanguageFormatSettings(kGerman, 0, german);
  EXPECT_EQ(german.DecimalSeparator, ',');
  EXPECT_EQ(german.ThousandSeparator, '.');
  EXPECT_EQ(german.DateSeparator, '.');
  // Month names start at January, so index 2 is March; day names start at Sunday.
  EXPECT_EQ(german.LongMonthNames[2], "M\xC3\xA4rz");
  EXPECT_EQ(german.LongDayNames[0], "Sonntag");
  EXPECT_EQ(german.ShortTimeFormat, "hh:mm");

  FormatSettings saved;
  // The settings are shared by the whole process, so they are saved before the change. The checks
  // in between are EXPECTs, which let the test go on to the restore; a failing ASSERT would return
  // early and leave "," in place for later tests.
  SaveFormatSettings(saved);
  FormatSettings changed = saved;
  changed.DecimalSeparator = ',';
  RestoreFormatSettings(changed);
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, ',');
  RestoreFormatSettings(saved);
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, saved.DecimalSeparator);
}

TEST(EngineHelpersTest, SmallHelpers) {
  struct PathCase {
    const char* name;
    bool path_like;
  };
  // An empty name counts as a path, and both slash styles and the drive colon are recognized on
  // any platform.
  const PathCase paths[] = {{"C:\\Data", true},
                            {"Data\\Sub", true},
                            {"", true},
                            {"/home/u/Data", true},
                            {"TempTables", false}};
  for (const PathCase& c : paths) EXPECT_EQ(ContainsPath(c.name), c.path_like) << c.name;
  EXPECT_EQ(NormalizeBoolean(7), 1);
  EXPECT_EQ(NormalizeBoolean(0), 0);

  uint8_t* buffer = nullptr;
  int64_t capacity = 0;
  // The capacity grows in steps of 64: 10 bytes give 64 and 100 give 128. Growing keeps the old
  // contents and zeroes the new bytes, which the checks of buffer[0] and buffer[127] show.
  GrowBuffer(10, 64, buffer, capacity);
  EXPECT_EQ(capacity, 64);
  buffer[0] = 42;
  GrowBuffer(100, 64, buffer, capacity);
  EXPECT_EQ(capacity, 128);
  EXPECT_EQ(buffer[0], 42);
  EXPECT_EQ(buffer[127], 0);
  GrowBuffer(5, 64, buffer, capacity);  // never shrinks
  EXPECT_EQ(capacity, 128);
  // Size 0 frees the buffer and resets the capacity, the one case in which it goes down.
  GrowBuffer(0, 64, buffer, capacity);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(capacity, 0);
  FreeMemAndNil(buffer);
}

}  // namespace
}  // namespace dorvik::marl
