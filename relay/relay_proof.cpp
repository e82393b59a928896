/*
 * Computes and compares the keyed hashes by which two sides show that they hold the same secret.
 * ServerProof and ClientProof both go through Proof and differ only in the label, so both ends
 * must pass the client's nonce first. No state is kept between calls: the caller stores the
 * nonces.
 */
#include "relay/relay_proof.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace dorvik::relay_proof {

namespace {

// Both ends must hash identical label bytes, or a proof made with the right secret fails to match.
constexpr std::string_view kServerLabel = "DorvikTessel relay server proof";
constexpr std::string_view kClientLabel = "DorvikTessel relay client proof";

QByteArray Bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Proof(std::string_view label, std::string_view secret, std::string_view client_nonce,
                  std::string_view server_nonce) {
  QMessageAuthenticationCode code(QCryptographicHash::Sha256, Bytes(secret));
  code.addData(Bytes(label));
  // The label has a fixed length and the nonces are checked to be kNonceSize long, so the
  // three never run into each other.
  code.addData(Bytes(client_nonce));
  code.addData(Bytes(server_nonce));
  QByteArray result = code.result();
  // The digest is raw bytes and may contain zeros, so its size is passed explicitly.
  return std::string(result.constData(), static_cast<std::size_t>(result.size()));
}

}  // namespace

std::string NewNonce() {
  std::string nonce(kNonceSize, '\0');
  QRandomGenerator* source = QRandomGenerator::system();
  for (std::size_t i = 0; i < kNonceSize; i += 4) {
    quint32 word = source->generate();
    // A word fills four bytes, lowest first: 0x04030201 gives 1, 2, 3, 4.
    for (std::size_t b = 0; b < 4 && i + b < kNonceSize; ++b) {
      nonce[i + b] = static_cast<char>(word >> (8 * b));
    }
  }
  return nonce;
}

std::string ServerProof(std::string_view secret, std::string_view client_nonce,
                        std::string_view server_nonce) {
  return Proof(kServerLabel, secret, client_nonce, server_nonce);
}

std::string ClientProof(std::string_view secret, std::string_view client_nonce,
                        std::string_view server_nonce) {
  return Proof(kClientLabel, secret, client_nonce, server_nonce);
}

bool SameProof(std::string_view expected, std::string_view offered) {
  if (expected.empty() || offered.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A differing bit stays set: 0x41 against 0x43 leaves 0x02, which later equal bytes cannot
    // clear.
    difference |= static_cast<unsigned char>(expected[i] ^ offered[i]);
  }
  return difference == 0;
}

}  // namespace dorvik::relay_proof
