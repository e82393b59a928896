#pragma once
// The bodies of the protocol's messages (relay_protocol.h), written and read through the
// strict wire reader. A request is what a client sends, a reply what a server sends; each kind
// uses the members its comment in RelayMessageKind names and leaves the others empty.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/params.h"
#include "platform/db/variant.h"
#include "platform/relay/relay_protocol.h"
#include "platform/relay/wire_format.h"

namespace dorvik {

// One statement of a transaction: parameterised SQL and, after an INSERT into a table with an
// auto-increment column, the table and column whose new value the client wants back.
struct TRelayStatement {
  std::string sql;
  TParams params;
  std::string autoinc_table;
  std::string autoinc_field;
};

enum TRelayUpdateKind : std::uint8_t { ukModify = 0, ukInsert = 1, ukDelete = 2 };

// One cached change as a provider receives it: old values (modify, delete), new values (modify,
// insert) and which columns a modify changed.
struct TRelayChange {
  TRelayUpdateKind kind = ukModify;
  std::vector<Variant> old_values;
  std::vector<Variant> new_values;
  std::vector<bool> changed;
};

struct TRelayRequest {
  RelayMessageKind kind = rmLogin;
  std::string user_name, password, app_name;  // rmLogin
  std::string installation_secret;            // rmLogin; never logged
  // SQL text, provider, method, table (rmFetchBlob, rmAutoIncFetch), the update table of
  // cached changes (rmApply; empty for a list of statements)
  std::string name;
  std::string database;    // rmSubmitSQL, rmFetchBlob, rmMetaData, rmAutoIncFetch
  std::string arg1, arg2;  // field and WHERE (rmFetchBlob), metadata arguments
  std::int32_t code = 0;   // utility code, metadata kind, coded message id
  TParams params;
  TRelaySelectOptions options = 0;
  std::string transaction;                  // rmApply, rmProviderApply
  std::vector<TRelayStatement> statements;  // rmApply
  std::vector<TRelayFieldInfo> fields;      // rmProviderApply
  std::vector<TRelayChange> changes;        // rmProviderApply
};

struct TRelayReply {
  RelayMessageKind kind = rmAck;
  bool ok = false;        // login verdict, apply success
  std::int32_t code = 0;  // utility code, pushed list id
  std::string text;       // utility information, error text, broadcast, changed table
  std::vector<TRelayFieldInfo> fields;
  std::vector<TRelayRow> rows;
  TParams params;  // output parameters, provider parameters, pushed list
  std::string update_table, prime_fields;
  std::vector<std::uint8_t> bytes;
  Variant value;
  std::vector<std::int64_t> autoinc_values;  // one per statement, 0 when none asked
};

std::vector<std::uint8_t> EncodeRequest(const TRelayRequest& request);
// Raises ERelayProtocolError for a body that is not a valid request of `kind` or holds more
// than `max_items` items (see TRelayWireReader::LimitItems).
TRelayRequest DecodeRequest(std::uint16_t kind, const std::vector<std::uint8_t>& body,
                            std::size_t max_items = relay_wire::kMaxRequestItems);

std::vector<std::uint8_t> EncodeReply(const TRelayReply& reply);
// Raises ERelayProtocolError for a body that is not a valid reply of `kind`.
TRelayReply DecodeReply(std::uint16_t kind, const std::vector<std::uint8_t>& body);

}  // namespace dorvik
