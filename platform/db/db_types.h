#pragma once
// The enumerations and small types the dataset framework shares: field types and kinds, dataset
// states, record-read modes, bookmark flags, data events and option sets.
//
// Names keep the platform's spelling (ftString, dsBrowse, ...) because every dataset, widget and
// client module is written against them.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dorvik {

// Field types, in the platform's order.
enum TFieldType : std::uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
};

// The platform's name of a field type ("String", "Integer", ...), for messages.
const char* FieldTypeName(TFieldType type);
// The types as a set of bits (every type is below 64), for asking about one with a bit test.
inline constexpr std::uint64_t FieldTypeSet(std::initializer_list<TFieldType> types) {
  std::uint64_t set = 0;
  for (TFieldType type : types) set |= std::uint64_t{1} << type;
  return set;
}
// True for ftBlob .. ftTypedBinary, ftOraBlob and ftOraClob: values live outside the record.
// (Both are asked on every field read: kept inline.)
inline bool IsBlobType(TFieldType type) {
  constexpr std::uint64_t kBlobs = FieldTypeSet({ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
                                                 ftDBaseOle, ftTypedBinary, ftOraBlob, ftOraClob});
  return type < 64 && ((kBlobs >> type) & 1) != 0;
}
// True for the string types whose value is text held in the record (string, fixed char, wide,
// GUID).
inline bool IsStringType(TFieldType type) {
  constexpr std::uint64_t kStrings = FieldTypeSet({ftString, ftFixedChar, ftWideString, ftGuid});
  return type < 64 && ((kStrings >> type) & 1) != 0;
}

enum TFieldKind : std::uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsBlockRead,
  dsInternalCalc,
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };

// Stored in each record buffer by the dataset: 0 current, 1 BOF, 2 EOF, 3 inserted.
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeFlag : unsigned { rmExact = 1, rmCenter = 2 };
using TResyncMode = unsigned;

// What a dataset tells its data sources and data links.
enum TDataEvent : std::uint8_t {
  deFieldChange,   // info: the TField*
  deRecordChange,  // info: the TField* or 0
  deDataSetChange,
  deDataSetScroll,  // info: the number of buffers the window scrolled
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,  // info: the TField**
};

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;

// What an OnPostError/OnEditError/OnDeleteError handler asks for.
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

enum TIndexOption : unsigned {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,
  ixCaseInsensitive = 8,
  ixExpression = 16,
};
using TIndexOptions = unsigned;

// A record buffer: owned by the dataset that allocated it.
using TRecordBuffer = std::uint8_t*;
// A bookmark: an opaque copy of a record's position; empty means "no bookmark".
using TBookmark = std::vector<std::uint8_t>;

}  // namespace dorvik
