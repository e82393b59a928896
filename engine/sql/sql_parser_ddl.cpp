// The data-definition statements: CREATE TABLE, ALTER TABLE, DROP TABLE, CREATE INDEX and
// DROP INDEX, with their column definitions, keys and table options.
#include "engine/base/text.h"
#include "engine/sql/sql_clause_readers.h"
#include "engine/sql/sql_parser_internal.h"
#include "engine/storage/formats/text_index_words.h"

namespace dorvik::marl::internal {

// The place is the wording put after "expected after" in the error. The word MEMORY is taken as
// the keyword, so a name must still follow it.
void SqlStatementReader::TargetTableName(std::string_view place) {
  // The message is put together only when the name is missing.
  auto require_name = [&] {
    if (!IsNameOrString()) FailFound(std::string("Table name expected after ").append(place));
  };
  require_name();
  if (Is("MEMORY")) {
    q_.InMemoryTarget = true;
    Next();
    require_name();
  }
  std::string name = TakeName();
  if (p_.IsToken('\\')) {
    Next();
    require_name();
    // A directory and a table name are read as two tokens and put together, so data and orders
    // give data\orders, cut to kSqlNameMax.
    name = CutUtf8(name + "\\" + TakeName(), kSqlNameMax);
  }
  q_.TargetTableName = name;
  // Checked once the directory has been added, because the directory is what can lead out of the
  // confined place.
  CheckConfinedTableName(q_.Statement, name);
}

// Consumes nothing when IF is absent; once IF has been read, NOT and EXISTS are mandatory.
void SqlStatementReader::IfNotExists() {
  if (!Is("IF")) return;
  Next();
  Require("NOT", "NOT keyword expected after IF keyword");
  Require("EXISTS", "EXISTS keyword expected after NOT keyword");
  q_.IfNotExists = true;
}

// Modifiers may stand before PRIMARY, so a key can begin with words such as UNIQUE or DESC.
// CreateTable and AlterTable use this test to tell a key from a column or a table option.
bool SqlStatementReader::IsPrimaryKeyStart() const {
  return IsAny(
      {"CONSTRAINT", "PRIMARY", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING", "NOCASE"});
}

// With type_optional a bare column name is enough, as in DROP and REDEFINE; CREATE TABLE and ADD
// pass false.
void SqlStatementReader::ColumnDefinition(TCreateField& field, bool type_optional) {
  FreeExpressionTree(field.Definition);
  field.Definition = ReadTableColumn(p_, type_optional, q_.TargetTableName, &field.DefinitionText);
}

// The options are tried once each, in this order. One written out of order stays unread: in CREATE
// TABLE, DEFAULT 'x' NOT NULL leaves NOT standing, and the check for the closing parenthesis then
// raises an error. The Given flags are set to alter, so they mark an option as stated only in
// ALTER TABLE.
void SqlStatementReader::ColumnOptions(TCreateField& field, bool alter) {
  if (alter && Is("AT")) {
    Next();
    field.Position = IntegerToken("Integer value expected after AT keyword");
  }
  if (Is("DESCRIPTION")) {
    Next();
    field.Description = TakeName();
    field.DescriptionGiven = alter;
  }
  if (Is("NOT")) {
    Next();
    Require("NULL", "NULL keyword expected after NOT keyword");
    field.Required = true;
    field.RequiredGiven = alter;
  }
  if (Is("DEFAULT")) {
    Next();
    // Kept as text, like the minimum and maximum below; nothing is converted to the column's type
    // here.
    field.DefaultText = TakeName();
    field.DefaultGiven = alter;
  }
  if (IsAny({"MIN", "MINIMUM"})) {
    Next();
    field.MinimumText = TakeName();
    field.MinimumGiven = alter;
  }
  if (IsAny({"MAX", "MAXIMUM"})) {
    Next();
    field.MaximumText = TakeName();
    field.MaximumGiven = alter;
  }
  if (Is("CHARCASE")) {
    Next();
    if (Is("UPPER")) {
      field.CharCase = kCharCaseUpper;
    } else if (Is("LOWER")) {
      field.CharCase = kCharCaseLower;
    } else if (Is("NOCHANGE")) {
      field.CharCase = kCharCaseNoChange;
    } else {
      FailFound("UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword");
    }
    // Moves past the case word for all three branches; another word has already raised an error.
    Next();
    field.CharCaseGiven = alter;
  }
}

// The modifiers are optional but their order is fixed: UNIQUE, then the direction, then NOCASE.
void SqlStatementReader::IndexModifiers(TCreateIndex& index) {
  if (Is("UNIQUE")) {
    index.Unique = true;
    Next();
  }
  // Ascending is what an index is unless Descending is set, so the word is just passed over.
  if (IsAny({"ASC", "ASCENDING"})) {
    Next();
  } else if (IsAny({"DESC", "DESCENDING"})) {
    index.Descending = true;
    Next();
  }
  if (Is("NOCASE")) {
    index.NoCase = true;
    Next();
  }
}

// Needs at least one column, since one is read before the first look for a comma.
void SqlStatementReader::IndexColumnList(TCreateIndex& index, bool check_correlation) {
  RequireChar('(', "Left parentheses expected");
  for (;;) {
    ReadIndexColumn(p_, index);
    const TExpToken& column = *index.Columns.back();
    // A column written as t.name is refused when the caller asks for the check; an indexed
    // expression, being another kind of token, is not looked at here.
    if (check_correlation && column.Kind() == kTokenColumn && !column.TableName().empty()) {
      Fail("Invalid use of table correlation name '" + column.TableName() +
           "' specified in indexed columns");
    }
    if (!p_.IsToken(',')) break;
    Next();
  }
  RequireChar(')', "Right parentheses expected");
  // Done after the closing parenthesis, when the list of columns is complete.
  index.FillColumnNames();
}

// Without the COMPRESS keyword the index keeps the compression it was created with.
void SqlStatementReader::CompressClause(TCreateIndex& index) {
  if (!Is("COMPRESS")) return;
  Next();
  if (Is("FULL")) {
    index.Compression = kCompressFull;
  } else if (Is("DUPBYTE")) {
    index.Compression = kCompressDupByte;
  } else if (Is("TRAILBYTE")) {
    index.Compression = kCompressTrailByte;
  } else if (Is("NONE")) {
    index.Compression = kCompressNone;
  } else {
    FailFound("FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword");
  }
  Next();
}

// Accepts, for example, CONSTRAINT pk UNIQUE DESC PRIMARY KEY (ID) COMPRESS FULL; the parts before
// PRIMARY and after the column list may be left out.
void SqlStatementReader::PrimaryKey(TCreateIndex& index) {
  if (Is("CONSTRAINT")) {
    Next();
    Next();  // the constraint's name names nothing the engine keeps
  }
  IndexModifiers(index);
  Require("PRIMARY", "PRIMARY keyword expected");
  Require("KEY", "KEY keyword expected after PRIMARY keyword");
  IndexColumnList(index, true);
  CompressClause(index);
}

// The clauses are optional but are looked for once, in this order. One that comes too late is not
// consumed, and the caller's check for the closing parenthesis or the end of the statement raises
// the error.
void SqlStatementReader::TableOptions(bool alter) {
  if (Is("TEXT")) {
    Next();
    Require("INDEX", "INDEX keyword expected after TEXT keyword");
    q_.TextIndex = std::make_unique<TCreateIndex>(&q_);
    TCreateIndex& text_index = *q_.TextIndex;
    RequireChar('(', "Left parentheses expected after TEXTINDEX keyword");
    for (;;) {
      ReadIndexColumn(p_, text_index);
      if (!p_.IsToken(',')) break;
      Next();
    }
    RequireChar(')', "Right parentheses expected after TEXT INDEX clause");
    text_index.FillColumnNames();
    // STOP WORDS, SPACE CHARS and INCLUDE CHARS belong to the text index and are accepted only
    // after its column list.
    if (Is("STOP")) {
      Next();
      Require("WORDS", "WORDS keyword expected after STOP keyword");
      q_.StopWords = SplitBySpaces(ReadStopWords(p_));
      // Recorded separately from the words, so that an empty list can be told from a clause that
      // was not written.
      q_.StopWordsGiven = true;
    }
    if (Is("SPACE")) {
      Next();
      Require("CHARS", "CHARS keyword expected after SPACE keyword");
      q_.SpaceChars = StrToCharSet(ReadCharacterSet(p_));
    }
    if (Is("INCLUDE")) {
      Next();
      Require("CHARS", "CHARS keyword expected after INCLUDE keyword");
      q_.IncludeChars = StrToCharSet(ReadCharacterSet(p_));
    }
  }
  if (Is("DESCRIPTION")) {
    Next();
    q_.Description = TakeName();
    q_.DescriptionGiven = true;
  }
  if (Is("BLOB")) {
    Next();
    Require("BLOCK", "BLOCK keyword expected after BLOB keyword");
    Require("SIZE", "SIZE keyword expected after BLOCK keyword");
    q_.BlobBlockSize = IntegerToken("Integer value expected after SIZE keyword");
    q_.BlobBlockSizeGiven = true;
  }
  LanguageClause();
  EncryptedClause();
  // Two slots, so that MAJOR and MINOR may come in either order.
  for (int slot = 0; slot < 2 && Is("USER"); ++slot) {
    Next();
    if (Is("MAJOR")) {
      Next();
      Require("VERSION", "VERSION keyword expected after MAJOR keyword");
      q_.UserMajorVersion = IntegerToken("Integer value expected after VERSION keyword");
      q_.UserMajorVersionGiven = true;
    } else if (Is("MINOR")) {
      Next();
      Require("VERSION", "VERSION keyword expected after MINOR keyword");
      q_.UserMinorVersion = IntegerToken("Integer value expected after VERSION keyword");
      q_.UserMinorVersionGiven = true;
    } else {
      FailFound("MAJOR or MINOR keyword expected after USER keyword");
    }
  }
  if (Is("LAST")) {
    Next();
    Require("AUTOINC", "AUTOINC keyword expected after LAST keyword");
    q_.LastAutoInc = ReadAutoIncNumber(p_);
  }
  // Not consumed in CREATE TABLE, where the word then fails the check for the closing parenthesis.
  if (alter && Is("NOBACKUP")) {
    q_.NoBackup = true;
    Next();
  }
}

void SqlStatementReader::CreateTable() {
  q_.Kind = kSqlCreateTable;
  Next();
  IfNotExists();
  TargetTableName("CREATE TABLE keywords");
  RequireChar('(', "Left parentheses expected before list of table columns");
  // Besides the closing parenthesis, these words end the column list even after a comma, so that a
  // key or table options can follow the last column.
  auto at_column_list_end = [&] {
    return p_.IsToken(')') ||
           IsAny({"CONSTRAINT", "PRIMARY", "UNIQUE", "ASC", "ASCENDING", "DESC", "DESCENDING",
                  "NOCASE", "TEXT", "DESCRIPTION", "BLOB", "LANGUAGE", "ENCRYPTED", "USER"});
  };
  while (!at_column_list_end()) {
    auto owned = std::make_unique<TCreateField>(&q_);
    TCreateField& field = *owned;
    // The query takes ownership before the field is filled, so an error raised while reading does
    // not lose it. The reference stays valid, because only the pointer is moved.
    q_.CreateFields.push_back(std::move(owned));
    ColumnDefinition(field, false);
    // A comma right after the definition means that the column has no options.
    if (!p_.IsToken(',')) ColumnOptions(field, false);
    if (!p_.IsToken(',')) break;
    Next();
  }
  if (p_.IsToken(',')) Next();
  if (IsPrimaryKeyStart()) {
    auto index = std::make_unique<TCreateIndex>(&q_);
    TCreateIndex& key = *index;
    q_.CreateIndexes.push_back(std::move(index));
    PrimaryKey(key);
  }
  TableOptions(false);
  RequireChar(')', "Right parentheses expected after CREATE TABLE statement");
  EndOfStatement();
}

// Reads a comma-separated list of actions and then the table options. Columns go to CreateFields
// and keys to CreateIndexes, where the flags IsAdd, IsRedefine and IsDrop tell what to do with
// them.
void SqlStatementReader::AlterTable() {
  q_.Kind = kSqlAlterTable;
  Next();
  TargetTableName("ALTER TABLE keywords");
  while (IsAny({"ADD", "REDEFINE", "DROP"})) {
    if (Is("DROP")) {
      Next();
      bool constraint = Is("CONSTRAINT");
      if (constraint) {
        Next();
        Next();  // the constraint's name
      }
      if (constraint || Is("PRIMARY")) {
        Require("PRIMARY", "PRIMARY keyword expected");
        Require("KEY", "KEY keyword expected after PRIMARY keyword");
        auto index = std::make_unique<TCreateIndex>(&q_);
        // Dropping the key needs no columns, so the entry carries just this flag; a constraint
        // name, if written, has been skipped.
        index->IsDrop = true;
        q_.CreateIndexes.push_back(std::move(index));
      } else {
        if (Is("COLUMN")) Next();
        auto owned = std::make_unique<TCreateField>(&q_);
        TCreateField& field = *owned;
        field.IsDrop = true;
        q_.CreateFields.push_back(std::move(owned));
        ColumnDefinition(field, true);
      }
    } else {
      // DROP was dealt with above, so a word that is not ADD is REDEFINE here.
      bool add = Is("ADD");
      Next();
      if (IsPrimaryKeyStart()) {
        auto index = std::make_unique<TCreateIndex>(&q_);
        TCreateIndex& key = *index;
        key.IsAdd = add;
        key.IsRedefine = !add;
        q_.CreateIndexes.push_back(std::move(index));
        PrimaryKey(key);
      } else {
        if (Is("COLUMN")) Next();
        auto owned = std::make_unique<TCreateField>(&q_);
        TCreateField& field = *owned;
        field.IsAdd = add;
        field.IsRedefine = !add;
        q_.CreateFields.push_back(std::move(owned));
        ColumnDefinition(field, !add);
        // The words listed are those ColumnOptions can start with under ALTER. An option added
        // there must be added here too, or its keyword would be read as the column's new name.
        if (!add && !p_.IsToken(kLexEnd) && !p_.IsToken(';') && !p_.IsToken(',') &&
            !IsAny({"AT", "DESCRIPTION", "NOT", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM",
                    "CHARCASE"})) {
          // A new name, with an optional new type: the old column hangs below it.
          std::string text;
          TExpToken* renamed = ReadTableColumn(p_, true, q_.TargetTableName, &text);
          // The old definition is hung below the new one before field.Definition is overwritten,
          // as that is the pointer that holds it. For REDEFINE a b, the field ends up with b, and
          // a is its left child.
          renamed->SetLeft(field.Definition);
          field.Definition->SetParent(renamed);
          field.Definition = renamed;
          field.DefinitionText = CutUtf8(field.DefinitionText + " " + text, kSqlNameMax);
        }
        if (!p_.IsToken(',')) ColumnOptions(field, true);
      }
    }
    if (!p_.IsToken(',')) break;
    Next();
  }
  TableOptions(true);
  EndOfStatement();
}

// Unlike the other statements here, it does not begin with Next: the modifiers come before INDEX,
// so the reader must already stand on the first of them or on INDEX itself.
void SqlStatementReader::CreateIndex() {
  q_.Kind = kSqlCreateIndex;
  auto owned = std::make_unique<TCreateIndex>(&q_);
  TCreateIndex& index = *owned;
  q_.CreateIndexes.push_back(std::move(owned));
  IndexModifiers(index);
  Require("INDEX", "INDEX keyword expected");
  IfNotExists();
  if (!IsNameOrString()) FailFound("Index name expected after INDEX keyword");
  index.Name = TakeName();
  Require("ON", "ON keyword expected after index name");
  TargetTableName("ON keyword");
  IndexColumnList(index, true);
  CompressClause(index);
  EndOfStatement();
}

void SqlStatementReader::DropTable() {
  q_.Kind = kSqlDropTable;
  Next();
  if (Is("IF")) {
    Next();
    Require("EXISTS", "EXISTS keyword expected after IF keyword");
    q_.IfExists = true;
  }
  TargetTableName("DROP TABLE keywords");
  EndOfStatement();
}

// The table and the index are given as one name, which ReadIndexName takes apart. A MEMORY
// keyword, if present, comes before that name.
void SqlStatementReader::DropIndex() {
  q_.Kind = kSqlDropIndex;
  Next();
  if (Is("IF")) {
    Next();
    Require("EXISTS", "EXISTS keyword expected after IF keyword");
    q_.IfExists = true;
  }
  if (Is("MEMORY")) {
    q_.InMemoryTarget = true;
    Next();
  }
  constexpr std::string_view missing = "Table name expected after DROP INDEX keywords";
  if (!IsNameOrString()) FailFound(missing);
  std::string table;
  std::string index;
  ReadIndexName(p_, table, index);
  if (p_.IsToken('\\')) {
    // What was read was a directory; the table and index follow it.
    std::string directory = table.empty() ? index : table + "." + index;
    Next();
    if (!IsNameOrString()) FailFound(missing);
    ReadIndexName(p_, table, index);
    // The directory was put back together first: if it was read as my and dir, it is my.dir again,
    // and table orders becomes my.dir\orders.
    table = CutUtf8(directory + "\\" + table, kSqlNameMax);
  }
  q_.TargetTableName = table;
  q_.IndexName = index;
  // The check gets the table with its directory; the index name plays no part in it.
  CheckConfinedTableName(q_.Statement, table);
  EndOfStatement();
}

}  // namespace dorvik::marl::internal
