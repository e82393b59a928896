#pragma once
// The message kinds of the middleware's protocol and the options they carry. A request from a
// client carries a request id that the server's reply repeats; broadcasts and pushed parameter
// lists carry id 0. The body of each kind is written and read by relay_messages.

#include <cstdint>

namespace dorvik {

enum RelayMessageKind : std::uint16_t {
  // Client to server.
  rmLogin = 1,            // user, password, application name, proof of the installation secret
  rmUtility = 2,          // code
  rmSubmitSQL = 3,        // database, SQL text, parameters, options
  rmProviderFetch = 4,    // provider, parameters, options
  rmProviderParams = 5,   // provider
  rmMethodCall = 6,       // method, parameters, options
  rmApply = 7,            // transaction name, statements, update table
  rmProviderApply = 8,    // provider, transaction name, fields, changes
  rmFetchBlob = 9,        // database, table, field, WHERE text
  rmMetaData = 10,        // request kind, database, two arguments
  rmCodedMessage = 11,    // id, text
  rmCodedParamList = 12,  // id, parameters (both directions)
  rmAutoIncFetch = 13,    // table, field, database
  rmKeepAlive = 14,       // nothing; no reply (keeps an idle connection from timing out)
  rmChallenge = 15,       // the client's nonce (relay_proof.h), before the login
  // Server to client.
  rmLoginReply = 101,         // verdict
  rmUtilityReply = 102,       // code, information text
  rmDataReply = 103,          // fields, rows, output parameters, update table, prime fields
  rmParamsReply = 104,        // parameters
  rmApplyReply = 105,         // success, error text, auto-increment values
  rmBlobReply = 106,          // BLOB bytes
  rmErrorReply = 107,         // error text
  rmValueReply = 108,         // one value
  rmBroadcast = 109,          // text
  rmAck = 110,                // nothing
  rmProviderBroadcast = 111,  // table whose rows another client changed
  rmChallengeReply = 112,     // the server's nonce and its proof of the installation secret
};

// Options of a data request.
enum TRelaySelectOption : std::uint32_t {
  soFetchMemos = 1,  // memo values travel with the rows
  soFetchBlobs = 2,  // every BLOB value travels with the rows
  soOwnQuery = 4,    // the request asks for a query of its own (session models)
};
using TRelaySelectOptions = std::uint32_t;

// What a request needs from ThreadedDBSupplyQuery.
enum TRelayDBAction : std::uint8_t {
  dbaSelect,
  dbaProvider,
  dbaExecSQL,
  dbaTransactionBegin,
  dbaTransactionEnd,
  dbaFetchBlob,
  dbaAutoIncFetch,
  dbaMetaData,
  dbaMethod,
};

// Metadata request kinds.
inline constexpr int kMetaTables = 1;
inline constexpr int kMetaFields = 3;
inline constexpr int kMetaDBMSInfo = 8;

// Windows Sockets error codes, which the client's handlers test.
inline constexpr int kWsaETimedOut = 10060;
inline constexpr int kWsaEConnRefused = 10061;
inline constexpr int kWsaEHostUnreach = 10065;
inline constexpr int kWsaEConnReset = 10054;
inline constexpr int kWsaEConnAborted = 10053;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaENotConn = 10057;
inline constexpr int kWsaEProto = 10071;   // our code for a malformed frame from the peer
inline constexpr int kWsaEAccess = 10013;  // the server did not prove the installation secret

}  // namespace dorvik
