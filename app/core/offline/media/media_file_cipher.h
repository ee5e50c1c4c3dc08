#pragma once

#include "core/util/crypto/aes_gcm.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The format of one installed medium: AesGcm's sealed form, a fresh 12-byte nonce, the AES-256-GCM ciphertext (as
// long as the plain bytes, no associated data) and the 16-byte tag.
class MediaFileCipher {
public:
    static constexpr int kNonceBytes = AesGcm::kNonceBytes;
    static constexpr int kTagBytes = AesGcm::kTagBytes;
    static constexpr int kOverhead = AesGcm::kOverhead;

    // Throws std::runtime_error when the cipher refuses (a key that is not 32 bytes, no random bytes).
    static QByteArray seal(const QByteArray &key, const QByteArray &plain);
    // The plain bytes; nothing with *error set when the file is too short, the key wrong or the tag does not match.
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &file, QString *error = nullptr);

    // The same as one value, for a job of a thread pool.
    struct Opened {
        std::optional<QByteArray> plain;
        QString error;
    };
    static Opened openToResult(const QByteArray &key, const QByteArray &file)
    {
        Opened opened;
        opened.plain = open(key, file, &opened.error);
        return opened;
    }
};
