#pragma once
// The key form of one field value: the bytes that indexes and sorts compare as unsigned bytes.

#include <cstdint>

#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"

namespace dorvik::marl {

// Writes the key form of the value (the field's physical bytes) into key[1 .. GetKeyDataSize];
// key[0] is the not-null byte, set by the caller. Strings keep their terminating zero, are
// upper-cased through the language (US English for language 0) when `case_insensitive`, and are
// zero-padded; numbers, dates and times take their ordered forms; a BCD value becomes its
// currency value's 8-byte form; other types are copied. With `descending` and language 0 the
// not-null byte and the value bytes are inverted (a string's last byte stays).
void BuildFieldKeyImage(const TFieldDesc& desc, const uint8_t* value, uint8_t* key,
                        bool case_insensitive, bool descending, uint16_t language_id,
                        uint16_t sort_id);

// Whether key field `k` of the index is stored inverted: only a descending field of an index
// that is ascending as a whole, and only without a language. A descending index, and any
// descending field under a language, keep their bytes and are reversed by the key comparison.
bool KeyFieldInverted(const TIndexDescriptor& index, int k, uint16_t language_id);

// Writes the record's key field (not-null byte and key form) at `key`, exactly as the index
// stores it: an auto-increment field is its record id, and every NULL is one key value, the key
// form of zero bytes whatever the record's slot holds.
void BuildRecordFieldKey(const TFieldDesc& desc, const uint8_t* record, uint8_t* key,
                         bool case_insensitive, bool inverted, uint16_t language_id,
                         uint16_t sort_id);

}  // namespace dorvik::marl
