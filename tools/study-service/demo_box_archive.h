#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Media archives ("boxes") as the study service ships them: a plain ustar of the bank's media files, gzip, then
// AES-256-GCM under a per-archive key: IV (12) | ciphertext | tag (16). Clients check the SHA-256 of the whole file.
namespace DemoBoxArchive {

struct TarMember {
    QByteArray name;
    QByteArray data;
    char type = '0';
};

struct Box {
    QByteArray key;   // 32 bytes
    QByteArray iv;    // 12 bytes
    QByteArray tar;   // the plain tar
    QByteArray bytes; // the archive file
    QString keyHex() const { return QString::fromLatin1(key.toHex()); }
    QString sha256Hex() const;
};

// One 512-byte header per member, data padded to whole blocks, two zero blocks at the end.
QByteArray makeTar(const QList<TarMember> &members, bool terminate = true);
QByteArray gzip(const QByteArray &plain);
// IV || AES-256-GCM(key, iv, plain) || tag.
QByteArray seal(const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
QString sha256Hex(const QByteArray &bytes);
QByteArray randomBytes(int count);
// Media-like members of pseudo-random bytes (hardly compressible, as images are) adding up to about totalBytes.
QList<TarMember> makeMediaMembers(qint64 totalBytes, int count, quint32 seed);
// A whole archive from members with a random key and IV.
Box makeBox(const QList<TarMember> &members);

} // namespace DemoBoxArchive
