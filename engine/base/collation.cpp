/*
 * Gives the engine its language rules: comparing, casing, sorted string lists, character order
 * maps and date, time and number formats. Language id 0 takes a plain path with byte order, ASCII
 * and Latin-1 casing and fixed formats, while other ids are turned into an ICU locale. Comparisons
 * drop back to the plain path when ICU gives no collator or reports an error. Collators and
 * character maps are built on first use and then shared between threads, each cache behind its own
 * mutex. The string list's search and insert rely on its items being sorted by the same
 * comparison.
 */
#include "engine/base/collation.h"

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>

#include "engine/base/process_object.h"
#include "engine/base/text.h"

namespace dorvik::marl {
namespace {

// Each id is a Windows language id: the low ten bits hold the primary language and the bits above
// them the sub-language, so 0x0809 is language 0x09 with sub-language 2. The first entry, id 0, is
// the one that bypasses ICU.
const std::vector<TableLanguage> kLanguages = {
    {"ANSI Standard", 0x0000},
    {"Afrikaans", 0x0436},
    {"Albanian", 0x041C},
    {"Arabic (Saudi Arabia)", 0x0401},
    {"Arabic (Iraq)", 0x0801},
    {"Arabic (Egypt)", 0x0C01},
    {"Arabic (Libya)", 0x1001},
    {"Arabic (Algeria)", 0x1401},
    {"Arabic (Morocco)", 0x1801},
    {"Arabic (Tunisia)", 0x1C01},
    {"Arabic (Oman)", 0x2001},
    {"Arabic (Yemen)", 0x2401},
    {"Arabic (Syria)", 0x2801},
    {"Arabic (Jordan)", 0x2C01},
    {"Arabic (Lebanon)", 0x3001},
    {"Arabic (Kuwait)", 0x3401},
    {"Arabic (U.A.E)", 0x3801},
    {"Arabic (Bahrain)", 0x3C01},
    {"Arabic (Qatar)", 0x4001},
    {"Basque", 0x042D},
    {"Belarusian", 0x0423},
    {"Bulgarian", 0x0402},
    {"Catalan", 0x0403},
    {"Croatian", 0x041A},
    {"Czech", 0x0405},
    {"Danish", 0x0406},
    {"Dutch (Standard)", 0x0413},
    {"Dutch (Belgian)", 0x0813},
    {"English (USA)", 0x0409},
    {"English (UK)", 0x0809},
    {"English (Australian)", 0x0C09},
    {"English (Canadian)", 0x1009},
    {"English (New Zealand)", 0x1409},
    {"English (Irish)", 0x1809},
    {"English (South Africa)", 0x1C09},
    {"English (Jamaica)", 0x2009},
    {"English (Caribbean)", 0x2409},
    {"English (Belize)", 0x2809},
    {"English (Trinidad)", 0x2C09},
    {"Estonian", 0x0425},
    {"Faeroese", 0x0438},
    {"Farsi", 0x0429},
    {"Finnish", 0x040B},
    {"French (Standard)", 0x040C},
    {"French (Belgian)", 0x080C},
    {"French (Canadian)", 0x0C0C},
    {"French (Swiss)", 0x100C},
    {"French (Luxembourg)", 0x140C},
    {"German (Standard)", 0x0407},
    {"German (Swiss)", 0x0807},
    {"German (Austrian)", 0x0C07},
    {"German (Luxembourg)", 0x1007},
    {"German (Liechtenstein)", 0x1407},
    {"Greek", 0x0408},
    {"Hebrew", 0x040D},
    {"Hungarian", 0x040E},
    {"Icelandic", 0x040F},
    {"Indonesian", 0x0421},
    {"Italian (Standard)", 0x0410},
    {"Italian (Swiss)", 0x0810},
    {"Latvian", 0x0426},
    {"Lithuanian", 0x0427},
    {"Norwegian (Bokmal)", 0x0414},
    {"Norwegian (Nynorsk)", 0x0814},
    {"Polish", 0x0415},
    {"Portuguese (Standard)", 0x0816},
    {"Portuguese (Brazilian)", 0x0416},
    {"Romanian", 0x0418},
    {"Russian", 0x0419},
    {"Serbian (Latin)", 0x081A},
    {"Serbian (Cyrillic)", 0x0C1A},
    {"Slovak", 0x041B},
    {"Slovenian", 0x0424},
    {"Spanish (Castilian)", 0x040A},
    {"Spanish (Mexican)", 0x080A},
    {"Spanish (Modern)", 0x0C0A},
    {"Spanish (Guatemala)", 0x100A},
    {"Spanish (Costa Rica)", 0x140A},
    {"Spanish (Panama)", 0x180A},
    {"Spanish (Dominican Republic)", 0x1C0A},
    {"Spanish (Venezuela)", 0x200A},
    {"Spanish (Colombia)", 0x240A},
    {"Spanish (Peru)", 0x280A},
    {"Spanish (Argentina)", 0x2C0A},
    {"Spanish (Ecuador)", 0x300A},
    {"Spanish (Chile)", 0x340A},
    {"Spanish (Uruguay)", 0x380A},
    {"Spanish (Paraguay)", 0x3C0A},
    {"Spanish (Bolivia)", 0x400A},
    {"Spanish (El Salvador)", 0x440A},
    {"Spanish (Honduras)", 0x480A},
    {"Spanish (Nicaragua)", 0x4C0A},
    {"Spanish (Puerto Rico)", 0x500A},
    {"Swedish (Standard)", 0x041D},
    {"Swedish (Finland)", 0x081D},
    {"Thai", 0x041E},
    {"Turkish", 0x041F},
    {"Ukranian", 0x0422},
    {"Vietnamese", 0x042A},
};

// The ICU locale of a Windows locale id; "" when ICU knows none.
std::string IcuLocaleName(uint32_t lcid) {
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_getLocaleForLCID(lcid, name, sizeof(name), &status);
  // A name too long for the buffer also sets a failure status, so it is never returned cut short.
  if (U_FAILURE(status) || length <= 0) return std::string();
  return std::string(name, static_cast<size_t>(length));
}

// Collators are built once per locale and case rule; comparing through a shared collator is
// thread-safe.
const icu::Collator* CollatorFor(uint16_t language_id, uint16_t sort_id, bool case_insensitive) {
  static std::mutex lock;
  // Held by pointer and never freed, so collators stay usable while other static objects are
  // destroyed at exit. Entries are never erased either, which is what lets each thread keep a bare
  // pointer to one.
  static auto* cache = new std::map<std::pair<uint32_t, bool>, std::unique_ptr<icu::Collator>>;
  const uint32_t lcid = MakeLCID(language_id, sort_id);
  // Index and sort code compares under one language at a time: remember the last answer per thread
  // so that most comparisons skip the shared lock.
  thread_local uint32_t last_lcid = 0;
  thread_local bool last_case_insensitive = false;
  thread_local const icu::Collator* last_collator = nullptr;
  if (last_collator != nullptr && last_lcid == lcid && last_case_insensitive == case_insensitive) {
    return last_collator;
  }
  // Held while a collator is built too, so two threads asking for the same new key cannot both
  // build it.
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = (*cache)[{lcid, case_insensitive}];
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    std::string name = IcuLocaleName(lcid);
    // When ICU does not know the language with this sort order, the language alone is used. The
    // collator is still cached under the full id, so the fallback is worked out once.
    if (name.empty()) name = IcuLocaleName(language_id);
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(name.c_str()), status));
    // The slot stays empty on failure, so the next call tries again. Callers take null as the sign
    // to compare without ICU.
    if (U_FAILURE(status) || !collator) return nullptr;
    // Accents are ignored (primary strength); case counts through the case level unless asked
    // not to. Punctuation is never ignored.
    collator->setStrength(icu::Collator::PRIMARY);
    // With the case level on, "cote" equals "côté" but differs from "Cote"; with it off, all three
    // are equal.
    collator->setAttribute(UCOL_CASE_LEVEL, case_insensitive ? UCOL_OFF : UCOL_ON, status);
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    slot = std::move(collator);
  }
  // Remembered only once a collator exists. The null test in the fast path keeps a new thread's
  // initial values from passing as an answer.
  last_lcid = lcid;
  last_case_insensitive = case_insensitive;
  last_collator = slot.get();
  return slot.get();
}

// Uses the same fallback as CollatorFor, so casing and ordering settle on the same locale for a
// language.
icu::Locale CaseLocale(uint16_t language_id, uint16_t sort_id) {
  std::string name = IcuLocaleName(MakeLCID(language_id, sort_id));
  if (name.empty()) name = IcuLocaleName(language_id);
  return icu::Locale(name.c_str());
}

// US English case mapping of ASCII and the Latin-1 letters, byte length kept.
std::string AnsiCase(std::string_view text, bool upper) {
  std::string result(text);
  for (size_t i = 0; i < result.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(result[i]);
    if (upper && c >= 'a' && c <= 'z') {
      result[i] = static_cast<char>(c - 32);
    } else if (!upper && c >= 'A' && c <= 'Z') {
      result[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < result.size()) {
      // U+00C0..U+00DE and U+00E0..U+00FE, without the multiplication and division signs.
      const unsigned char next = static_cast<unsigned char>(result[i + 1]);
      // These letters share the lead byte C3 in UTF-8, and their cases lie 0x20 apart in the
      // second byte: é is C3 A9 and É is C3 89. Stopping at 0xBE leaves out ÿ, whose capital
      // U+0178 has another lead byte.
      if (upper && next >= 0xA0 && next <= 0xBE && next != 0xB7) {
        result[i + 1] = static_cast<char>(next - 0x20);
      } else if (!upper && next >= 0x80 && next <= 0x9E && next != 0x97) {
        // Stopping at 0x9E leaves out ß (C3 9F); adding 0x20 would turn it into ÿ.
        result[i + 1] = static_cast<char>(next + 0x20);
      }
      // Steps over the second byte of the pair, which is dealt with whether it changed or not.
      ++i;
    }
  }
  return result;
}

// Does for one code point what AnsiCase does for text: U+00E9 becomes U+00C9, while the division
// sign U+00F7 and ÿ (U+00FF) stay as they are.
char32_t AnsiUpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  return c;
}

std::string Utf8Of(char32_t c) {
  std::string text;
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(text);
  return text;
}

// The first `length` bytes, backed up to a character boundary (0: the whole text).
std::string_view Prefix(std::string_view text, uint16_t length) {
  if (length == 0 || length >= text.size()) return text;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves left to where that character
  // starts: "aé" (61 C3 A9) cut at 2 gives "a". Otherwise the collator would be handed half a
  // character.
  size_t end = length;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

const std::vector<TableLanguage>& TableLanguages() { return kLanguages; }

// Primary 0x09 with sub-language 2 gives 0x0800 | 0x09 = 0x0809.
uint16_t MakeLangId(uint16_t primary, uint16_t sub_language) {
  return static_cast<uint16_t>((sub_language << 10) | (primary & 0xFF));
}

// The sort order fills the high 16 bits: sort id 1 with language 0x0407 gives 0x00010407.
uint32_t MakeLCID(uint16_t language_id, uint16_t sort_id) {
  return (static_cast<uint32_t>(sort_id) << 16) | language_id;
}

bool IsLocaleInstalled(uint32_t locale_id) {
  const std::string name = IcuLocaleName(locale_id);
  if (name.empty()) return false;
  const icu::Locale wanted(name.c_str());
  int32_t count = 0;
  const icu::Locale* available = icu::Collator::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    // Compares the language part alone, so the region does not matter: 0x0809 passes when any
    // English locale has a collator.
    if (std::string_view(available[i].getLanguage()) == wanted.getLanguage()) return true;
  }
  return false;
}

// Returns -1, 0 or 1. A nonzero length limits both texts to that many bytes, and 0 compares them
// whole. Under a collator a result of 0 does not mean identical bytes, because accents are
// ignored.
int LocaleCompareStr(uint16_t language_id, uint16_t sort_id, std::string_view a,
                     bool case_insensitive, uint16_t length, std::string_view b) {
  if (language_id != 0) {
    const icu::Collator* collator = CollatorFor(language_id, sort_id, case_insensitive);
    if (collator != nullptr) {
      const std::string_view pa = Prefix(a, length);
      const std::string_view pb = Prefix(b, length);
      UErrorCode status = U_ZERO_ERROR;
      const UCollationResult result = collator->compareUTF8(
          icu::StringPiece(pa.data(), static_cast<int32_t>(pa.size())),
          icu::StringPiece(pb.data(), static_cast<int32_t>(pb.size())), status);
      // On an ICU error control falls through to the byte comparison, so the caller still gets an
      // answer.
      if (U_SUCCESS(status)) return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
  }
  std::string ua, ub;
  if (case_insensitive) {
    // AnsiCase keeps byte lengths, so length still cuts at the same place. The copies are declared
    // outside this block because a and b point into them from here on.
    ua = AnsiCase(a, true);
    ub = AnsiCase(b, true);
    a = ua;
    b = ub;
  }
  // The texts end in a zero byte: a shorter text compares as if padded with zeros.
  const size_t count = length != 0 ? length : a.size() + 1;
  // Without a limit, "ab" against "abc" runs i from 0 to 2 and at 2 compares 0 with 'c', giving
  // -1. Bytes are taken as unsigned, so UTF-8 bytes from 0x80 up sort after ASCII.
  for (size_t i = 0; i < count; ++i) {
    const unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
    // Once both texts have ended, the remaining positions up to length can only be equal. A zero
    // byte inside a text does not stop the loop, since the positions are tested as well.
    if (ca == 0 && i >= a.size() && i >= b.size()) break;
  }
  return 0;
}

// Under a collator, case counts and accents do not, so 'e' and 'é' give 0. The path without ICU
// compares code points after upper-casing them.
int CompareLocaleChar(uint16_t language_id, uint16_t sort_id, char32_t a, char32_t b) {
  if (language_id != 0) {
    const icu::Collator* collator = CollatorFor(language_id, sort_id, false);
    if (collator != nullptr) {
      const std::string ta = Utf8Of(a);
      const std::string tb = Utf8Of(b);
      UErrorCode status = U_ZERO_ERROR;
      const UCollationResult result = collator->compareUTF8(ta, tb, status);
      if (U_SUCCESS(status)) return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
  }
  const char32_t ua = AnsiUpperChar(a);
  const char32_t ub = AnsiUpperChar(b);
  return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

// With a language set, the byte length may change: under Turkish, "i" (one byte) becomes "İ" (two
// bytes). Only the path for language 0 keeps it.
std::string LocaleUpperCase(uint16_t language_id, uint16_t sort_id, std::string_view text) {
  if (language_id == 0) return AnsiCase(text, true);
  std::string result;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(CaseLocale(language_id, sort_id))
      .toUTF8String(result);
  return result;
}

// Follows the locale's own rules as LocaleUpperCase does: under Turkish, "I" becomes the dotless
// "ı", not "i".
std::string LocaleLowerCase(uint16_t language_id, uint16_t sort_id, std::string_view text) {
  if (language_id == 0) return AnsiCase(text, false);
  std::string result;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(CaseLocale(language_id, sort_id))
      .toUTF8String(result);
  return result;
}

// ---- TLanguageStringList ----

int TLanguageStringList::Compare(std::string_view a, std::string_view b, uint16_t length) const {
  // Sorting, searching and the duplicate test all come through here, so entries that differ only
  // in case count as the same text.
  return LocaleCompareStr(language_id_, sort_id_, a, true, length, b);
}

void TLanguageStringList::Sort() {
  // A stable sort keeps entries that compare equal, such as "Smith" and "SMITH", in the order they
  // had.
  std::stable_sort(items_.begin(), items_.end(), [this](const auto& x, const auto& y) {
    return Compare(x.first, y.first, 0) < 0;
  });
}

bool TLanguageStringList::Find(std::string_view text, int& index) const {
  // A whole-text search is a prefix search from the start with no length limit.
  index = 0;
  return FindPrefix(text, index, 0);
}

// Binary search over sorted items. On entry, index is the first position to search, with negatives
// taken as 0; on return it is the match, or the place where text would be inserted. With kAccept
// it is the first of several equal items: for "b" in a, b, b, c the probe at 1 matches, the probe
// at 0 is too small, and index ends at 1.
bool TLanguageStringList::FindPrefix(std::string_view text, int& index, uint16_t length) const {
  int low = std::max(index, 0);
  int high = Count() - 1;
  bool found = false;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const int c = Compare(items_[middle].first, text, length);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        // Where duplicates are not accepted one match is enough: low = middle with high = middle -
        // 1 ends the loop and leaves index on the match.
        if (DuplicatesMode != Duplicates::kAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

int TLanguageStringList::Add(std::string_view text, intptr_t object) {
  // An unsorted list appends without looking for duplicates.
  if (!Sorted) {
    items_.emplace_back(std::string(text), object);
    return Count() - 1;
  }
  int index = 0;
  // The entry already there keeps its own text and object; the new object is dropped, and the
  // caller gets the old position.
  if (Find(text, index) && DuplicatesMode != Duplicates::kAccept) return index;
  // Among accepted duplicates the newest goes first, because Find returns the position of the
  // first equal item.
  items_.insert(items_.begin() + index, {std::string(text), object});
  return index;
}

// ---- TLanguageCharMapsList ----

void TLanguageCharMapsList::GetCharMap(uint16_t language_id, uint16_t sort_id, TCharMap& map) {
  // Held during the sort as well, so each map is built once; other callers wait meanwhile, even
  // for another language.
  std::lock_guard<std::mutex> guard(lock_);
  for (const Entry& entry : maps_) {
    if (entry.language_id == language_id && entry.sort_id == sort_id) {
      map = entry.map;
      return;
    }
  }
  Entry entry{language_id, sort_id, {}};
  // Starts as the identity, which is already the finished map for language 0. For other languages
  // the codes are then sorted, so map[n] is the character code in place n of the language's order,
  // not the place of code n. Codes that compare equal stay in numeric order.
  for (int i = 0; i < 256; ++i) entry.map[i] = static_cast<uint8_t>(i);
  if (language_id != 0) {
    std::stable_sort(entry.map.begin(), entry.map.end(), [&](uint8_t x, uint8_t y) {
      return CompareLocaleChar(language_id, sort_id, x, y) < 0;
    });
  }
  maps_.push_back(entry);
  map = entry.map;
}

bool CompareStringLists(uint16_t language_id, uint16_t sort_id, const std::vector<std::string>* a,
                        const std::vector<std::string>* b) {
  // Two missing lists are equal, but a missing list and an empty one are not.
  if (a == nullptr || b == nullptr) return a == nullptr && b == nullptr;
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    // Items are matched position by position with case ignored, so the same texts in another order
    // make the lists differ.
    if (LocaleCompareStr(language_id, sort_id, (*a)[i], true, 0, (*b)[i]) != 0) return false;
  }
  return true;
}

// ---- Formats ----

namespace {

std::string Utf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// An ICU date pattern in the format-mask letters the runtime reads.
std::string DateMaskOf(const icu::UnicodeString& pattern) {
  // Works through runs of one repeated letter: EEEE, d 'de' MMMM y becomes dddd, d "de" mmmm yyyy.
  const std::string text = Utf8(pattern);
  std::string mask;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    size_t run = 1;
    while (i + run < text.size() && text[i + run] == c) ++run;
    if (c == 'y') {
      // A single y means the full year in ICU, so only a run of exactly two gives the short form.
      mask += run == 2 ? "yy" : "yyyy";
    } else if (c == 'M' || c == 'L') {
      mask += std::string(std::min<size_t>(run, 4), 'm');
    } else if (c == 'd') {
      mask += std::string(std::min<size_t>(run, 2), 'd');
    } else if (c == 'E' || c == 'c') {
      mask += run >= 4 ? "dddd" : "ddd";
    } else if (c == '\'') {
      // Quoted text stays quoted.
      size_t end = text.find('\'', i + 1);
      if (end == std::string::npos) end = text.size() - 1;
      mask += "\"" + text.substr(i + 1, end - i - 1) + "\"";
      // The run now spans both quotes and the text between them, so letters inside are not read as
      // pattern letters: 'de' moves i on by 4.
      run = end - i + 1;
    } else if (c == 'G') {
      // Eras are not shown.
    } else {
      mask += text.substr(i, run);
    }
    i += run;
  }
  return mask;
}

// What every language starts from: English names and the separators of the neutral language.
void SetNeutralSettings(FormatSettings& settings) {
  static const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kLongMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
  // Sunday has index 0, and the names taken from ICU are stored in that order too.
  static const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  settings.CurrencyFormat = 0;
  settings.NegCurrFormat = 0;
  settings.ThousandSeparator = ',';
  settings.DecimalSeparator = '.';
  settings.CurrencyDecimals = 2;
  settings.LongDateFormat = "dddd, mmmm dd, yyyy";
  settings.TimeSeparator = ':';
  settings.TimeAMString = "AM";
  settings.TimePMString = "PM";
  for (int i = 0; i < 12; ++i) {
    settings.ShortMonthNames[i] = kShortMonths[i];
    settings.LongMonthNames[i] = kLongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    settings.ShortDayNames[i] = kShortDays[i];
    settings.LongDayNames[i] = kLongDays[i];
  }
}

}  // namespace

void GetLanguageFormatSettings(uint16_t language_id, uint16_t sort_id, FormatSettings& settings) {
  SetNeutralSettings(settings);
  // The neutral settings leave out the currency string, date separator, short date and both time
  // formats, so each branch has to set these itself.
  if (language_id == 0) {
    settings.CurrencyString = "";
    settings.DateSeparator = '-';
    settings.ShortDateFormat = "yyyy-mm-dd";
    settings.ShortTimeFormat = "hh:mm AMPM";
    settings.LongTimeFormat = "hh:mm:ss AMPM";
    return;
  }
  // Defaults where the locale data has nothing.
  settings.CurrencyString = "$";
  settings.DateSeparator = '/';
  settings.ShortDateFormat = "m/d/yyyy";
  const icu::Locale locale = CaseLocale(language_id, sort_id);
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols numbers(locale, status);
  if (U_SUCCESS(status)) {
    // Separators are single bytes in the runtime's settings: keep the default for others.
    const std::string decimal =
        Utf8(numbers.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    const std::string grouping =
        Utf8(numbers.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
    if (decimal.size() == 1) settings.DecimalSeparator = decimal[0];
    if (grouping.size() == 1) settings.ThousandSeparator = grouping[0];
    const std::string currency =
        Utf8(numbers.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol));
    if (!currency.empty()) settings.CurrencyString = currency;
  }
  // ICU calls do nothing when handed a failed status, so without this reset an error in the number
  // symbols would also cost the month and day names.
  status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_SUCCESS(status)) {
    int32_t count = 0;
    const icu::UnicodeString* names = symbols.getShortMonths(count);
    // The count is tested as well as 12, so a shorter array leaves the remaining English names in
    // place.
    for (int i = 0; i < 12 && i < count; ++i) settings.ShortMonthNames[i] = Utf8(names[i]);
    names = symbols.getMonths(count);
    for (int i = 0; i < 12 && i < count; ++i) settings.LongMonthNames[i] = Utf8(names[i]);
    // ICU's day arrays start with an empty entry, then Sunday.
    names = symbols.getShortWeekdays(count);
    for (int i = 0; i < 7 && i + 1 < count; ++i) settings.ShortDayNames[i] = Utf8(names[i + 1]);
    names = symbols.getWeekdays(count);
    for (int i = 0; i < 7 && i + 1 < count; ++i) settings.LongDayNames[i] = Utf8(names[i + 1]);
    names = symbols.getAmPmStrings(count);
    if (count >= 2) {
      settings.TimeAMString = Utf8(names[0]);
      settings.TimePMString = Utf8(names[1]);
    }
  }
  // Takes ownership of the format and deletes it. A null format, or one that is not a
  // SimpleDateFormat, gives an empty pattern, and the date formats set earlier then stay.
  auto pattern_of = [&](icu::DateFormat* format) {
    icu::UnicodeString pattern;
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
    delete format;
    return pattern;
  };
  const icu::UnicodeString short_date =
      pattern_of(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  const icu::UnicodeString long_date =
      pattern_of(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  const icu::UnicodeString short_time =
      pattern_of(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (!short_date.isEmpty()) {
    settings.ShortDateFormat = DateMaskOf(short_date);
    const std::string text = Utf8(short_date);
    // The separator is the first character that is not a pattern letter or quote: in dd.MM.yy that
    // is the '.' at index 2. One that is not ASCII would not fit in a single char, so the default
    // '/' stays.
    const size_t separator = text.find_first_not_of("yMdLGEc'");
    if (separator != std::string::npos && (text[separator] & 0x80) == 0) {
      settings.DateSeparator = text[separator];
    }
  }
  if (!long_date.isEmpty()) settings.LongDateFormat = DateMaskOf(long_date);
  // Hours with a leading zero when the locale writes them so; a 12-hour clock adds AMPM.
  const std::string time = Utf8(short_time);
  const bool twelve_hour =
      time.find('h') != std::string::npos || time.find('K') != std::string::npos;
  const bool leading_zero =
      time.find("HH") != std::string::npos || time.find("hh") != std::string::npos;
  const std::string hours = leading_zero ? "hh" : "h";
  const size_t colon = time.find_first_of(":.");
  // The masks below are written with ':' whatever the locale uses; its own character, such as the
  // '.' of HH.mm, goes into TimeSeparator.
  if (colon != std::string::npos) settings.TimeSeparator = time[colon];
  // Built by hand, not through DateMaskOf, and the long form only adds seconds: HH:mm gives hh:mm
  // and hh:mm:ss, while h:mm a gives h:mm AMPM and h:mm:ss AMPM.
  settings.ShortTimeFormat = hours + ":mm" + (twelve_hour ? " AMPM" : "");
  settings.LongTimeFormat = hours + ":mm:ss" + (twelve_hour ? " AMPM" : "");
}

// The argument is the destination here: it receives a copy of the default settings, which
// RestoreFormatSettings later puts back.
void SaveFormatSettings(FormatSettings& settings) { settings = DefaultFormatSettings(); }
void RestoreFormatSettings(const FormatSettings& settings) { DefaultFormatSettings() = settings; }

namespace {

TProcessObject<TLanguageCharMapsList>& TheCharMaps() {
  static auto* object = new TProcessObject<TLanguageCharMapsList>;  // never freed
  return *object;
}

std::recursive_mutex& EngineLock() {
  // Recursive, so a thread that already holds the lock can enter again without blocking itself.
  // Each enter needs its own leave on the same thread before others get in.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

}  // namespace

TLanguageCharMapsList& LanguageCharMaps() { return TheCharMaps().Get(); }
void ReleaseLanguageCharMaps() { TheCharMaps().Release(); }

void GetLanguageCharMap(uint16_t language_id, uint16_t sort_id, TCharMap& map) {
  LanguageCharMaps().GetCharMap(language_id, sort_id, map);
}

void EnterEngineLock() { EngineLock().lock(); }
void LeaveEngineLock() { EngineLock().unlock(); }

}  // namespace dorvik::marl
