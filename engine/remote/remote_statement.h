#pragma once
// The remote side of prepared statements: a statement of a remote session lives on the database
// server (made on creation, freed with the link), its text, parameters and runs travel as
// requests, its SELECT result is read through a cursor attached to the server's result cursor,
// and the directory's local transaction state follows the transaction statements the server ran.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/remote/remote_requests.h"
#include "engine/sql/sql_prepared.h"

namespace dorvik::marl {

// Installs the factory that makes the links of remote statements. Remote sessions call it when
// they start.
void InstallRemoteStatements();

// The parameter items of the requests from the values the query component binds: each
// parameter's descriptor (type, sub-type, value size, scale and the value's offset in a value
// buffer), its flag byte and value bytes (a string with its terminator), and a BLOB's bytes.
std::vector<TRemoteStatementParam> RemoteStatementParams(
    const std::vector<TSqlParameter>& parameters);

// Makes a link on the directory (request 76); for tests and the factory.
std::unique_ptr<TRemoteStatementLink> MakeRemoteStatement(TDataDirectory& directory,
                                                          const TRemoteStatementHandlers& handlers);

}  // namespace dorvik::marl
