#include "demo_box_archive.h"

#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace DemoBoxArchive {

QString Box::sha256Hex() const
{
    return DemoBoxArchive::sha256Hex(bytes);
}

QByteArray makeTar(const QList<TarMember> &members, bool terminate)
{
    QByteArray out;
    for (const TarMember &m : members) {
        QByteArray header(512, '\0');
        std::memcpy(header.data(), m.name.constData(), std::min<qsizetype>(m.name.size(), 100));
        std::memcpy(header.data() + 100, "0000644", 7);
        std::memcpy(header.data() + 108, "0000000", 7);
        std::memcpy(header.data() + 116, "0000000", 7);
        const QByteArray size = QByteArray::number(m.data.size(), 8).rightJustified(11, '0');
        std::memcpy(header.data() + 124, size.constData(), 11);
        std::memcpy(header.data() + 136, "00000000000", 11);
        header[156] = m.type;
        std::memcpy(header.data() + 257, "ustar", 5);
        std::memcpy(header.data() + 263, "00", 2);
        std::memset(header.data() + 148, ' ', 8);
        unsigned sum = 0;
        for (char c : header)
            sum += static_cast<unsigned char>(c);
        const QByteArray checksum = QByteArray::number(sum, 8).rightJustified(6, '0');
        std::memcpy(header.data() + 148, checksum.constData(), 6);
        header[154] = '\0';
        out += header;
        out += m.data;
        if (m.data.size() % 512)
            out += QByteArray(512 - m.data.size() % 512, '\0');
    }
    if (terminate)
        out += QByteArray(1024, '\0');
    return out;
}

QByteArray gzip(const QByteArray &plain)
{
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    QByteArray out(deflateBound(&zs, static_cast<uLong>(plain.size())) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.constData()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    out.resize(static_cast<qsizetype>(zs.total_out));
    return out;
}

QByteArray seal(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out = iv;
    out.resize(12 + plain.size() + 16);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    if (!plain.isEmpty())
        EVP_EncryptUpdate(ctx.get(), o + 12, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), o + 12 + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, o + 12 + plain.size());
    return out;
}

QString sha256Hex(const QByteArray &bytes)
{
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &len, EVP_sha256(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(digest), len).toHex());
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count);
    return out;
}

QList<TarMember> makeMediaMembers(qint64 totalBytes, int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<TarMember> members;
    const qint64 each = totalBytes / std::max(count, 1);
    for (int i = 0; i < count; ++i) {
        // Sizes vary around the mean so that members end at every offset within a block.
        const qint64 size = std::max<qint64>(0, each + (static_cast<qint64>(rng.bounded(2049)) - 1024) * 7);
        QByteArray data(size, '\0');
        rng.fillRange(reinterpret_cast<quint32 *>(data.data()), static_cast<qsizetype>(size / 4));
        const char *ext = (i % 3 == 0) ? ".png" : (i % 3 == 1) ? ".jpg" : ".mp3";
        members.append({"media/img_" + QByteArray::number(i) + ext, data, '0'});
    }
    return members;
}

Box makeBox(const QList<TarMember> &members)
{
    Box box;
    box.key = randomBytes(32);
    box.iv = randomBytes(12);
    box.tar = makeTar(members);
    box.bytes = seal(box.key, box.iv, gzip(box.tar));
    return box;
}

} // namespace DemoBoxArchive
