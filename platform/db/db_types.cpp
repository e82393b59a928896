/*
 * Turns a field type into its fixed name by indexing a static table.
 */
#include "platform/db/db_types.h"

namespace dorvik {

const char* FieldTypeName(TFieldType type) {
  // The entries follow TFieldType's order, so a new type needs its name at the same position.
  static const char* const kNames[] = {
      "Unknown",    "String",     "SmallInt", "Integer",     "Word",      "Boolean",
      "Float",      "Currency",   "BCD",      "Date",        "Time",      "DateTime",
      "Bytes",      "VarBytes",   "AutoInc",  "Blob",        "Memo",      "Graphic",
      "FmtMemo",    "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor",    "FixedChar",
      "WideString", "Largeint",   "ADT",      "Array",       "Reference", "DataSet",
      "OraBlob",    "OraClob",    "Variant",  "Interface",   "IDispatch", "Guid"};
  // Keeps a value past ftGuid from indexing beyond the 36 entries.
  return type <= ftGuid ? kNames[type] : "Unknown";
}

}  // namespace dorvik
