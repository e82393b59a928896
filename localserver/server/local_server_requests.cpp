// The server's socket handlers: how each client request is carried out on the data module's
// engine components, and how its errors reach the client and the request log.

#include <QCoreApplication>

#include "engine/include/marl/sql_literals.h"
#include "localserver/server/local_server.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using marl::TMarlQuery;

namespace {

// Gives a parameter's text for the request log. The password check, asked by position and name,
// comes before the null check, so the log does not show that a password was null either; another
// null gives an empty text.
std::string ParamText(const TParam& param, int index, const TPasswordParams& passwords) {
  if (passwords.Holds(index, param.Name())) return "***";
  return param.IsNull() ? std::string() : param.AsString();
}

// The types whose values are bytes rather than text. The exec log writes just a size for them, and
// ProviderSetParams sends them through BindParam. The memo types are left out because BindParam
// binds them as text.
bool IsBinaryType(TFieldType type) {
  return type == ftBlob || type == ftGraphic || type == ftTypedBinary || type == ftBytes ||
         type == ftVarBytes;
}

// Gives `target` the value of `source` by its type. A null value keeps its type and counts as
// bound. Raises EDatabaseError for a type no statement parameter can take.
void BindParam(TParam& target, const TParam& source, int index) {
  // The type is set before the clear, and a null of unknown type leaves the target's own type as
  // it was instead of overwriting it with ftUnknown.
  if (source.IsNull()) {
    if (source.DataType() != ftUnknown) target.SetDataType(source.DataType());
    target.Clear();
    target.SetBound(true);
    return;
  }
  const Variant& value = source.Value();
  switch (source.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      target.SetAsString(value.AsString());
      return;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      target.SetAsInteger(value.AsInteger());
      return;
    case ftLargeint:
      target.SetAsLargeInt(value.AsLargeInt());
      return;
    case ftBoolean:
      target.SetAsBoolean(value.AsBoolean());
      return;
    case ftFloat:
      target.SetAsFloat(value.AsFloat());
      return;
    case ftCurrency:
      target.SetAsCurrency(value.AsCurrency());
      return;
    // Currency and BCD are both read through AsCurrency; only the setter differs.
    case ftBCD:
      target.SetAsBCD(value.AsCurrency());
      return;
    case ftDate:
    case ftDateTime:
      target.SetAsDateTime(value.AsDateTime());
      return;
    case ftTime:
      target.SetAsTime(value.AsDateTime());
      return;
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: {
      target.SetAsBlob(value.AsBytes());
      return;
    }
    case ftMemo:
    case ftFmtMemo:
      target.SetAsMemo(value.AsString());
      return;
    // A value of type ftUnknown ends here too. The message gives the position, counted from 0, the
    // name and the type, so that the client can find the parameter.
    default:
      throw EDatabaseError(
          "Parameter " + std::to_string(index) + " (" + source.Name() +
          ") is of a type the server cannot bind: " + FieldTypeName(source.DataType()));
  }
}

// The table an INSERT statement writes to, as written (quotes removed), or "" for any other
// statement.
std::string InsertTarget(const std::string& sql) {
  // `at` is shared by both lambdas, and each matched word moves it on. For `INSERT INTO "Orders"
  // (Id)` it stops at the quote and the result is Orders. A statement that begins with something
  // else, even a comment, gives an empty text.
  std::size_t at = 0;
  // Bytes up to the space count as blank, so tabs and line breaks do too. The cast keeps UTF-8
  // bytes above 127 from turning negative and passing for blanks.
  auto skip_blanks = [&] {
    while (at < sql.size() && static_cast<unsigned char>(sql[at]) <= ' ') ++at;
  };
  // Matches one keyword in any letter case and demands a blank after it, so INSERTED does not pass
  // for INSERT. When the blank is missing `at` has already moved on, which does no harm because
  // the caller gives up then.
  auto word = [&](std::string_view expected) {
    skip_blanks();
    // `at` never passes the end of the text, so this unsigned subtraction cannot wrap around.
    if (sql.size() - at < expected.size() ||
        !SameText(std::string_view(sql).substr(at, expected.size()), expected)) {
      return false;
    }
    at += expected.size();
    return at < sql.size() && static_cast<unsigned char>(sql[at]) <= ' ';
  };
  if (!word("INSERT") || !word("INTO")) return {};
  skip_blanks();
  if (at >= sql.size()) return {};
  char open = sql[at];
  // A quoted name runs to its closing mark and may hold blanks. Without a closing mark there is no
  // name to give.
  if (open == '"' || open == '[') {
    char close = open == '[' ? ']' : '"';
    std::size_t end = sql.find(close, at + 1);
    if (end == std::string::npos) return {};
    return sql.substr(at + 1, end - at - 1);
  }
  std::size_t end = at;
  while (end < sql.size() && static_cast<unsigned char>(sql[end]) > ' ' && sql[end] != '(') ++end;
  // An unquoted name ends at a blank or an opening parenthesis, so `INTO Orders(Id)` gives Orders
  // although no blank follows it.
  return sql.substr(at, end - at);
}

}  // namespace

// Gives the session itself when it is a data module, else the main module. A null session gives
// the main module as well, since dynamic_cast of a null pointer yields null; RelayMetaDataTables
// relies on that when it has no client.
TRelayDataModule& TLocalServer::ModuleOf(TRelaySession* session) const {
  if (auto* module = dynamic_cast<TRelayDataModule*>(session)) return *module;
  return module_;
}

// Turns the dataset handed over by the socket into the engine's query type. A null dataset and one
// of another class both fail the cast and raise here, so the handlers can use the reference
// without a check of their own.
TMarlQuery& TLocalServer::QueryOf(TDataSet* query) const {
  auto* marl_query = dynamic_cast<TMarlQuery*>(query);
  if (marl_query == nullptr) throw EDatabaseError("The server has no query for this request");
  return *marl_query;
}

// Ties the socket's events to the methods of this class, dropping the arguments a handler does not
// need. The lambdas hold `this`, so the server object must stay in place while the socket can
// fire; the socket is its member, and the class cannot be copied.
void TLocalServer::ConnectHandlers() {
  using S = TRelayServerSocket;
  using C = TRelayServerClient;
  S& s = RelayServerSocket1;
  s.OnSubmitSQL = [this](S&, C& client, TDataSet* query, const std::string& database,
                         const std::string& sql, TRelaySelectOptions options,
                         const TParams& params) {
    RelayServerSocket1SubmitSQL(client, query, database, sql, options, params);
  };
  s.OnExecSQLParamList = [this](S&, C& client, TDataSet* query, const std::string&,
                                const std::string& sql, bool& result, std::string& error,
                                const TParams& params) {
    RelayServerSocket1ExecSQLParamList(client, query, sql, result, error, params);
  };
  s.OnTransactionBegin = [this](S&, C&, TRelaySession* session, const std::string& name) {
    RelayServerSocket1TransactionBegin(session, name);
  };
  s.OnTransactionEnd = [this](S&, C&, TRelaySession* session, bool success) {
    RelayServerSocket1TransactionEnd(session, success);
  };
  s.OnInsertAutoIncrementFetch = [this](S&, C& client, TDataSet*, const std::string&,
                                        const std::string& table, const std::string& field,
                                        std::int64_t& value) {
    RelayServerSocket1InsertAutoIncrementFetch(client, table, field, value);
  };
  s.OnFetchBlobEvent = [this](S&, C& client, TDataSet* query, const std::string&,
                              const std::string& table, const std::string& field,
                              const std::string& where, std::vector<std::uint8_t>& data) {
    RelayServerSocket1FetchBlobEvent(client, query, table, field, where, data);
  };
  s.OnFetchMetaData = [this](S&, C& client, int request, const std::string&,
                             const std::string& arg1, const std::string&) {
    RelayServerSocket1FetchMetaData(client, request, arg1);
  };
  s.OnProviderConvertParams = [this](S&, TRelayProvider& provider, TParams& params,
                                     bool& converted) {
    ProviderConvertParams(provider, params, converted);
  };
  s.OnProviderSetParams = [this](S&, C&, TRelayProvider& provider, const TParams& params) {
    ProviderSetParams(provider, params);
  };
  s.OnVerifyLogin = [this](S&, C&, const TRelayLogin& login, bool& verified) {
    RelayServerSocket1ClientLogin(login, verified);
  };
  // The braces below fill TRelayLogin by position, so user, password and app must stay in the
  // order of its members.
  s.OnClientDBLogin = [this](S&, const std::string& user, const std::string& password,
                             const std::string& app, bool& verified,
                             std::unique_ptr<TRelaySession>& session) {
    // The socket checked the proof of the installation's secret before this runs.
    RelayServerSocket1ClientDBLogin({user, password, app}, verified, session);
  };
  s.OnCodedMessage = [this](S&, C&, int message_id, const std::string&) {
    RelayServerSocket1CodedMessage(message_id);
  };
  // Texts the socket shows pass the same redaction as the errors of executed statements before
  // they reach the log.
  s.OnShowServerMessage = [this](S&, const std::string& message) {
    LogRequest(RedactMessageForLog(message));
  };
  s.OnUserListchange = [this](S&, C& client, TRelayUserState state) {
    RelayServerSocket1UserListchange(client, state);
  };
  s.OnClientDisconnect = [this](S&, C& client) { RelayServerSocket1ClientDisconnect(client); };
  s.ThreadedDBSupplyQuery = [this](S&, C& client, TRelayDBAction action, const std::string&,
                                   bool create_new, TDataSet*& query, TRelaySelectOptions options) {
    RelayServerSocket1ThreadedDBSupplyQuery(client, action, create_new, query, options);
  };
  s.ThreadedDBSupplySession = [this](S&, C&, std::unique_ptr<TRelaySession>& session) {
    RelayServerSocket1ThreadedDBSupplySession(session);
  };
  s.SQLGenerator().OnCustomSQLSyntax = [this](TDataSet*, TField& field, std::string& text,
                                              bool& handled) {
    RelaySQLGenerator1CustomSQLSyntax(field, text, handled);
  };
}

// ---- SQL ----------------------------------------------------------------------------------------

void TLocalServer::RelayServerSocket1SubmitSQL(TRelayServerClient& client, TDataSet* query,
                                               const std::string& /*database*/,
                                               const std::string& sql, TRelaySelectOptions options,
                                               const TParams& params) {
  // The result is the query itself, left open on the client's statement; no rows are copied here.
  // Whether the old run can be repeated must be settled before the text is set and the values are
  // bound, because the test looks at the state the earlier request left behind.
  TMarlQuery& q = QueryOf(query);
  // The reply carries no BLOB value the client did not ask for: those are not read at all.
  const bool blobs = (options & soFetchBlobs) != 0;
  // With soFetchBlobs set both flags are false. With just soFetchMemos set the first is true and
  // the second false, so memos are still read. With neither set both are true.
  q.SetUnreadBlobs(!blobs, !blobs && (options & soFetchMemos) == 0);
  ModuleOf(client.Session()).Connect();
  // The same prepared text as the open query's runs again in place: the 169 fields of a point
  // SELECT on Accounts are not made, bound and given their origins anew for every request.
  const bool again = q.Active() && q.Prepared() && q.SQL() == sql;
  // A query open on another text is closed before its text changes. When `again` holds it stays
  // open and is given the same text once more.
  if (q.Active() && !again) q.Close();
  q.SetSQL(sql);
  // Each parameter is emptied first, so no value of an earlier request survives. A request value
  // is then sought by name, and failing that an unnamed one at the same position is taken: for
  // `:A, :B` and the unnamed values 5 and 7, A gets 5 and B gets 7. A parameter that finds no
  // value stays null and unbound.
  for (int i = 0; i < q.Params().Count(); ++i) {
    TParam& target = q.Params()[i];
    target.Clear();
    target.SetBound(false);
    const TParam* source = params.FindParam(target.Name());
    if (source == nullptr && i < params.Count() && params[i].Name().empty()) source = &params[i];
    if (source != nullptr) BindParam(target, *source, i);
  }
  std::string owner = q.Owner() != nullptr ? std::string(kRelayDataModuleName) + "." : "";
  // The line reads as database, arrow, statement, with the data module's name and a dot in front
  // when the query has an owner.
  if (Requests.Enabled()) LogRequest(owner + q.DatabaseName() + "->" + RedactSqlForLog(sql));
  // Kept prepared after the close: the same text again, with values of the same types, runs
  // without being parsed and planned anew (the engine refreshes its cursors for each run).
  if (again) {
    // The query is still open and prepared from the last request, so both Prepare and Open are
    // skipped.
    q.RunAgain();
    return;
  }
  if (!q.Prepared()) q.Prepare();
  q.Open();
}

// Runs a statement without opening a result set. Unlike SubmitSQL, it turns an error of the
// statement into `error_message` with `result` left false instead of raising it, so the caller has
// to look at `result`.
void TLocalServer::RelayServerSocket1ExecSQLParamList(TRelayServerClient& client, TDataSet* query,
                                                      const std::string& sql, bool& result,
                                                      std::string& error_message,
                                                      const TParams& params) {
  result = false;
  // The lines are built only while the log takes them: most requests run with it off.
  if (Requests.Enabled()) {
    LogRequest("Exec ParamList Call: " + RedactSqlForLog(sql));
    // Which parameters hold passwords is worked out once from the statement text and then asked
    // for each of them by ParamText.
    const TPasswordParams passwords = PasswordParamsOf(sql);
    for (int i = 0; i < params.Count(); ++i) {
      const TParam& p = params[i];
      std::string line = " Param " + std::to_string(i) + "->" + p.Name();
      // Bytes are logged as a size alone, and a null counts as size 0.
      if (IsBinaryType(p.DataType())) {
        line += " Size " + std::to_string(p.IsNull() ? 0 : p.AsString().size());
      } else {
        line += " " + ParamText(p, i, passwords);
      }
      LogRequest(line);
    }
  }
  try {
    TMarlQuery& q = QueryOf(query);
    TRelayDataModule& module = ModuleOf(client.Session());
    module.Connect();
    if (q.Active()) q.Close();
    // The same text as the last statement keeps its prepared form; its values are reset below.
    q.SetSQL(sql);
    // Parameters the request does not give are null, never values of an earlier request.
    for (int i = 0; i < q.Params().Count(); ++i) {
      q.Params()[i].Clear();
      q.Params()[i].SetBound(false);
    }
    // Too many values are refused, because the loop below would otherwise index past the
    // statement's parameters: two markers and three values raise here. Too few are accepted, and
    // the rest stay null from the reset above.
    if (params.Count() > q.Params().Count()) {
      throw EDatabaseError("The statement takes " + std::to_string(q.Params().Count()) +
                           " parameters, the request gave " + std::to_string(params.Count()));
    }
    // Values go by position alone here, whereas SubmitSQL looks at the names first.
    for (int i = 0; i < params.Count(); ++i) BindParam(q.Params()[i], params[i], i);
    q.ExecSQL();
    // Follows the statement directly, since a later insert into the same table would replace the
    // engine's last generated value.
    NoteInsert(client, module, sql);
    result = true;
  } catch (const std::exception& error) {
    // The client gets the full message, the log the redacted one.
    error_message = error.what();
    LogRequest("Exec SQL " + RedactMessageForLog(error_message));
  }
}

// Remembers the number generated by an INSERT, so that RelayServerSocket1InsertAutoIncrementFetch
// can answer for it in a later request. One value is kept per client and table: a second insert
// into the same table overwrites the first. Other statements leave the map alone. The upper-case
// key lets the client write the name in another letter case later.
void TLocalServer::NoteInsert(TRelayServerClient& client, TRelayDataModule& module,
                              const std::string& sql) {
  std::string table = InsertTarget(sql);
  if (table.empty()) return;
  // Inside the client's transaction the table stays locked, so the last value is this insert's.
  inserted_[client.Id()][AnsiUpperCase(table)] = module.LastAutoIncValue(table);
}

// Connects first, so that a transaction can be the first thing asked of a module. The log line
// comes last and so stands for a transaction that really started.
void TLocalServer::RelayServerSocket1TransactionBegin(TRelaySession* session,
                                                      const std::string& name) {
  TRelayDataModule& module = ModuleOf(session);
  module.Connect();
  module.DataBase->StartTransaction();
  LogRequest("Start Transaction " + name);
}

// `success` is the client's choice between commit and rollback. A commit that fails is still
// raised after the clean-up, so the client does not take its changes for stored.
void TLocalServer::RelayServerSocket1TransactionEnd(TRelaySession* session, bool success) {
  marl::TMarlDatabase& database = *ModuleOf(session).DataBase;
  if (!success) {
    database.Rollback();
    LogRequest("Transaction Rolled Back");
    return;
  }
  // The rollback in the handler is tried only while the database is connected and still in a
  // transaction; otherwise there is nothing to roll back, and a second error could hide the first.
  // The bare throw then passes on the commit's own error.
  try {
    database.Commit(true);
  } catch (...) {
    // A commit that failed must not leave the transaction open for the next client.
    if (database.Connected() && database.InTransaction()) database.Rollback();
    LogRequest("Transaction Rolled Back");
    throw;
  }
  LogRequest("Transaction Committed");
}

// Answers from the values NoteInsert kept instead of asking the engine again, so another client's
// insert into the same table does not change the answer. The value is 0 when nothing was noted for
// this client and table.
void TLocalServer::RelayServerSocket1InsertAutoIncrementFetch(TRelayServerClient& client,
                                                              const std::string& table,
                                                              const std::string& field,
                                                              std::int64_t& value) {
  TRelayDataModule& module = ModuleOf(client.Session());
  std::string checked = module.CheckedTableName(table);
  // Called for its check alone; the spelling it returns is not needed.
  module.CheckedFieldName(checked, field);
  value = 0;
  auto of_client = inserted_.find(client.Id());
  if (of_client == inserted_.end()) return;
  auto found = of_client->second.find(AnsiUpperCase(checked));
  // NoteInsert files the value under the name as the statement wrote it, while `checked` is the
  // stored spelling. Where the two differ by more than letter case, the name in this request is
  // tried as well.
  if (found == of_client->second.end()) found = of_client->second.find(AnsiUpperCase(table));
  if (found != of_client->second.end()) value = found->second;
}

// Reads one BLOB or memo through a SELECT of a single column, using the stored spelling of the
// table and field names. The query is closed again before returning, so the value is copied into
// `data` first.
void TLocalServer::RelayServerSocket1FetchBlobEvent(TRelayServerClient& client, TDataSet* query,
                                                    const std::string& table,
                                                    const std::string& field,
                                                    const std::string& where,
                                                    std::vector<std::uint8_t>& data) {
  TMarlQuery& q = QueryOf(query);
  TRelayDataModule& module = ModuleOf(client.Session());
  std::string checked_table = module.CheckedTableName(table);
  std::string checked_field = module.CheckedFieldName(checked_table, field);
  if (q.Active()) q.Close();
  q.ClearSQL();
  // The query may be the one SubmitSQL used and still be set to leave BLOB values unread. Without
  // this reset the one value asked for here could be skipped.
  q.SetUnreadBlobs(false, false);
  std::string name = TRelaySQLGenerator::QuoteName(checked_table);
  std::string text = "Select " + name + "." + TRelaySQLGenerator::QuoteName(checked_field) +
                     " from " + name + " " + where;
  // One line: each line break becomes a blank, so that the words on either side stay apart.
  std::string one_line;
  // A CR LF pair counts as one break: the index steps over the CR and the LF gives the single
  // blank. A lone CR or LF gives one blank too.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    one_line += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  LogRequest("Blob Request " + RedactSqlForLog(one_line));
  q.SetSQL(one_line);
  q.Open();
  // Just the first row is looked at. `data` stays as the caller passed it when there is no row,
  // when the value is null or when the column is of a type not listed here.
  if (!q.Eof()) {
    TField& f = q.Fields()[0];
    switch (f.DataType()) {
      case ftBlob:
      case ftTypedBinary:
      case ftMemo:
      case ftFmtMemo:
      case ftGraphic: {
        if (!f.IsNull()) {
          data = f.AsVariant().AsBytes();
        }
        break;
      }
      default:
        break;
    }
  }
  q.Close();
}

// ---- Metadata -----------------------------------------------------------------------------------

void TLocalServer::RelayServerSocket1FetchMetaData(TRelayServerClient& client, int request,
                                                   const std::string& arg1) {
  // The socket is given the address of a dataset that is a member of this object, not a copy, so
  // it stays valid after the handler returns. A later request of the same kind may refill that
  // dataset.
  switch (request) {
    case kMetaTables:
      RelayMetaDataTables(&client);
      RelayServerSocket1.SetMetaDataSet(&TableDataSet);
      return;
    case kMetaFields: {
      LogRequest("Fields Info for " + arg1);
      if (arg1.empty()) return;
      TRelayDataModule& module = ModuleOf(client.Session());
      std::string table = module.CheckedTableName(arg1);
      // The table is closed before its name changes. It is opened just for its field definitions;
      // no row is visited.
      module.ColumnTable->Close();
      module.ColumnTable->SetTableName(table);
      module.ColumnTable->Open();
      // Rebuilt for each request, so that no columns of the table asked for before remain. Each
      // row describes one column by name, type number and size, filled in by position.
      ColumnDataSet.Close();
      ColumnDataSet.CreateDataSet();
      for (int i = 0; i < module.ColumnTable->FieldCount(); ++i) {
        const TField& f = module.ColumnTable->Fields()[i];
        ColumnDataSet.AppendRecord({Variant(f.FieldName()),
                                    Variant(static_cast<std::int32_t>(f.DataType())),
                                    Variant(static_cast<std::int32_t>(f.Size()))});
      }
      module.ColumnTable->Close();
      RelayServerSocket1.SetMetaDataSet(&ColumnDataSet);
      return;
    }
    // Nothing is built for this request: the dataset is handed out as it stands.
    case kMetaDBMSInfo:
      LogRequest("DBMS Info Request");
      RelayServerSocket1.SetMetaDataSet(&DBMSDataSet);
      return;
    default:
      throw EDatabaseError("Unknown metadata request " + std::to_string(request));
  }
}

// Refills TableDataSet with one row per table name. `client` may be null: the main module is asked
// then and no message is sent. Otherwise the client is told the count first, for example
// "TableList 12" for twelve tables.
void TLocalServer::RelayMetaDataTables(TRelayServerClient* client) {
  TRelayDataModule& module = ModuleOf(client != nullptr ? client->Session() : nullptr);
  module.Connect();
  std::vector<std::string> tables = module.MarlSession1->GetTableNames(module.DatabaseName());
  if (client != nullptr) {
    RelayServerSocket1.ServerMessage(*client, "TableList " + std::to_string(tables.size()));
  }
  TableDataSet.Close();
  TableDataSet.CreateDataSet();
  for (const std::string& table : tables) TableDataSet.AppendRecord({Variant(table)});
}

// ---- Providers ----------------------------------------------------------------------------------

void TLocalServer::ProviderConvertParams(TRelayProvider& provider, TParams& params,
                                         bool& converted) {
  // Describes the query's parameters to the client by type and name, without values. Their order
  // matters, because ProviderSetParams binds by position. For a dataset that is not an engine
  // query `converted` stays as it came.
  auto* query = dynamic_cast<TMarlQuery*>(provider.dataset);
  if (query == nullptr) return;
  for (int i = 0; i < query->Params().Count(); ++i) {
    const TParam& p = query->Params()[i];
    params.CreateParam(p.DataType(), p.Name(), ptInput);
  }
  converted = true;
}

// Makes the provider's query ready for its next run: closed, prepared and given the request's
// values. Opening it is left to the caller.
void TLocalServer::ProviderSetParams(TRelayProvider& provider, const TParams& params) {
  auto* query = dynamic_cast<TMarlQuery*>(provider.dataset);
  if (query == nullptr) return;
  // Every fetch of a provider runs its query again: logged as the SQL requests are.
  if (Requests.Enabled()) {
    LogRequest("Provider " + provider.name + "->" + RedactSqlForLog(query->SQL()));
  }
  module_.Connect();
  // An open query would go on showing the rows of its earlier values, so it is closed before new
  // ones are set.
  query->Close();
  query->Prepare();
  // By position, as the provider described them; a value the request leaves out is null, never
  // the value of an earlier request.
  for (int i = 0; i < query->Params().Count(); ++i) {
    TParam& target = query->Params()[i];
    // With three parameters and two values, for example, the third parameter is cleared here.
    if (i >= params.Count()) {
      target.Clear();
      continue;
    }
    const TParam& source = params[i];
    if (source.IsNull()) {
      target.Clear();
      target.SetBound(true);
      continue;
    }
    // Bytes need the BLOB setter, and a value that is not null but has no known type is refused
    // there.
    if (source.DataType() == ftUnknown || IsBinaryType(source.DataType())) {
      BindParam(target, source, i);  // raises for a type it cannot bind
      continue;
    }
    // Setting the value can change the parameter's type to the value's own, so the type the query
    // had is put back. A parameter without a known type keeps the one the value brought.
    TFieldType kept = target.DataType();
    target.SetValue(source.Value());
    if (kept != ftUnknown) target.SetDataType(kept);
    target.SetBound(true);
  }
}

// ---- Logins and sessions ------------------------------------------------------------------------

void TLocalServer::RelayServerSocket1ClientLogin(const TRelayLogin& /*login*/, bool& verified) {
  // Any local user can reach the port, but only a client that proved the installation's secret
  // gets this far (the socket refuses the others): every such login is accepted.
  verified = true;
}

// Gives a client a session of its own: a new data module on the main module's directory, connected
// before it is handed over. The lookup in the users table decides just whether a line is logged;
// the login is accepted either way, on the ground stated at RelayServerSocket1ClientLogin.
void TLocalServer::RelayServerSocket1ClientDBLogin(const TRelayLogin& login, bool& verified,
                                                   std::unique_ptr<TRelaySession>& session) {
  auto module = std::make_unique<TRelayDataModule>(module_.Directory());
  module->Connect();
  std::string directory = module->Directory();
  // When the users table is not open no lookup is tried, and the user counts as unknown.
  bool known =
      module_.tblUsers->Active() &&
      module_.tblUsers->Locate("UserName;Password",
                               Variant::FromArray({Variant(AnsiUpperCase(login.user_name)),
                                                   Variant(AnsiUpperCase(login.password))}),
                               0);
  // Locate leaves the table on the row it found, so the two fields read below belong to that row.
  if (known) {
    // Locate compares as the table's index does; the stored values must match exactly.
    known =
        module_.tblUsers->FieldByName("UserName").AsString() == AnsiUpperCase(login.user_name) &&
        module_.tblUsers->FieldByName("Password").AsString() == AnsiUpperCase(login.password);
  }
  if (!known) LogRequest("On Client db login " + login.user_name + " ->" + directory);
  verified = true;
  // Ownership passes to the caller here. If an earlier step raises, the unique_ptr frees the
  // module and `session` is left untouched.
  session = std::move(module);
}

// Tends the session pool when a client asks for it; numbers other than the two below do nothing.
// In the single-session model it returns before touching the pool.
void TLocalServer::RelayServerSocket1CodedMessage(int message_id) {
  if (RelayServerSocket1.ThreadingModel == tmSingleSession) return;
  TRelaySessionPool& pool = RelayServerSocket1.SessionPool();
  if (message_id == 1001) {
    std::lock_guard<std::mutex> lock(pool.Lock());
    pool.PurgeDeadSessions();
  } else if (message_id == 1002) {
    // The lock covers both the count and the trim, so the count cannot change in between. Three
    // sessions lead to a trim, two do not.
    std::lock_guard<std::mutex> lock(pool.Lock());
    if (pool.Count() > 2) pool.TrimIdleSessions(2);
  }
}

// Picks the query a request runs on; the data module goes on owning it. A client with a session of
// its own gets that module's general query, or its separate one when soOwnQuery is set. A client
// without one shares the main module's query, and the option has no effect there.
void TLocalServer::RelayServerSocket1ThreadedDBSupplyQuery(TRelayServerClient& client,
                                                           TRelayDBAction /*action*/,
                                                           bool /*create_new*/, TDataSet*& query,
                                                           TRelaySelectOptions options) {
  TRelaySession* session = client.Session();
  if (session != nullptr && session != &module_) {
    TRelayDataModule& module = ModuleOf(session);
    query = (options & soOwnQuery) != 0 ? &module.OwnQuery() : module.Query.get();
    return;
  }
  query = module_.Query.get();
}

// Makes a connected session as the database login does, but without looking up a user. `session`
// is set last, so a failed connection leaves it as it was.
void TLocalServer::RelayServerSocket1ThreadedDBSupplySession(
    std::unique_ptr<TRelaySession>& session) {
  auto module = std::make_unique<TRelayDataModule>(module_.Directory());
  module->Connect();
  LogRequest("Supply Session Call " + module->Directory());
  session = std::move(module);
}

// ---- Values in generated SQL --------------------------------------------------------------------

void TLocalServer::RelaySQLGenerator1CustomSQLSyntax(TField& field, std::string& text,
                                                     bool& handled) {
  // A null and the types missing from the switch are left to the generator: the method returns
  // with `handled` untouched.
  if (field.IsNull()) return;
  // Written from the value, never from the locale's text of it.
  switch (field.DataType()) {
    // Numbers are written bare, dates and times in quotes. A locale's decimal comma would turn 1.5
    // into 1,5, which a list of values reads as two entries.
    case ftFloat:
      text = marl::FloatToSqlStr(field.AsVariant().AsFloat());
      break;
    case ftCurrency:
    case ftBCD:
      text = marl::CurrToSqlStr(field.AsVariant().AsCurrency());
      break;
    case ftDate:
      text = "'" + marl::DateToSqlStr(field.AsVariant().AsDateTime()) + "'";
      break;
    case ftTime:
      text = "'" + marl::TimeToSqlStr(true, field.AsVariant().AsDateTime()) + "'";
      break;
    case ftDateTime:
      text = "'" + marl::DateTimeToSqlStr(true, field.AsVariant().AsDateTime()) + "'";
      break;
    default:
      return;
  }
  handled = true;
}

}  // namespace dorvik
