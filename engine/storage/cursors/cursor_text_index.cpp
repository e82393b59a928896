// The text index "Sys Text": the words of a table's text-indexed fields, kept in step with the
// records, and the word searches TEXTSEARCH and TEXTOCCURS.
#include <cstring>
#include <string>

#include "engine/base/collation.h"
#include "engine/base/errors.h"
#include "engine/base/text.h"
#include "engine/storage/cursors/cursor_nav_state.h"
#include "engine/storage/cursors/cursor_write_state.h"
#include "engine/storage/cursors/data_cursor.h"
#include "engine/storage/files/blob_file.h"
#include "engine/storage/files/index_file.h"
#include "engine/storage/formats/btree.h"
#include "engine/storage/formats/text_index_words.h"

namespace dorvik::marl {

using namespace data_format;

namespace {

// The limit is in bytes, not characters, and applies to the upper-cased word. ChangeWordKeys and
// CheckTextIndexEntries must cut alike, or the check would look for keys that were never written.
constexpr size_t kWordKeyBytes = 60;

// Word keys are built in a buffer of the text index's own key size, while the size the search
// compares comes from the index file: any other size there means the file is damaged.
void CheckWordKeySize(const TIndexFile& index, const TIndexKeys& text) {
  if (text.KeySize() != kSysTextKeySize) index.RaiseIndexError(MARL_INDEXCORRUPT);
}

// The value of a text-indexed string field; empty for null.
std::string_view StringValue(const TFieldDesc& field, const uint8_t* record, bool& is_null) {
  // The byte at the field's offset is its null flag, zero for null, and the value starts one byte
  // later.
  is_null = record[field.Offset()] == 0;
  if (is_null) return {};
  const char* chars = reinterpret_cast<const char*>(record + field.Offset() + 1);
  // The scan stops at a zero byte or after PhysicalSize() - 1 bytes, so a size of 21 reads at most
  // 20 characters and a full field needs no terminator. The view points into the record, which
  // must outlive it.
  return std::string_view(chars, strnlen(chars, field.PhysicalSize() - 1u));
}

bool IsMemo(const TFieldDesc& field) { return field.Type() == field_type::kBlob; }

// The contents of a stored memo ("" when it has none).
std::string ReadMemo(TBlobFile& blob, const TFieldDesc& field, const uint8_t* record) {
  if (record[field.Offset()] == 0) return {};
  const int32_t first = GetI32(record + field.Offset() + 1);
  // Only a positive number is a stored first block. Zero means no contents, and a negative value
  // is the handle of an open BLOB, which ChangedOpenMemo deals with.
  if (first <= 0) return {};
  TBlobBuffer buffer;
  buffer.FirstBlock = first;
  buffer.Revision = GetI32(record + field.Offset() + 5);
  buffer.Read(blob, nullptr);
  // The bytes are copied out because the buffer that holds them ends with this function.
  return std::string(reinterpret_cast<const char*>(buffer.GetData()), size_t(buffer.Size()));
}

// The changed open BLOB whose handle the record's memo field holds; null when none.
template <class OpenBlobs>
const TBlobBuffer* ChangedOpenMemo(const OpenBlobs& blobs, const TFieldDesc& field,
                                   const uint8_t* record) {
  // An open BLOB is marked in the record by its handle negated: a field value of -3 stands for
  // handle 3. The value is widened to 64 bits before it is negated, so even the smallest 32-bit
  // number cannot overflow.
  const int32_t value = GetI32(record + field.Offset() + 1);
  if (value >= 0) return nullptr;
  for (const auto& open : blobs) {
    if (open.handle == -static_cast<int64_t>(value) && open.buffer->Changed) {
      return open.buffer.get();
    }
  }
  return nullptr;
}

// The view borrows the buffer's own bytes, so it must be used up before the BLOB is changed or
// freed.
std::string_view CurrentText(const TBlobBuffer& blob) {
  return std::string_view(reinterpret_cast<const char*>(const_cast<TBlobBuffer&>(blob).GetData()),
                          size_t(blob.Size()));
}

// The contents before the edit, which UpdateTextIndexEntries needs to know which words to take
// out.
std::string_view OriginalText(const TBlobBuffer& blob) {
  return std::string_view(reinterpret_cast<const char*>(blob.GetOriginal()),
                          size_t(blob.OriginalSize()));
}

}  // namespace

// Indexing and searching both split here with the cursor's own character sets, so a word is
// bounded the same way on both sides. Only search strings pass allow_wildcard. Callers reuse one
// list for field after field without clearing it, relying on each split to start it afresh.
void TDataCursor::SplitWords(std::string_view text, bool allow_wildcard,
                             TLanguageStringList& words) {
  SplitTextWords(text, words, allow_wildcard, GetIncludeChars(), GetSpaceChars());
}

// Inserts or removes one key per word, leaving out stop words and those in `skip`, and returns
// whether any key was touched. The changes go through Insert and Remove, so while steps are
// tracked a failed record write can take them back.
bool TDataCursor::TWriteState::ChangeWordKeys(uint16_t language_id, uint16_t sort_id,
                                              const TLanguageStringList& stop_words,
                                              uint16_t field_number,
                                              const TLanguageStringList& words,
                                              const TLanguageStringList* skip, int32_t record_id,
                                              int32_t record_number, bool insert) {
  bool changed = false;
  CheckWordKeySize(table->Index(), *text);
  uint8_t key[kSysTextKeySize];
  for (int i = 0; i < words.Count(); ++i) {
    const std::string& word = words.Strings(i);
    int at = 0;
    if (stop_words.Find(word, at)) continue;
    if (skip != nullptr && skip->Find(word, at)) continue;
    // Upper-casing can change a word's length in bytes, so the cut comes after it: a word of 70
    // bytes in upper case is keyed by at most its first 60.
    const std::string upper = CutUtf8(LocaleUpperCase(language_id, sort_id, word), kWordKeyBytes);
    BuildTextIndexKey(field_number, upper, record_id, key);
    if (insert) {
      Insert(*text, key, record_number);
    } else {
      Remove(*text, key, record_number);
    }
    changed = true;
  }
  return changed;
}

// The record must already carry its final id and number, as both go into the entries. AppendRecord
// calls this before ResetBlobFields, while the memo fields still hold the handles of their open
// BLOBs.
void TDataCursor::AddTextIndexEntries(const uint8_t* record) {
  TWriteState& state = Writes();
  if (state.text_fields.empty()) return;
  const TLanguageStringList& stop_words = GetStopWords();
  const int32_t id = GetI32(record + kRecId);
  const int32_t number = GetI32(record + kRecNumberOrNextFree);
  TLanguageStringList words(language_id_, sort_id_);
  for (const TFieldDesc& field : state.text_fields) {
    std::string_view text;
    if (IsMemo(field)) {
      // A memo gains words only when it is written together with the record.
      const TBlobBuffer* blob = nav_ ? ChangedOpenMemo(nav_->blobs, field, record) : nullptr;
      if (blob == nullptr) continue;
      text = CurrentText(*blob);
    } else {
      bool is_null = false;
      text = StringValue(field, record, is_null);
      if (is_null) continue;
    }
    SplitWords(text, false, words);
    state.ChangeWordKeys(language_id_, sort_id_, stop_words, field.Number(), words, nullptr, id,
                         number, true);
  }
}

// Returns whether any key changed, which ModifyRecord uses to decide if the index counts as
// changed when it flushes.
bool TDataCursor::UpdateTextIndexEntries(const uint8_t* new_record, const uint8_t* current_record) {
  TWriteState& state = Writes();
  if (state.text_fields.empty()) return false;
  const TLanguageStringList& stop_words = GetStopWords();
  const int32_t new_id = GetI32(new_record + kRecId);
  const int32_t old_id = GetI32(current_record + kRecId);
  const int32_t number = GetI32(current_record + kRecNumberOrNextFree);
  // The record id is part of each word key, so a new id means that even words found in both texts
  // have to move.
  const bool same_id = new_id == old_id;
  TLanguageStringList old_words(language_id_, sort_id_);
  TLanguageStringList new_words(language_id_, sort_id_);
  bool changed = false;
  for (const TFieldDesc& field : state.text_fields) {
    bool old_null = false;
    bool new_null = false;
    std::string_view old_text;
    std::string_view new_text;
    if (IsMemo(field)) {
      const TBlobBuffer* blob = nav_ ? ChangedOpenMemo(nav_->blobs, field, new_record) : nullptr;
      if (blob == nullptr) continue;
      old_text = OriginalText(*blob);
      new_text = CurrentText(*blob);
    } else {
      old_text = StringValue(field, current_record, old_null);
      new_text = StringValue(field, new_record, new_null);
    }
    if (old_null && new_null) continue;
    if (same_id && old_text == new_text) continue;
    // With the id kept, going from "red car" to "red bus" removes the key of "car", inserts that
    // of "bus" and leaves "red" alone. With a new id, both old words are removed and both new ones
    // inserted. A null side has empty text and so gives no words.
    SplitWords(old_text, false, old_words);
    SplitWords(new_text, false, new_words);
    // Words in both stay as they are while the record keeps its id.
    const TLanguageStringList* keep_old = same_id ? &new_words : nullptr;
    const TLanguageStringList* keep_new = same_id ? &old_words : nullptr;
    // The |= runs the call even when `changed` is already true; a short-circuiting || would skip
    // it and leave keys behind.
    changed |= state.ChangeWordKeys(language_id_, sort_id_, stop_words, field.Number(), old_words,
                                    keep_old, old_id, number, false);
    changed |= state.ChangeWordKeys(language_id_, sort_id_, stop_words, field.Number(), new_words,
                                    keep_new, new_id, number, true);
  }
  return changed;
}

// Memo words are read from the BLOB file, so this has to run before the record's BLOB chains are
// freed, as DeleteRecord does.
void TDataCursor::RemoveTextIndexEntries(const uint8_t* record) {
  ChangeStoredTextIndexEntries(record, false);
}

// Unlike AddTextIndexEntries, this takes memos from their stored contents, whether or not a BLOB
// is open.
void TDataCursor::AddAllTextIndexEntries(const uint8_t* record) {
  ChangeStoredTextIndexEntries(record, true);
}

void TDataCursor::ChangeStoredTextIndexEntries(const uint8_t* record, bool insert) {
  TWriteState& state = Writes();
  if (state.text_fields.empty()) return;
  const TLanguageStringList& stop_words = GetStopWords();
  const int32_t id = GetI32(record + kRecId);
  const int32_t number = GetI32(record + kRecNumberOrNextFree);
  TLanguageStringList words(language_id_, sort_id_);
  for (const TFieldDesc& field : state.text_fields) {
    // Declared outside the branch because `text` may view it until the words are split.
    std::string memo;
    std::string_view text;
    if (IsMemo(field)) {
      // The words a memo was indexed with are those of its stored contents.
      memo = ReadMemo(table_->Blob(), field, record);
      text = memo;
    } else {
      bool is_null = false;
      text = StringValue(field, record, is_null);
      if (is_null) continue;
    }
    SplitWords(text, false, words);
    state.ChangeWordKeys(language_id_, sort_id_, stop_words, field.Number(), words, nullptr, id,
                         number, insert);
  }
}

// Looks up each word the record should have and returns false at the first one missing. It goes
// from record to index only, so it does not look for surplus entries.
bool TDataCursor::CheckTextIndexEntries(const uint8_t* record) {
  TWriteState& state = Writes();
  if (state.text_fields.empty()) return true;
  const TLanguageStringList& stop_words = GetStopWords();
  const int32_t id = GetI32(record + kRecId);
  const int32_t number = GetI32(record + kRecNumberOrNextFree);
  TLanguageStringList words(language_id_, sort_id_);
  CheckWordKeySize(table_->Index(), *state.text);
  uint8_t key[kSysTextKeySize];
  for (const TFieldDesc& field : state.text_fields) {
    std::string memo;
    std::string_view text;
    if (IsMemo(field)) {
      memo = ReadMemo(table_->Blob(), field, record);
      text = memo;
    } else {
      bool is_null = false;
      text = StringValue(field, record, is_null);
      if (is_null) continue;
    }
    SplitWords(text, false, words);
    for (int i = 0; i < words.Count(); ++i) {
      int at = 0;
      if (stop_words.Find(words.Strings(i), at)) continue;
      // The key must be built exactly as ChangeWordKeys builds it, upper-cased first and cut
      // second.
      BuildTextIndexKey(
          field.Number(),
          CutUtf8(LocaleUpperCase(language_id_, sort_id_, words.Strings(i)), kWordKeyBytes), id,
          key);
      const TKeyLocation found = BTreeFindKey(table_->Index(), *state.text, key, false);
      // A key that leads to another record number counts as a failure too.
      if (!found.Found || found.Record != number) return false;
    }
  }
  return true;
}

namespace {

// True when `word` begins with `prefix`, compared without case under the language.
bool StartsWith(uint16_t language_id, uint16_t sort_id, const std::string& word,
                std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  return LocaleCompareStr(language_id, sort_id, std::string_view(word).substr(0, prefix.size()),
                          true, 0, prefix) == 0;
}

}  // namespace

// Every search word must be met, so the first miss ends the search. A search with no words, or
// with stop words alone, is true for any text.
bool TDataCursor::TextSearch(std::string_view search, std::string_view text) {
  TLanguageStringList search_words(language_id_, sort_id_);
  TLanguageStringList text_words(language_id_, sort_id_);
  SplitWords(search, true, search_words);
  SplitWords(text, false, text_words);
  const TLanguageStringList& stop_words = GetStopWords();
  for (int i = 0; i < search_words.Count(); ++i) {
    const std::string& word = search_words.Strings(i);
    int at = 0;
    // A word ending in '*' matches by prefix: "comp*" is met by "computer" or "company".
    if (!word.empty() && word.back() == '*') {
      const std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      bool any = false;
      // As through the text index, which holds no stop words: a prefix never finds one.
      for (int j = 0; j < text_words.Count() && !any; ++j) {
        any = StartsWith(language_id_, sort_id_, text_words.Strings(j), prefix) &&
              !stop_words.Find(text_words.Strings(j), at);
      }
      if (!any) return false;
      continue;
    }
    // Stop words in the search are passed over rather than failed: if "the" is one, "the cat" asks
    // only for "cat".
    if (stop_words.Find(word, at)) continue;
    if (!text_words.Find(word, at)) return false;
  }
  return true;
}

// Adds up the counts the split keeps with each text word. Unlike in TextSearch, a search word that
// is not found adds nothing and does not end the count.
int32_t TDataCursor::TextOccurs(std::string_view search, std::string_view text) {
  TLanguageStringList search_words(language_id_, sort_id_);
  TLanguageStringList text_words(language_id_, sort_id_);
  SplitWords(search, true, search_words);
  SplitWords(text, false, text_words);
  const TLanguageStringList& stop_words = GetStopWords();
  int32_t total = 0;
  for (int i = 0; i < search_words.Count(); ++i) {
    const std::string& word = search_words.Strings(i);
    int at = 0;
    if (!word.empty() && word.back() == '*') {
      const std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      for (int j = 0; j < text_words.Count(); ++j) {
        if (StartsWith(language_id_, sort_id_, text_words.Strings(j), prefix) &&
            !stop_words.Find(text_words.Strings(j), at)) {
          // Each matching word adds its own count: with "computer" twice and "company" once,
          // "comp*" adds 3. Search words are counted independently, so "comp* computer" gives 5.
          total += static_cast<int32_t>(text_words.Objects(j));
        }
      }
      continue;
    }
    if (stop_words.Find(word, at)) continue;
    // Find sets `at` to the word's position, which is valid for Objects only when it returns true.
    if (text_words.Find(word, at)) total += static_cast<int32_t>(text_words.Objects(at));
  }
  return total;
}

}  // namespace dorvik::marl
