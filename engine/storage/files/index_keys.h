#pragma once
// The keys one index of a table holds for a record, and their order: what record writes, index
// building and text indexing need to keep an index in step with the data file without switching
// the cursor's current index. Not a public header.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/formats/btree_page.h"
#include "engine/storage/formats/data_file_format.h"
#include "engine/storage/formats/index_format.h"

namespace dorvik::marl {

class TDataFile;

// One index's key layout and order, and the descent path of the B-tree operations on it.
class TIndexKeys final : public TIndexCursor {
 public:
  // The index in `slot` described by `desc`, its key fields looked up in the data file. Slot 31
  // and 32 keys need no fields. MARL_INDEXCORRUPT when a key field is not in the table.
  TIndexKeys(int slot, const TIndexDescriptor& desc, const TDataFile& data);

  int IndexSlot() const override { return slot_; }
  int CompareKeys(const uint8_t* a, const uint8_t* b, int length) const override;
  bool ByteOrderKeys() const override { return !field_order_ && !desc_.Descending; }
  TPagePath& PagePath() override { return path_; }
  // Writes hold the table's write lock, so nothing can change under them.
  bool TableChangedBeforeRead() override { return false; }

  const TIndexDescriptor& Descriptor() const { return desc_; }
  uint16_t KeySize() const { return desc_.KeySize; }
  bool Unique() const { return desc_.Unique; }
  // The record's key (KeySize bytes): the key fields in order, each its not-null byte and value,
  // then for a non-unique index the record id.
  void Build(const uint8_t* record, uint8_t* key) const;
  // True when the two records hold the same stored bytes wherever this index's key is built
  // from (each key field's not-null byte and value; the record id where the key carries it), so
  // that their keys are equal without building them. False for an index without key fields.
  bool SameKeySource(const uint8_t* a, const uint8_t* b) const;

 private:
  struct TKeyField {
    TFieldDesc desc;
    uint16_t offset = 0;      // of its not-null byte in the key
    uint8_t width = 0;        // value bytes after the not-null byte
    bool descending = false;  // the index or the field orders from high to low
    bool inverted = false;    // stored complemented (see KeyFieldInverted)
  };
  int slot_;
  TIndexDescriptor desc_;
  uint16_t language_id_;
  uint16_t sort_id_;
  // Under a language with a string or a descending key field: keys are compared field by field.
  bool field_order_ = false;
  std::vector<TKeyField> fields_;
  TPagePath path_;
};

// The "Sys Deleted" key of a record: its status byte, then its record id.
void BuildDeletedIndexKey(uint8_t status, int32_t record_id, uint8_t* key);

// A text-index key: 1, the field number (big-endian), the word padded with zero bytes to 61
// bytes, the record id.
void BuildTextIndexKey(uint16_t field_number, const std::string& upper_word, int32_t record_id,
                       uint8_t* key);

}  // namespace dorvik::marl
