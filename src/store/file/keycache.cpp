#include "store/file/keycache.h"

#include <QCryptographicHash>
#include <openssl/evp.h>

namespace kv {

QByteArray KeyCache::derive(const QByteArray& passphrase, const QByteArray& salt)
{
    QByteArray key(kKeyBytes, '\0');
    PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()),
                           reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), kIterations,
                           kKeyBytes, reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

QByteArray KeyCache::rawKey(const QByteArray& passphrase, const QByteArray& salt)
{
    // The cache is looked up by a digest of the passphrase, so the passphrase itself is not kept.
    const QByteArray id = salt + QCryptographicHash::hash(passphrase, QCryptographicHash::Sha256);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_keys.find(id);
    if (it == m_keys.end())
        it = m_keys.insert(id, derive(passphrase, salt));
    return it.value();
}

KeyCache::~KeyCache()
{
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        it.value().fill('\0');
}

}  // namespace kv
