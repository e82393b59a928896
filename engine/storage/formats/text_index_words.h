#pragma once
// The words of a text index: splitting a text into its counted words, and the default stop words,
// space and word characters.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::marl {

class TLanguageStringList;

using TCharSet = std::bitset<256>;

// Splits `text` into its distinct words, each with its count (the item's object, at most 65535),
// into the sorted `words` (cleared first; compared without case under the list's language).
// Characters in `include` form words, `space` characters end them, others are skipped; with
// `wildcard` a "*" belongs to the word. Words keep at most 60 bytes (never half a character).
void SplitTextWords(std::string_view text, TLanguageStringList& words, bool wildcard,
                    const TCharSet& include, const TCharSet& space);
// The 22 default stop words and the default space and include characters.
void InitTextIndexDefaults(std::vector<std::string>& stop_words, TCharSet& space_chars,
                           TCharSet& include_chars);
TCharSet DefaultSpaceChars();
TCharSet DefaultIncludeChars();
TCharSet StrToCharSet(std::string_view text);
// The characters 1 to 255 of the set in ascending order.
std::string CharSetToStr(const TCharSet& set);

}  // namespace dorvik::marl
