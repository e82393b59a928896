#pragma once
// The mutual proof of the installation's secret between a client socket and a server socket.
//
// The client speaks first, with a fresh nonce of its own (rmChallenge), and sends nothing else
// until the server has answered with a fresh nonce and its proof (rmChallengeReply). Only a
// server that holds the secret can make that proof, so a program squatting on the port never
// receives the login. The login then carries the client's proof in place of the secret.
//
// A proof is HMAC-SHA-256 keyed with the secret over a label naming the side that proves,
// the client's nonce and the server's nonce: a proof never serves as the other side's, nor on
// another connection, and the secret itself never crosses the connection.

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvik::relay_proof {

inline constexpr std::size_t kNonceSize = 32;
inline constexpr std::size_t kProofSize = 32;

// kNonceSize bytes from the system's random source.
std::string NewNonce();
// What the server sends to prove it holds `secret`.
std::string ServerProof(std::string_view secret, std::string_view client_nonce,
                        std::string_view server_nonce);
// What the client's login carries to prove it holds `secret`.
std::string ClientProof(std::string_view secret, std::string_view client_nonce,
                        std::string_view server_nonce);
// True when `offered` equals `expected` (and is not empty); takes the same time for every
// `offered` of the expected size.
bool SameProof(std::string_view expected, std::string_view offered);

}  // namespace dorvik::relay_proof
