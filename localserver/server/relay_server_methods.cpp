// The server methods of TRelayDataModule: the account and contact lists the client asks for,
// the nearest-key and key-range lookups, the BLOB update and the samples.
//
// Every table, field and key name from a client is first matched against the database's real
// names and written in its stored spelling; every value is a parameter of the statement.

#include <string>
#include <vector>

#include "localserver/server/dm_relay_data_module.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using marl::TMarlQuery;

namespace {

// The user name that selects the texts without the join on Regions: for it the select methods read
// Accounts or Contacts directly.
constexpr char kPersonalUser[] = "PersonalVersion";
// Begins with AND, so it can only follow a condition. A select without a WHERE, such as the
// personal list of accounts, cannot take it.
constexpr char kNotDeleted[] = " AND RecordState <> 'Deleted Record'";

// A SELECT built from fixed pieces and parameters, in marker order.
class SelectBuilder {
 public:
  SelectBuilder& Text(std::string_view text) {
    select_.sql += text;
    return *this;
  }
  // Writes the marker and stores its value in one step, so the first marker in the text belongs to
  // the first entry of `params`, and so on. The value itself never enters the text: AccountParam
  // with "Smith%" adds just ":AccountParam".
  SelectBuilder& Value(std::string_view name, Variant value) {
    select_.sql += ":";
    select_.sql += name;
    select_.params.push_back(std::move(value));
    return *this;
  }
  // Moves the select out, so the builder is not to be used after this call.
  TRelayDataModule::MethodSelect Done() { return std::move(select_); }

 private:
  TRelayDataModule::MethodSelect select_;
};

// Quotes a name for the SQL text. The callers pass names already matched by CheckedTableName or
// CheckedFieldName.
std::string Name(const std::string& name) { return TRelaySQLGenerator::QuoteName(name); }

// The characters of a UTF-8 text (SQL's SUBSTRING counts characters, not bytes).
std::size_t CharacterCount(const std::string& text) {
  // Counts the bytes that do not have the form 10xxxxxx, which marks a continuation byte. "é" is
  // stored as C3 A9; only C3 counts, which gives 1.
  std::size_t count = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The settings a method's value text is read with: the SQL literal forms, whatever the locale.
const FormatSettings& LiteralSettings() {
  // Built at the first call and shared from then on; C++ guarantees that a static local is
  // initialised once even with several threads. In the time patterns nn stands for minutes, since
  // mm is the month.
  static const FormatSettings settings = [] {
    FormatSettings fs = InvariantFormatSettings();
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '-';
    fs.ShortDateFormat = "yyyy-mm-dd";
    fs.TimeSeparator = ':';
    fs.LongTimeFormat = "hh:nn:ss";
    fs.ShortTimeFormat = "hh:nn";
    return fs;
  }();
  return settings;
}

// Binds `text` to `param` as a value of the field's type.
void BindAsFieldValue(TParam& param, TFieldType type, const std::string& text,
                      const std::string& field) {
  // Always raises, so the code after a call to it runs only with a value that could be read.
  auto refuse = [&]() -> void {
    throw EDatabaseError("'" + text + "' is not a valid " + FieldTypeName(type) +
                         " value for field " + field);
  };
  const FormatSettings& fs = LiteralSettings();
  // Numbers, truth values and moments are read without surrounding blanks. The default case binds
  // the untrimmed `text`, because blanks can belong to a string.
  std::string value = Trim(text);
  switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    // The whole-number types share the 64-bit form, so 40000 for a Smallint field is not refused
    // here.
    case ftLargeint: {
      std::int64_t number = 0;
      if (!TryStrToInt64(value, number)) refuse();
      param.SetAsLargeInt(number);
      return;
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      double number = 0;
      if (!TryStrToFloat(value, number, fs)) refuse();
      param.SetAsFloat(number);
      return;
    }
    // Takes just the two words, in any letter case; 1, 0 and an empty text are refused.
    case ftBoolean:
      if (SameText(value, "TRUE")) {
        param.SetAsBoolean(true);
      } else if (SameText(value, "FALSE")) {
        param.SetAsBoolean(false);
      } else {
        refuse();
      }
      return;
    case ftDate:
    case ftTime:
    case ftDateTime: {
      TDateTime moment = 0;
      bool ok = type == ftDate   ? TryStrToDate(value, moment, fs)
                : type == ftTime ? TryStrToTime(value, moment, fs)
                                 : TryStrToDateTime(value, moment, fs);
      if (!ok) refuse();
      if (type == ftDate) {
        param.SetAsDate(moment);
      } else if (type == ftTime) {
        param.SetAsTime(moment);
      } else {
        param.SetAsDateTime(moment);
      }
      return;
    }
    default:
      param.SetAsString(text);
  }
}

// Compares names exactly, so `field` must be in the stored spelling CheckedFieldName gives. A
// field not in the list counts as a string, which BindAsFieldValue then binds as it stands.
TFieldType FieldTypeOf(TRelayDataModule& module, const std::string& table,
                       const std::string& field) {
  for (const auto& [name, type] : module.TableFields(table)) {
    if (name == field) return type;
  }
  return ftString;
}

std::string Upper(const std::string& text) { return AnsiUpperCase(text); }

}  // namespace

// Runs a built select on `query` and leaves it open. The values are set by position, which works
// because SelectBuilder stores them in marker order; `select` must not hold more values than its
// text has markers.
void TRelayDataModule::OpenSelect(TMarlQuery& query, const MethodSelect& select) {
  query.Close();
  query.SetSQL(select.sql);
  for (std::size_t i = 0; i < select.params.size(); ++i) {
    query.Params()[static_cast<int>(i)].SetValue(select.params[i]);
  }
  // Kept prepared, as the general query is: a method type asked again is not planned anew.
  if (!query.Prepared()) query.Prepare();
  query.Open();
}

// Builds the text and values for one method type and runs nothing. The personal user reads the
// table directly, while the listing and search types join Regions for other users to keep to their
// regions. `field` goes into the text as a name, so it must have been checked by the caller. An
// unknown method type gives an empty select, which the caller turns into an error.
TRelayDataModule::MethodSelect TRelayDataModule::AccountRecordsSelect(
    const std::string& method_type, const std::string& account_param, const std::string& user_name,
    const std::string& field) {
  const bool personal = user_name == kPersonalUser;
  const std::string& m = method_type;
  const std::string& p = account_param;
  SelectBuilder b;
  // Starts the select for a regional user and stops inside its WHERE, so the branches go on with
  // AND.
  auto regional = [&]() -> SelectBuilder& {
    return b
        .Text(
            "Select A.* from Accounts A JOIN Regions R On R.Region = A.Region Where "
            "R.Username = ")
        .Value("CurrentUserName", user_name);
  };
  if (m == "All Accounts") {
    if (personal) return b.Text("Select * from Accounts").Done();
    return regional().Text(kNotDeleted).Done();
  }
  if (m == "AccountSearch") {
    // The name begins with the text in its own letter case; the engine's LIKE ignores case in a
    // table without a language, so the beginning is compared once more exactly. The length is a
    // value too: the text is the same for every search, which keeps the query prepared.
    if (personal) {
      b.Text("Select * from Accounts where AccountName like ").Value("AccountParam", p + "%");
    } else {
      regional().Text(" AND AccountName like ").Value("AccountParam", p + "%");
    }
    // For the search text "Mül" the pattern is "Mül%" and the length 3, although the text has 4
    // bytes. With the byte count the beginning would be cut one character too long and never equal
    // the text.
    b.Text(" AND SUBSTRING(AccountName FROM 1 FOR ")
        .Value("AccountPrefixLength", static_cast<int32_t>(CharacterCount(p)))
        .Text(") = ")
        .Value("AccountPrefix", p);
    if (!personal) b.Text(kNotDeleted);
    return b.Done();
  }
  if (m == "AccountAnyWhereSearch") {
    // Both sides are upper-cased, so letter case does not matter: "ab" becomes "%AB%".
    std::string pattern = "%" + Upper(p) + "%";
    if (personal) {
      return b.Text("Select * from Accounts where Upper(AccountName) like ")
          .Value("AccountParam", pattern)
          .Done();
    }
    return regional()
        .Text(" AND Upper(AccountName) like ")
        .Value("AccountParam", pattern)
        .Text(kNotDeleted)
        .Done();
  }
  // Two method types share this lookup. The number must be equal; no wildcard is added as in the
  // searches.
  if (m == "AccountForContact" || m == "AccountForAccountNo") {
    return b.Text("Select * from Accounts where AccountNo = ")
        .Value("AccountParam", p)
        .Text(kNotDeleted)
        .Done();
  }
  if (m == "SearchThisField" || m == "AnyFieldAnyWhereSearch") {
    // SearchThisField matches the beginning of the field, the other type a place anywhere in it:
    // for "ab" the patterns are "AB%" and "%AB%".
    std::string pattern = (m == "SearchThisField" ? "" : "%") + Upper(p) + "%";
    if (personal) {
      b.Text("Select * from Accounts where Upper(" + Name(field) + ")");
    } else {
      regional().Text(" AND Upper(" + Name(field) + ")");
    }
    return b.Text(" like ").Value("AccountParam", pattern).Text(kNotDeleted).Done();
  }
  return {};
}

// The counterpart of AccountRecordsSelect for contacts, with the same empty result for an unknown
// type. A regional user's contacts are found through their account, whose region is then joined to
// the user's regions.
TRelayDataModule::MethodSelect TRelayDataModule::ContactRecordsSelect(
    const std::string& method_type, const std::string& contact_param,
    const std::string& user_name) {
  const bool personal = user_name == kPersonalUser;
  const std::string& m = method_type;
  const std::string& p = contact_param;
  // The two joins differ only in the case of one "On", as the client's texts always had.
  constexpr char kJoinRC1[] =
      "Select C.* from Contacts C Join Accounts A On A.AccountNo = C.AccountNo Join Regions R on "
      "R.Region = A.Region Where R.Username = ";
  constexpr char kJoinRC2[] =
      "Select C.* from Contacts C Join Accounts A on A.AccountNo = C.AccountNo Join Regions R on "
      "R.Region = A.Region Where R.Username = ";
  SelectBuilder b;
  if (m == "AllContacts") {
    if (personal) return b.Text("Select * from Contacts").Done();
    return b.Text(kJoinRC1).Value("CurrentUsername", user_name).Text(kNotDeleted).Done();
  }
  if (m == "ContactAnyWhereSearch") {
    std::string pattern = "%" + Upper(p) + "%";
    if (personal) {
      return b.Text("Select * from Contacts where Upper(Surname) like ")
          .Value("ContactParam", pattern)
          .Done();
    }
    return b.Text(kJoinRC2)
        .Value("CurrentUsername", user_name)
        .Text(" And Upper(C.Surname) like ")
        .Value("ContactParam", pattern)
        .Text(kNotDeleted)
        .Text(" NOJOINOPTIMIZE")
        .Done();
  }
  // Matches the beginning of the surname, with neither side upper-cased: "Sm" becomes "Sm%".
  if (m == "SearchContacts") {
    if (personal) {
      return b.Text("Select * from Contacts where Surname like ")
          .Value("ContactParam", p + "%")
          .Done();
    }
    return b.Text(kJoinRC2)
        .Value("CurrentUsername", user_name)
        .Text(" And C.Surname like ")
        .Value("ContactParam", p + "%")
        .Text(kNotDeleted)
        .Text(" NOJOINOPTIMIZE")
        .Done();
  }
  // The parameter holds an account number here, not a part of a name, and the result is that
  // account's contacts.
  if (m == "SearchForThisContacts") {
    return b.Text("Select * from Contacts where Contacts.AccountNo = ")
        .Value("ContactParam", p)
        .Text(kNotDeleted)
        .Done();
  }
  return {};
}

// Carries out an account request: parameters, select, open query. The result points to the
// module's own query, so it holds only until the next such call reopens it.
void TRelayDataModule::RelayBusinessObjectManager2Actions6Action(TRelayMethodCall& call) {
  std::string method_type = call.ParamByName("MethodType").AsString();
  std::string account_param = call.ParamByName("AccountParam").AsString();
  std::string user_name = call.ParamByName("CurrentUserName").AsString();
  std::string field = call.ParamByName("AccountField").AsString();
  // Just these two types write `field` into the statement, so a call of another type need not name
  // a real field.
  if (method_type == "SearchThisField" || method_type == "AnyFieldAnyWhereSearch") {
    field = CheckedFieldName(CheckedTableName("Accounts"), field);
  }
  MethodSelect select = AccountRecordsSelect(method_type, account_param, user_name, field);
  // Raised before the query is touched, so an unknown type does not close the earlier result.
  if (select.sql.empty()) throw EDatabaseError("unknown MethodType: " + method_type);
  OpenSelect(*qryAccSearch, select);
  call.Result = qryAccSearch.get();
}

// Takes the same path as the account action but on a query of its own, so an account result stays
// open while contacts are asked for.
void TRelayDataModule::RelayBusinessObjectManager2Actions7Action(TRelayMethodCall& call) {
  std::string method_type = call.ParamByName("MethodType").AsString();
  std::string contact_param = call.ParamByName("ContactParam").AsString();
  std::string user_name = call.ParamByName("CurrentUsername").AsString();
  MethodSelect select = ContactRecordsSelect(method_type, contact_param, user_name);
  if (select.sql.empty()) throw EDatabaseError("unknown MethodType: " + method_type);
  OpenSelect(*qryContactSearch, select);
  call.Result = qryContactSearch.get();
}

// Finds the rows at or after a key text, or after a key value, in key order, and copies a limited
// number of them into FindKeyCloneDataSet, which is the result.
void TRelayDataModule::FindNearest(TRelayMethodCall& call) {
  std::string table = CheckedTableName(call.ParamByName("TableName").AsString());
  std::string field = CheckedFieldName(table, call.ParamByName("FieldName").AsString());
  int rows_to_return = call.ParamByName("RowsToReturn").AsInteger();
  std::string value = call.ParamByName("Value").AsString();
  bool use_quotes = call.ParamByName("UseQuotes").AsBoolean();

  FindKeyquery->Close();
  std::string from = "Select * from " + Name(table) + " where " + Name(field);
  // With quotes "Sm" is matched as "Sm%". Without them the comparison is strict: for 10 the row
  // with key 10 itself is left out.
  FindKeyquery->SetSQL(from + (use_quotes ? " like :Value" : " > :Value") + " order by " +
                       Name(field));
  if (use_quotes) {
    FindKeyquery->Params()[0].SetAsString(value + "%");
  } else {
    BindAsFieldValue(FindKeyquery->Params()[0], FieldTypeOf(*this, table, field), value, field);
  }
  FindKeyquery->Open();
  // Counts the rows the query found, not those copied: 50 matches with RowsToReturn 10 report 50.
  // The SQL text given back holds the marker, not the value.
  call.OutParam("RowsFetched", ftInteger).SetAsInteger(FindKeyquery->RecordCount());
  call.OutParam("SQL", ftString).SetAsString(FindKeyquery->SQL());

  TRelayClientDataSet& clone = *FindKeyCloneDataSet;
  // The fields are defined anew for each call, because the table may be another one than last
  // time.
  clone.Close();
  clone.FieldDefs().Clear();
  for (int i = 0; i < FindKeyquery->FieldCount(); ++i) {
    const TField& f = FindKeyquery->Fields()[i];
    // The clone is written row by row: a number the table generated is a plain integer here.
    TFieldType type = f.DataType() == ftAutoInc ? ftInteger : f.DataType();
    clone.FieldDefs().Add(f.FieldName(), type, f.Size());
  }
  clone.CreateDataSet();
  int copied = 0;
  // Stops at the end of the query or at the limit, whichever comes first. A limit of 0 or less
  // copies nothing and gives an empty dataset.
  for (FindKeyquery->First(); !FindKeyquery->Eof() && copied < rows_to_return;
       FindKeyquery->Next(), ++copied) {
    std::vector<Variant> values;
    for (int i = 0; i < FindKeyquery->FieldCount(); ++i) {
      values.push_back(FindKeyquery->Fields()[i].AsVariant());
    }
    clone.AppendRecord(values);
  }
  // Appending leaves the clone on its last row, so it is put back to the first for the reader.
  clone.First();
  call.Result = &clone;
}

// Opens the rows whose field lies between two values, both included: 5 and 10 give 5 through 10,
// and a start above the end gives no rows. Unlike FindNearest it hands out the query itself,
// without a copy or a row limit.
void TRelayDataModule::SetRange(TRelayMethodCall& call) {
  std::string table = CheckedTableName(call.ParamByName("TableName").AsString());
  std::string field = CheckedFieldName(table, call.ParamByName("FieldName").AsString());
  std::string start = call.ParamByName("StartValue").AsString();
  std::string end = call.ParamByName("EndValue").AsString();
  bool use_quotes = call.ParamByName("UseQuotes").AsBoolean();

  SetRangeQuery->Close();
  SetRangeQuery->SetSQL("Select * from " + Name(table) + " where " + Name(field) +
                        " >= :StartValue and " + Name(field) + "<= :EndValue order by " +
                        Name(field));
  // With quotes both ends are bound as the text given. Without them each is read by the field's
  // type, and one that does not fit raises before the query is opened.
  if (use_quotes) {
    SetRangeQuery->Params()[0].SetAsString(start);
    SetRangeQuery->Params()[1].SetAsString(end);
  } else {
    TFieldType type = FieldTypeOf(*this, table, field);
    BindAsFieldValue(SetRangeQuery->Params()[0], type, start, field);
    BindAsFieldValue(SetRangeQuery->Params()[1], type, end, field);
  }
  SetRangeQuery->Open();
  call.OutParam("RowsFetched", ftInteger).SetAsInteger(SetRangeQuery->RecordCount());
  call.OutParam("SQL", ftString).SetAsString(SetRangeQuery->SQL());
  call.Result = SetRangeQuery.get();
}

// Writes a value into one BLOB field of the record found by its key. Success is false from the
// start and turns true only after the record is posted; the failures raise as well.
void TRelayDataModule::BlobUpdate(TRelayMethodCall& call) {
  std::string table = CheckedTableName(call.ParamByName("Tablename").AsString());
  std::string blob_field = CheckedFieldName(table, call.ParamByName("BlobFieldName").AsString());
  std::string key_field = CheckedFieldName(table, call.ParamByName("PrimeKeyName").AsString());
  int key_type = call.ParamByName("PrimeKeyType").AsInteger();
  std::string blob = call.ParamByName("Blob").AsString();
  std::string value = call.ParamByName("Value").AsString();
  TParam& success = call.OutParam("Success", ftBoolean);
  success.SetAsBoolean(false);

  BlobTable->Close();
  BlobTable->SetTableName(table);
  BlobTable->Open();
  bool found = false;
  // An integer key is parsed and looked up as a number, and a text that is no number gets the same
  // message as a missing key. Other key types are looked up as text, ignoring letter case.
  if (key_type == ftInteger) {
    int key = 0;
    if (!TryStrToInt(Trim(value), key)) throw Exception(value + " Not Found");
    found = BlobTable->Locate(key_field, Variant(key), 0);
  } else {
    found = BlobTable->Locate(key_field, Variant(value), loCaseInsensitive);
  }
  if (!found) {
    BlobTable->Close();
    throw Exception(value + " Not Found");
  }
  // If setting or posting fails, Cancel drops the unfinished edit before the table is closed, and
  // the bare throw passes on the original error.
  BlobTable->Edit();
  try {
    BlobTable->FieldByName(blob_field).SetAsString(blob);
    BlobTable->Post();
  } catch (...) {
    BlobTable->Cancel();
    BlobTable->Close();
    throw;
  }
  BlobTable->Close();
  success.SetAsBoolean(true);
}

// A TDateTime counts days, so adding 5 moves it five days on: 1 March 08:00 becomes 6 March 08:00.
// DateOut starts from the server's clock, DateTimeOut from the client's DateIn.
void TRelayDataModule::DateExample(TRelayMethodCall& call) {
  TDateTime date_in = call.ParamByName("DateIn").AsDateTime();
  call.OutParam("DateOut", ftDateTime).SetAsDateTime(Now() + 5);
  call.OutParam("DateTimeOut", ftDateTime).SetAsDateTime(date_in + 5);
}

// Raises the client's own text as an exception; an empty text returns normally.
void TRelayDataModule::RelayExceptionExample(TRelayMethodCall& call) {
  std::string text = call.ParamByName("Exception").AsString();
  if (!text.empty()) throw Exception(text);
}

}  // namespace dorvik
