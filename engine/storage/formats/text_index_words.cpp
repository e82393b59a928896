/*
 * Splits text into a sorted list of distinct words, each with a capped count, steered by two
 * character sets: one ends words, the other picks the bytes kept. The default stop words are only
 * handed out here; splitting does not drop them.
 */
#include "engine/storage/formats/text_index_words.h"

#include <algorithm>

#include "engine/base/collation.h"
#include "engine/base/text.h"

namespace dorvik::marl {

namespace {

constexpr size_t kMaxWordBytes = 60;

}  // namespace

// ---- Text indexes ----

void SplitTextWords(std::string_view text, TLanguageStringList& words, bool wildcard,
                    const TCharSet& include, const TCharSet& space) {
  words.Clear();
  words.Sorted = true;
  std::string word;
  auto end_word = [&] {
    if (word.empty()) return;
    // Cut before the lookup, so long words with the same cut form share one entry and count.
    const std::string kept = CutUtf8(word, kMaxWordBytes);
    int index = 0;
    if (words.Find(kept, index)) {
      words.SetObject(index, std::min<intptr_t>(words.Objects(index) + 1, 65535));
    } else {
      words.Add(kept, 1);
    }
    word.clear();
  };
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool star = wildcard && c == '*';
    // A byte in neither set is dropped without ending the word: with the apostrophe in neither,
    // "don't" gives "dont". A wildcard star is kept whatever the sets say.
    if (!space[c] || star) {
      if (include[c] || star) word += ch;
    } else {
      end_word();
    }
  }
  // Adds a last word that no space character ended.
  end_word();
}

void InitTextIndexDefaults(std::vector<std::string>& stop_words, TCharSet& space_chars,
                           TCharSet& include_chars) {
  stop_words = {"A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
                "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  space_chars = DefaultSpaceChars();
  include_chars = DefaultIncludeChars();
}

TCharSet DefaultSpaceChars() {
  TCharSet set;
  for (int c = 1; c <= 255; ++c) {
    if (c <= 32 || IsSeparatorChar(static_cast<unsigned char>(c))) set.set(c);
  }
  return set;
}

TCharSet DefaultIncludeChars() {
  TCharSet set;
  for (int c = 33; c <= 255; ++c) {
    if (IsIdentChar(static_cast<unsigned char>(c))) set.set(c);
  }
  return set;
}

TCharSet StrToCharSet(std::string_view text) {
  TCharSet set;
  for (const char c : text) set.set(static_cast<unsigned char>(c));
  return set;
}

std::string CharSetToStr(const TCharSet& set) {
  std::string text;
  // Byte 0 is skipped, so a set holding it does not survive the trip back through StrToCharSet.
  for (int c = 1; c <= 255; ++c) {
    if (set[c]) text += static_cast<char>(c);
  }
  return text;
}

}  // namespace dorvik::marl
