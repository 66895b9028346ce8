#pragma once
// SQLCipher derives the file key from the passphrase with 64,000 rounds of PBKDF2 on every new
// connection (about 46 ms). The key depends only on the passphrase and the file's salt (its first 16
// bytes), so it is derived once per salt and handed to later connections as a raw key.

#include <QByteArray>
#include <QHash>
#include <mutex>

namespace kv {

class KeyCache {
public:
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;
    static constexpr int kIterations = 64000;  // SQLCipher 3's default

    // The raw key for a file with this salt keyed with this passphrase.
    QByteArray rawKey(const QByteArray& passphrase, const QByteArray& salt);
    ~KeyCache();

    static QByteArray derive(const QByteArray& passphrase, const QByteArray& salt);

private:
    std::mutex m_mutex;
    QHash<QByteArray, QByteArray> m_keys;  // salt + passphrase digest -> raw key
};

}  // namespace kv
