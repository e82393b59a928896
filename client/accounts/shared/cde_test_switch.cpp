/*
 * Checks typed passwords against a salted PBKDF2 hash kept as text in the settings, and writes
 * such hashes. A check reads the stored text or the caller's fallback, splits it at the dollar
 * signs, derives a key from the typed password with the stored salt and count, and compares the
 * results. Writing builds the same four fields from the constants below, so both directions must
 * agree on field order and hex coding.
 */
#include "client/accounts/shared/cde_test_switch.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "platform/settings/reg_ini_file.h"

namespace dorvik {

namespace {

constexpr char kSection[] = "TestOptions";
constexpr char kValue[] = "PasswordHash";
constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kIterations = 20000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// The built-in password, hashed as the setting would hold it.
constexpr char kBuiltInHash[] =
    "pbkdf2-sha256$20000$6d2f0c9a41b8e3577ac1d05e9f2b6c43$"
    "0aab9073f0f443539c42dfc75ac02c0eae5213215aa0d348e11e192ed845ab9f";

QByteArray Derive(const std::string& password, const QByteArray& salt, int iterations) {
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                            QByteArray::fromStdString(password), salt, iterations,
                                            kHashBytes);
}

// Gathers the differences with OR instead of returning at the first one, so the time taken does
// not tell how many leading bytes agree.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

bool TestPasswordMatches(const std::string& typed) {
  return StoredPasswordMatches(kSection, kValue, kBuiltInHash, typed);
}

bool StoredPasswordMatches(const std::string& section, const std::string& value,
                           const std::string& built_in_hash, const std::string& typed) {
  const std::string stored = TRegIniFile().ReadString(section, value, built_in_hash);
  const QStringList parts = QString::fromStdString(stored).split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != QLatin1String(kScheme)) return false;
  bool number = false;
  // The count comes from the text, so changing kIterations affects only new hashes; stored ones
  // still verify with their own.
  const int iterations = parts[1].toInt(&number);
  const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
  const QByteArray hash = QByteArray::fromHex(parts[3].toLatin1());
  // The upper bound keeps a damaged count from stalling the derivation.
  if (!number || iterations < 1 || iterations > 10000000 || salt.isEmpty() ||
      hash.size() != kHashBytes) {
    return false;
  }
  return SameBytes(Derive(typed, salt, iterations), hash);
}

std::string MakeTestPasswordHash(const std::string& password) {
  QByteArray salt(kSaltBytes, '\0');
  // fillRange counts 32-bit words: 16 / 4 = 4. A salt size that is no multiple of 4 would leave
  // its last bytes zero.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                        kSaltBytes / static_cast<int>(sizeof(quint32)));
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
         salt.toHex().toStdString() + "$" +
         Derive(password, salt, kIterations).toHex().toStdString();
}

void StoreTestPassword(const std::string& password) {
  TRegIniFile().WriteString(kSection, kValue, MakeTestPasswordHash(password));
}

}  // namespace dorvik
