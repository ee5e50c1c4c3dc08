#pragma once

#include "core/util/crypto/aes_ctr.h"

#include <QByteArray>

// The keystream of an encrypted lecture file: AES-256 in counter mode, key = the device media key, counter block
// C0 + floor(position / 16) for plain stream byte `position`, the counter being one 128-bit big-endian number.
// A keystream opened at any position continues from there: its first output byte uses keystream byte
// position mod 16 of that block, and it keeps its offset inside a block between calls, so chunks of any length fed
// in order give the same bytes as one call. It runs on the install and decryption threads, so it throws.
class LectureKeystream {
public:
    static constexpr int kCounterBytes = AesCtr::kBlockBytes;
    static constexpr int kKeyBytes = AesCtr::kKeyBytes;

    // Throws std::runtime_error for a key that is not 32 bytes, a counter that is not 16 bytes or a cipher failure.
    LectureKeystream(const QByteArray &key, const QByteArray &counter0, qint64 position = 0);

    // XORs size bytes with the keystream (encrypts or decrypts); out may equal in.
    void apply(const char *in, char *out, qint64 size);
    QByteArray apply(const QByteArray &in);

    // C0 + blocks, carried through all 16 bytes and wrapped modulo 2^128.
    static QByteArray counterAt(const QByteArray &counter0, quint64 blocks);

private:
    AesCtr m_stream;
};
