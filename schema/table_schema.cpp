/*
 * Turns line-based table descriptions into TableSchema values, creates engine tables from them,
 * and checks existing tables against them. SchemaReader parses one text in a single pass, so a
 * statement sees just the columns and indexes declared above it, and the first fault throws
 * ESchemaError. AllTableSchemas parses the embedded texts once and keeps the sorted result for the
 * whole run; FindTableSchema hands out pointers into it. CreateTableFromSchema builds a table file
 * from a schema, while ReadTableLayout goes the other way and turns a table on disk into the same
 * structure. CompareLayouts then sets the two side by side and words each difference.
 */
#include "schema/table_schema.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <sstream>

#include "engine/include/marl/key_compression.h"
#include "engine/include/marl/table.h"
#include "platform/db/field_defs.h"
#include "platform/db/index_defs.h"
#include "platform/os/paths.h"
#include "platform/rtl/str_utils.h"
#include "schema/table_texts.h"

namespace dorvik {

namespace {

// The engine keeps 30 characters of a name and 16 fields of an index.
constexpr size_t kMaxNameLength = 30;
// The fault messages spell these limits out as digits (30, 16, 250, 32), so a changed constant
// needs its message changed too.
constexpr size_t kMaxIndexFields = 16;
// Applies to each type marked kRequired, so to the two byte types as well as to the two string
// types.
constexpr int kMaxStringSize = 250;
constexpr int kMaxBcdDecimals = 32;

// What a number after the type means: kRequired demands one in 1..250, kOptional takes 0..32 and
// reads a missing one as 0, kNone refuses any number.
enum class SizeRule { kNone, kRequired, kOptional };

struct TypeEntry {
  std::string_view name;
  TFieldType type;
  SizeRule size;
};

// Read in both directions: FindType goes from word to type for the parser, SchemaTypeName from
// type to word for messages. A type added here with the wrong size rule would also disagree with
// the sized test in ReadTableLayout.
constexpr TypeEntry kTypes[] = {
    {"string", ftString, SizeRule::kRequired}, {"fixedchar", ftFixedChar, SizeRule::kRequired},
    {"bytes", ftBytes, SizeRule::kRequired},   {"varbytes", ftVarBytes, SizeRule::kRequired},
    {"smallint", ftSmallint, SizeRule::kNone}, {"integer", ftInteger, SizeRule::kNone},
    {"word", ftWord, SizeRule::kNone},         {"largeint", ftLargeint, SizeRule::kNone},
    {"autoinc", ftAutoInc, SizeRule::kNone},   {"boolean", ftBoolean, SizeRule::kNone},
    {"float", ftFloat, SizeRule::kNone},       {"currency", ftCurrency, SizeRule::kNone},
    {"bcd", ftBCD, SizeRule::kOptional},       {"date", ftDate, SizeRule::kNone},
    {"time", ftTime, SizeRule::kNone},         {"datetime", ftDateTime, SizeRule::kNone},
    {"blob", ftBlob, SizeRule::kNone},         {"memo", ftMemo, SizeRule::kNone},
    {"fmtmemo", ftFmtMemo, SizeRule::kNone},   {"graphic", ftGraphic, SizeRule::kNone},
};

// The match is exact, so type words must be in lower case, unlike column and index names, which
// are compared with SameText.
const TypeEntry* FindType(std::string_view name) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Splits at white space without any quoting, so a file or folder name in a description cannot
// contain a space.
std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Empty parts are kept: the bound is <= so that "A;" gives "A" and "", and an empty list gives one
// empty name. Index then reports a stray ';' as an unknown column instead of passing over it.
std::vector<std::string> SplitFieldList(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    names.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Plain ASCII ranges rather than isalpha, so the answer does not depend on the locale.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Reads one description line by line, collecting its faults as ESchemaError with the line.
class SchemaReader {
 public:
  // Keeps a view of the source name, which must outlive the reader.
  explicit SchemaReader(std::string_view source) : source_(source) {}

  // Good for one call per reader, since the finished schema is moved out at the end.
  TableSchema Read(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
      ++line_no_;
      const std::string trimmed = Trim(line);
      // A '#' starts a comment only as the first character of a line; further along it is part of
      // an ordinary word. Skipping empty lines here is what lets Statement read words[0]
      // unchecked.
      if (trimmed.empty() || trimmed[0] == '#') continue;
      Statement(SplitWords(trimmed));
    }
    // The faults below concern the whole description, and line number 0 makes Fail leave the line
    // out.
    line_no_ = 0;
    if (schema_.name.empty()) Fail("no table statement");
    if (schema_.fields.empty()) Fail("the table has no columns");
    // Done after the last line because a file statement may stand anywhere after the table
    // statement. A table ORDERS without one gets ORDERS.DAT.
    if (schema_.file_name.empty()) schema_.file_name = schema_.name + ".DAT";
    // The primary index leads, as the engine keeps it.
    std::stable_partition(
        schema_.indexes.begin(), schema_.indexes.end(),
        [](const IndexSchema& index) { return (index.options & ixPrimary) != 0; });
    return std::move(schema_);
  }

 private:
  // Gives "source:12: fault" inside a line and "source: fault" when line_no_ is 0. It does not
  // return, so the checks that call it need no else branch.
  [[noreturn]] void Fail(const std::string& fault) const {
    std::string where(source_);
    if (line_no_ > 0) where += ":" + std::to_string(line_no_);
    throw ESchemaError(where + ": " + fault);
  }

  void Statement(const std::vector<std::string>& words) {
    const std::string& keyword = words[0];
    // An empty schema name doubles as the sign that no table statement has been read yet.
    if (keyword != "table" && schema_.name.empty()) Fail("the first statement must be 'table'");
    if (keyword == "table") {
      if (!schema_.name.empty()) Fail("a second table statement");
      if (words.size() != 2) Fail("'table' takes one name");
      CheckName(words[1]);
      schema_.name = words[1];
    } else if (keyword == "file") {
      if (words.size() != 2) Fail("'file' takes one file name");
      // A later file statement replaces an earlier one; folder behaves the same way.
      schema_.file_name = words[1];
    } else if (keyword == "folder") {
      Folder(words);
    } else if (keyword == "field") {
      Field(words);
    } else if (keyword == "stamps") {
      Stamps(words);
    } else if (keyword == "primary") {
      Index(words, true);
    } else if (keyword == "index") {
      Index(words, false);
    } else {
      Fail("unknown statement '" + keyword + "'");
    }
  }

  void CheckName(const std::string& name) const {
    if (name.size() > kMaxNameLength) Fail("the name '" + name + "' is longer than 30 characters");
    // Reading name[0] is valid even for an empty string, where it yields a zero character that is
    // refused as a name start.
    if (!IsNameStart(name[0]) || !std::all_of(name.begin(), name.end(), IsNameChar)) {
      Fail("'" + name + "' is not a name");
    }
  }

  // The one way columns enter the schema, so generated stamp columns meet the same length,
  // spelling and duplicate checks as declared ones.
  void AddField(FieldSchema field) {
    CheckName(field.name);
    if (schema_.FindField(field.name) != nullptr) Fail("the column '" + field.name + "' twice");
    schema_.fields.push_back(std::move(field));
  }

  // folder RELATIVE/PATH/: a plain relative path of names, ending in '/'.
  void Folder(const std::vector<std::string>& words) {
    if (words.size() != 2) Fail("'folder' takes one folder");
    const std::string& folder = words[1];
    // "DATA/OLD/" passes; "/DATA/", "DATA", "A//B/" and "../A/" are refused. The search for ".."
    // looks at the whole text, so a name such as "A..B/" is refused too.
    if (folder.size() < 2 || folder.front() == '/' || folder.back() != '/' ||
        folder.find("//") != std::string::npos || folder.find("..") != std::string::npos) {
      Fail("'" + folder + "' is not a folder under the program folder ending in '/'");
    }
    schema_.folder = folder;
  }

  // field NAME TYPE [SIZE] [required] [stamped] [server]
  void Field(const std::vector<std::string>& words) {
    if (words.size() < 3) Fail("'field' takes a name and a type");
    const TypeEntry* type = FindType(words[2]);
    if (type == nullptr) Fail("unknown type '" + words[2] + "'");
    FieldSchema field{words[1], type->type, 0, false};
    size_t next = 3;
    int size = 0;
    // A word that is not wholly a number leaves next where it is, although size may already have
    // been written. "12x" therefore stops as a missing size for a string column, and as an unknown
    // option for the other types, before that size is used.
    const bool has_size = next < words.size() && ParseNumber(words[next], size);
    if (has_size) ++next;
    switch (type->size) {
      case SizeRule::kRequired:
        if (!has_size) Fail("the " + words[2] + " column '" + field.name + "' needs a size");
        // The has_size test above must come first: it guarantees that words[3] exists for this
        // message.
        if (size < 1 || size > kMaxStringSize) Fail("size " + words[3] + " is not 1..250");
        break;
      case SizeRule::kOptional:
        // Without a fourth word size is still 0 and passes, so words[3] exists whenever this
        // fails.
        if (size < 0 || size > kMaxBcdDecimals) Fail("size " + words[3] + " is not 0..32");
        break;
      case SizeRule::kNone:
        if (has_size) Fail("a " + words[2] + " column takes no size");
        break;
    }
    field.size = size;
    bool stamped = false;
    // The options may come in any order, and repeating one changes nothing.
    for (; next < words.size(); ++next) {
      if (words[next] == "required") {
        field.required = true;
      } else if (words[next] == "stamped") {
        stamped = true;
      } else if (words[next] == "server") {
        field.server_only = true;
      } else {
        Fail("unknown column option '" + words[next] + "'");
      }
    }
    // Copied because the field is moved away on the next line, while the stamp names are built
    // from it.
    const std::string name = field.name;
    AddField(std::move(field));
    // A stamped QTY becomes QTY, QTYU_D and QTYOU_D, in that order, which matters because
    // CompareLayouts goes by position. The longer ending takes 4 of the 30 characters, so a
    // stamped column's name can have at most 26. The stamps take over the server mark, so
    // WithoutServerOnly drops them together with their column.
    if (stamped) {
      const bool server_only = schema_.fields.back().server_only;
      AddField(FieldSchema{name + "U_D", ftDateTime, 0, false, server_only});
      AddField(FieldSchema{name + "OU_D", ftDateTime, 0, false, server_only});
    }
  }

  // stamps SUFFIX ITEM... [except NAME...], an item a column or a range FIRST..LAST.
  void Stamps(const std::vector<std::string>& words) {
    if (words.size() < 3) Fail("'stamps' takes a suffix and the columns");
    const std::string& suffix = words[1];
    // Names are collected as copies and the columns added only at the end, because AddField grows
    // the very vector the ranges are resolved against. With columns A, B and C, "stamps U_D A..C
    // except B" adds AU_D and CU_D.
    std::vector<std::string> names;
    size_t next = 2;
    for (; next < words.size() && words[next] != "except"; ++next) {
      const std::string& item = words[next];
      // A column name cannot contain a dot, so ".." can only mark a range. An open range such as
      // "A.." looks up an empty name and fails there.
      const size_t dots = item.find("..");
      if (dots == std::string::npos) {
        names.push_back(ColumnNamed(item));
        continue;
      }
      const int first = ColumnPosition(item.substr(0, dots));
      const int last = ColumnPosition(item.substr(dots + 2));
      // Equal ends are allowed and give a range of one column.
      if (last < first) Fail("the range '" + item + "' runs backwards");
      for (int i = first; i <= last; ++i) names.push_back(schema_.fields[i].name);
    }
    if (names.empty()) Fail("'stamps' names no columns");
    std::vector<std::string> excepted;
    if (next < words.size()) {
      if (next + 1 == words.size()) Fail("'except' names no columns");
      for (++next; next < words.size(); ++next) {
        const std::string name = ColumnNamed(words[next]);
        // An exception that would remove nothing is a fault, so a misspelt or outdated one does
        // not go unnoticed.
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return SameText(n, name); })) {
          Fail("'" + name + "' is excepted but not among the stamped columns");
        }
        excepted.push_back(name);
      }
    }
    // A column picked twice, for example by its name and by a range around it, reaches AddField
    // twice and is refused as a duplicate there, unless it is excepted.
    for (const std::string& name : names) {
      if (std::any_of(excepted.begin(), excepted.end(),
                      [&](const std::string& e) { return SameText(e, name); })) {
        continue;
      }
      AddField(FieldSchema{name + suffix, ftDateTime, 0, false});
    }
  }

  // primary FIELDS [nocase] [descending] [compressed];
  // index NAME FIELDS [unique] [nocase] [descending] [compressed] [server]
  void Index(const std::vector<std::string>& words, bool primary) {
    // A primary index has no name word, so its fields come one word earlier. Its name stays empty,
    // which IndexLabel relies on.
    const size_t fields_at = primary ? 1 : 2;
    if (words.size() <= fields_at) {
      Fail(primary ? "'primary' takes the key's fields" : "'index' takes a name and fields");
    }
    IndexSchema index;
    bool server_field = false;
    if (primary) {
      if (schema_.PrimaryIndex() != nullptr) Fail("a second primary index");
      // The primary key is unique without being told so; the word "unique" after it is refused as
      // an unknown option.
      index.options = ixPrimary | ixUnique;
    } else {
      index.name = words[1];
      CheckName(index.name);
      for (const IndexSchema& other : schema_.indexes) {
        if (SameText(other.name, index.name)) Fail("the index '" + index.name + "' twice");
      }
    }
    for (const std::string& name : SplitFieldList(words[fields_at])) {
      // Looks among the columns declared so far, so an index statement must follow its columns.
      // The pointer is used only within this pass, before anything could move the fields.
      const FieldSchema* field = schema_.FindField(name);
      if (field == nullptr) Fail("the index names the unknown column '" + name + "'");
      // Only remembered here, since the "server" word that permits it is read later. A primary
      // index cannot take that word, so a key over a server column is refused in every case.
      server_field = server_field || field->server_only;
      if (IsBlobType(field->type)) Fail("the " + name + " column cannot be indexed");
      // Stores the spelling of the column's declaration, not that of the index statement.
      index.fields.push_back(field->name);
    }
    if (index.fields.size() > kMaxIndexFields) Fail("an index of more than 16 fields");
    for (size_t i = fields_at + 1; i < words.size(); ++i) {
      if (words[i] == "unique" && !primary) {
        index.options |= ixUnique;
      } else if (words[i] == "nocase") {
        index.options |= ixCaseInsensitive;
      } else if (words[i] == "descending") {
        index.options |= ixDescending;
      } else if (words[i] == "compressed") {
        // Kept apart from the option bits because CreateTableFromSchema applies it in a separate
        // step.
        index.compressed = true;
      } else if (words[i] == "server" && !primary) {
        index.server_only = true;
      } else {
        Fail("unknown index option '" + words[i] + "'");
      }
    }
    // A private store's copy could not keep such an index without its column.
    if (server_field && !index.server_only) Fail("an index over a server column must be 'server'");
    schema_.indexes.push_back(std::move(index));
  }

  // True only when the whole word is a number that fits an int. "-1" counts as one and is left to
  // the caller's range check; "+5" and "99999999999" do not.
  static bool ParseNumber(const std::string& word, int& value) {
    const char* end = word.data() + word.size();
    auto [ptr, error] = std::from_chars(word.data(), end, value);
    return error == std::errc() && ptr == end;
  }

  // Zero-based position of a column, matched without regard to case. Fail does not return, so no
  // value is needed after the loop.
  int ColumnPosition(std::string_view name) const {
    for (size_t i = 0; i < schema_.fields.size(); ++i) {
      if (SameText(schema_.fields[i].name, name)) return static_cast<int>(i);
    }
    Fail("no column '" + std::string(name) + "' before this line");
  }

  // Returns the name as declared, so that stamp names follow the declaration's spelling whatever
  // case the stamps line uses.
  std::string ColumnNamed(std::string_view name) const {
    return schema_.fields[ColumnPosition(name)].name;
  }

  std::string_view source_;
  // Counts from 1 while lines are read, blank and comment lines included; 0 stands for the
  // description as a whole.
  int line_no_ = 0;
  TableSchema schema_;
};

std::string TableDirectory(const std::string& folder) {
  return IncludeTrailingPathDelimiter(folder);
}

// Names just these four bits; any other bit adds no word, and a value without one of the four
// reads "none".
std::string OptionsText(TIndexOptions options) {
  std::string text;
  auto add = [&](TIndexOptions bit, const char* word) {
    if ((options & bit) == 0) return;
    if (!text.empty()) text += " ";
    text += word;
  };
  add(ixPrimary, "primary");
  add(ixUnique, "unique");
  add(ixCaseInsensitive, "nocase");
  add(ixDescending, "descending");
  return text.empty() ? "none" : text;
}

// Words a column much as a field statement does. The server mark is left out because a layout read
// from disk does not carry it.
std::string ColumnText(const FieldSchema& field) {
  std::string text = field.name;
  text += " ";
  text += SchemaTypeName(field.type);
  if (field.size != 0) text += " " + std::to_string(field.size);
  if (field.required) text += " required";
  return text;
}

std::string IndexLabel(const IndexSchema& index) {
  return index.name.empty() ? std::string("primary index") : "index " + index.name;
}

}  // namespace

// The reverse of SplitFieldList, in the ';' form that the engine's index definitions are given.
std::string IndexSchema::FieldList() const {
  std::string list;
  for (const std::string& field : fields) {
    if (!list.empty()) list += ";";
    list += field;
  }
  return list;
}

// The pointer leads into the fields vector and is good only until that vector changes.
const FieldSchema* TableSchema::FindField(std::string_view field_name) const {
  for (const FieldSchema& field : fields) {
    if (SameText(field.name, field_name)) return &field;
  }
  return nullptr;
}

// Null when there is none, which is a valid state: Read does not insist on a primary statement.
const IndexSchema* TableSchema::PrimaryIndex() const {
  for (const IndexSchema& index : indexes) {
    if ((index.options & ixPrimary) != 0) return &index;
  }
  return nullptr;
}

std::string_view SchemaTypeName(TFieldType type) {
  for (const TypeEntry& entry : kTypes) {
    if (entry.type == type) return entry.name;
  }
  return "unknown";
}

TableSchema ParseTableSchema(std::string_view text, std::string_view source) {
  return SchemaReader(source).Read(text);
}

const std::vector<TableSchema>& AllTableSchemas() {
  // A local static is built by the first caller while other threads wait. If a description is
  // faulty the exception leaves the list unbuilt, and the next call tries again.
  static const std::vector<TableSchema> schemas = [] {
    std::vector<TableSchema> all;
    for (const EmbeddedTableText& text : EmbeddedTableTexts()) {
      all.push_back(ParseTableSchema(text.text, text.source));
    }
    std::sort(all.begin(), all.end(), [](const TableSchema& a, const TableSchema& b) {
      return CompareText(a.name, b.name) < 0;
    });
    // Sorting without regard to case has put equal names side by side, so comparing neighbours
    // finds every duplicate.
    for (size_t i = 1; i < all.size(); ++i) {
      if (SameText(all[i - 1].name, all[i].name)) {
        throw ESchemaError("the table " + all[i].name + " is described twice");
      }
    }
    return all;
  }();
  return schemas;
}

const TableSchema* FindTableSchema(std::string_view table_name) {
  std::string_view name = table_name;
  // "orders.dat" is looked up as "orders" and finds ORDERS; a bare ".DAT" is too short to be cut.
  // The search goes by table name, so a different name set with a file statement is not matched.
  if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".DAT")) {
    name = name.substr(0, name.size() - 4);
  }
  for (const TableSchema& schema : AllTableSchemas()) {
    if (SameText(schema.name, name)) return &schema;
  }
  return nullptr;
}

// The indexes that remain still find their columns, because Index refuses an unmarked index over a
// server column.
TableSchema WithoutServerOnly(const TableSchema& schema) {
  TableSchema local = schema;
  std::erase_if(local.fields, [](const FieldSchema& field) { return field.server_only; });
  std::erase_if(local.indexes, [](const IndexSchema& index) { return index.server_only; });
  return local;
}

// Returns false, touching nothing, when the file is already there in any letter case. The schema's
// own folder is not added, so the caller passes the complete path. Server columns are created too
// unless the caller hands in the result of WithoutServerOnly.
bool CreateTableFromSchema(const TableSchema& schema, const std::string& folder) {
  const std::string directory = TableDirectory(folder);
  if (FindFileIgnoringCase(directory, schema.file_name).has_value()) return false;
  marl::TMarlTable table;
  table.SetTableName(directory + schema.file_name);
  for (const FieldSchema& field : schema.fields) {
    table.FieldDefs().Add(field.name, field.type, field.size, field.required);
  }
  for (const IndexSchema& index : schema.indexes) {
    table.IndexDefs().Add(index.name, index.FieldList(), index.options);
  }
  table.CreateTable();
  const bool compressed = std::any_of(schema.indexes.begin(), schema.indexes.end(),
                                      [](const IndexSchema& index) { return index.compressed; });
  // Most of the work below exists just to set key compression, so a schema without it is finished
  // here.
  if (!compressed) return true;
  // A new table's indexes are uncompressed; the restructure of the empty table sets it per index.
  table.SetExclusive(true);
  // The columns are described again in the order just used to create them, numbered from 1.
  std::uint16_t number = 0;
  for (const FieldSchema& field : schema.fields) {
    table.RestructureFieldDefs().Add({.Name = field.name,
                                      .DataType = field.type,
                                      .Size = static_cast<std::uint16_t>(field.size),
                                      .Required = field.required,
                                      .FieldNo = ++number});
  }
  for (const IndexSchema& index : schema.indexes) {
    table.RestructureIndexDefs().Add(index.name, index.FieldList(), index.options,
                                     index.compressed ? marl::kFullKeyCompression : 0);
  }
  marl::TRestructureOptions options;
  // The table was created a moment ago and holds no rows, so there is nothing to back up.
  options.NoBackup = true;
  table.RestructureTable(options);
  return true;
}

// Fills only what the table itself tells: columns and indexes with their options. The file name,
// folder, server marks and compression flags are left at their defaults, and CompareLayouts does
// not look at them. The table name is used as passed, extension included.
TableSchema ReadTableLayout(const std::string& folder, std::string_view table_name) {
  marl::TMarlTable table;
  table.SetTableName(TableDirectory(folder) + std::string(table_name));
  table.SetReadOnly(true);
  table.Open();
  TableSchema layout;
  layout.name = std::string(table_name);
  for (const TFieldDef& def : table.FieldDefs()) {
    // Any other type gets size 0, the value a description gives it, so a size the engine reports
    // for such a column does not show up as a difference.
    const bool sized = def.DataType == ftBCD || IsStringType(def.DataType) ||
                       def.DataType == ftBytes || def.DataType == ftVarBytes;
    layout.fields.push_back(
        FieldSchema{def.Name, def.DataType, sized ? def.Size : 0, def.Required});
  }
  // Must precede the loop, which walks the definitions this call loads from the table.
  table.IndexDefs().Update();
  for (const TIndexDef& def : table.IndexDefs()) {
    IndexSchema index;
    index.name = def.Name;
    index.fields = SplitFieldList(def.Fields);
    index.options = def.Options;
    layout.indexes.push_back(std::move(index));
  }
  table.Close();
  return layout;
}

// An empty result means the layouts agree. For a table made without the server columns, expected
// must be the WithoutServerOnly copy, or those columns are reported missing.
std::vector<std::string> CompareLayouts(const TableSchema& expected, const TableSchema& actual) {
  std::vector<std::string> differences;
  const size_t columns = std::max(expected.fields.size(), actual.fields.size());
  // Columns are paired by position, so one gap shifts the rest: A, B, C expected against A, C
  // found reports C instead of B at column 2 and C missing at column 3.
  for (size_t i = 0; i < columns; ++i) {
    const std::string position = "column " + std::to_string(i + 1);
    if (i >= actual.fields.size()) {
      differences.push_back(position + ": missing " + ColumnText(expected.fields[i]));
    } else if (i >= expected.fields.size()) {
      differences.push_back(position + ": extra " + ColumnText(actual.fields[i]));
    } else {
      const FieldSchema& want = expected.fields[i];
      const FieldSchema& have = actual.fields[i];
      if (!SameText(want.name, have.name) || want.type != have.type || want.size != have.size ||
          want.required != have.required) {
        differences.push_back(position + ": " + ColumnText(have) + " instead of " +
                              ColumnText(want));
      }
    }
  }
  for (const IndexSchema& want : expected.indexes) {
    auto have =
        std::find_if(actual.indexes.begin(), actual.indexes.end(), [&](const IndexSchema& index) {
          // Indexes are paired by name and primary bit, not by position. One that has the right
          // name but differs in that bit is therefore reported twice, as missing here and as not
          // described in the last loop.
          return SameText(index.name, want.name) &&
                 (index.options & ixPrimary) == (want.options & ixPrimary);
        });
    if (have == actual.indexes.end()) {
      differences.push_back(IndexLabel(want) + " is missing");
    } else if (!SameText(have->FieldList(), want.FieldList()) || have->options != want.options) {
      // The field lists are compared as text, so "A;B" and "B;A" differ, as the order of a key's
      // fields matters.
      differences.push_back(IndexLabel(want) + ": " + have->FieldList() + " (" +
                            OptionsText(have->options) + ") instead of " + want.FieldList() + " (" +
                            OptionsText(want.options) + ")");
    }
  }
  // The loop above starts from the expected indexes and cannot see extra ones in the table; this
  // one finds them.
  for (const IndexSchema& have : actual.indexes) {
    const bool described =
        std::any_of(expected.indexes.begin(), expected.indexes.end(), [&](const IndexSchema& i) {
          return SameText(i.name, have.name) &&
                 (i.options & ixPrimary) == (have.options & ixPrimary);
        });
    if (!described) differences.push_back(IndexLabel(have) + " is not described");
  }
  return differences;
}

}  // namespace dorvik
