/*
 * Defines each text as an inline constexpr array, so every source including the header shares one
 * copy and nothing is set up at start-up. FormatDbMessage fills the placeholders strictly by
 * position, so their order in a text is a contract with the calls that raise it.
 */
#pragma once
// The framework's fixed message texts. Texts with %s/%d are printf-style formats.

namespace dorvik {

inline constexpr char kSFieldNotFound[] = "Field '%s' not found";
inline constexpr char kSNotEditing[] = "Table is not in edit or insert mode.";
// Also raised by TField::SetBlobBytes when the dataset hands back no stream to write to.
inline constexpr char kSFieldReadOnly[] = "Field %s cannot be modified.";
inline constexpr char kSFieldIndexError[] = "Field index out of range.";
inline constexpr char kSNoParameterValue[] = "No value for parameter '%s'";
inline constexpr char kSParameterNotFound[] = "Parameter '%s' not found";
inline constexpr char kSCircularDataLink[] = "Circular data links are not allowed.";
inline constexpr char kSDataSetClosed[] = "Cannot perform this operation on a closed dataset";
inline constexpr char kSDataSetOpen[] = "Cannot perform this operation on an open dataset";
inline constexpr char kSDataSetEmpty[] = "Cannot perform this operation on an empty dataset";
inline constexpr char kSDataSetReadOnly[] = "Cannot modify a read-only dataset";
inline constexpr char kSFieldRequired[] = "Field '%s' must have a value";
inline constexpr char kSRecordNotFound[] = "Record not found";
inline constexpr char kSNoIndexForFields[] = "No index for fields '%s'";
inline constexpr char kSIndexNotFound[] = "Index '%s' not found";
inline constexpr char kSDuplicateFieldName[] = "Duplicate field name '%s'";
// CreateFieldOfType raises it for types without a field class, such as ftCursor or ftADT.
inline constexpr char kSUnknownFieldType[] = "Field '%s' is of an unknown type";
// Arguments are value, field name, minimum and maximum, as TField::RangeError passes them: "70000
// is not a valid value for field 'Qty'. The allowed range is 0 to 65535".
inline constexpr char kSFieldRangeError[] =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr char kSInvalidBoolValue[] = "'%s' is not a valid boolean value for field '%s'";
// Takes the field name first, then the name of the variant type that could not be stored.
inline constexpr char kSFieldAccessError[] = "Cannot access field '%s' as type %s";
inline constexpr char kSFieldValueError[] = "Invalid value for field '%s'";
inline constexpr char kSNotBrowsing[] = "Dataset not in browse mode";
inline constexpr char kSNoSQL[] = "No SQL statement available";
inline constexpr char kSVarTypeCast[] = "Could not convert variant of type (%s) into type (%s)";
inline constexpr char kSDataSetMissing[] = "Field '%s' has no dataset";

// Texts of the dataset components built on the framework.
inline constexpr char kSHandleError[] = "Error creating table handle.";
inline constexpr char kSNotIndexField[] = "Field %s is not in the current index.";
inline constexpr char kSIndexFieldMissing[] = "Cannot access index field %s.";
inline constexpr char kSNoTableName[] = "Missing table name.";
inline constexpr char kSDatabaseOpen[] = "Cannot perform this operation on an open database.";

}  // namespace dorvik
