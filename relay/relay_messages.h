#pragma once
// The bodies of the protocol's messages (relay_protocol.h), written and read through the
// strict wire reader. A request is what a client sends, a reply what a server sends; each kind
// uses the members its comment in RelayMessageKind names and leaves the others empty.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/params.h"
#include "platform/db/variant.h"
#include "relay/relay_protocol.h"
#include "relay/wire_format.h"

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
  std::string secret_proof;                   // rmLogin (relay_proof.h)
  std::string nonce;                          // rmChallenge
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
  // A server's data reply may name its field list here instead of in `fields`: a list the
  // server keeps for a dataset from one request to the next, never changed once made, so a
  // reply with the same list as one a slot keeps is known by the pointer alone.
  std::shared_ptr<const std::vector<TRelayFieldInfo>> shared_fields;
  std::vector<TRelayRow> rows;
  // A client's data reply read with its rows kept as a block (DecodeReply's `rows_as_block`):
  // the rows are here, and `rows` is empty; its field list is `shared_fields`, and `fields` is
  // empty.
  std::shared_ptr<const TRelayRowBlock> row_block;
  // A server's rows in their wire form, written as it read them (each as TRelayWireWriter::Row
  // writes a row): when `rows_encoded`, EncodeReply sends these in place of `rows`.
  bool rows_encoded = false;
  std::uint32_t encoded_row_count = 0;
  TRelayWireWriter encoded_rows;
  TParams params;  // output parameters, provider parameters, pushed list
  std::string update_table, prime_fields;
  std::vector<std::uint8_t> bytes;
  Variant value;
  std::vector<std::int64_t> autoinc_values;  // one per statement, 0 when none asked
  std::string nonce, proof;                  // rmChallengeReply (relay_proof.h)
};

// The field lists of data replies that one connection keeps. A data reply starts with the form
// of its field list: 0, the list; 1, a slot number and the list, which both ends keep in that
// slot; 2, a slot number only: the list kept there. A client asking again for the same columns
// (a point SELECT over a wide table) is not sent their names and types each time. The server
// chooses the slots; the client keeps what the replies say in the order they arrive.
inline constexpr std::size_t kRelayFieldListSlots = 8;
struct TRelayFieldSlots {
  std::array<std::vector<TRelayFieldInfo>, kRelayFieldListSlots> lists;
  std::array<bool, kRelayFieldListSlots> kept{};
  // The server's shared list each slot was filled from, when it was (TRelayReply::shared_fields).
  std::array<std::shared_ptr<const std::vector<TRelayFieldInfo>>, kRelayFieldListSlots> shared{};
  // The client's side: each kept list once more as a shared, never-changed list, handed to the
  // replies read with their rows as a block (TRelayReply::shared_fields), so that a reply naming
  // a slot copies no list and its reader knows the list by the pointer.
  std::array<std::shared_ptr<const std::vector<TRelayFieldInfo>>, kRelayFieldListSlots> received{};
  // The server's side: the next slot to fill, and the list the last reply it encoded puts in a
  // slot, kept there only by Commit once that reply went out (one that fails to go out leaves
  // the slots as the client knows them).
  std::size_t next = 0;
  int pending_slot = -1;
  std::vector<TRelayFieldInfo> pending;
  std::shared_ptr<const std::vector<TRelayFieldInfo>> pending_shared;
  void Commit();
};

std::vector<std::uint8_t> EncodeRequest(const TRelayRequest& request);
// Raises ERelayProtocolError for a body that is not a valid request of `kind` or holds more
// than `max_items` items (see TRelayWireReader::LimitItems).
TRelayRequest DecodeRequest(std::uint16_t kind, const std::vector<std::uint8_t>& body,
                            std::size_t max_items = relay_wire::kMaxRequestItems);

// With `slots` (a server's, for the connection the reply goes to), a data reply names a field
// list kept before by its slot, or keeps its list in a slot; without, it carries its list.
std::vector<std::uint8_t> EncodeReply(const TRelayReply& reply, TRelayFieldSlots* slots = nullptr);
// EncodeReply's body appended to `body`.
void EncodeReplyInto(TRelayWireWriter& body, const TRelayReply& reply,
                     TRelayFieldSlots* slots = nullptr);
// Raises ERelayProtocolError for a body that is not a valid reply of `kind`. With `slots` (a
// client's, for the connection the reply came on, given every reply in the order they arrive),
// the field lists of data replies are kept and looked up there; without, a reply naming a kept
// list is refused. So is a slot number out of range or a slot that holds nothing.
// With `rows_as_block`, a data reply's rows are kept in `row_block` instead of `rows`.
TRelayReply DecodeReply(std::uint16_t kind, const std::vector<std::uint8_t>& body,
                        TRelayFieldSlots* slots = nullptr, bool rows_as_block = false);

}  // namespace dorvik
