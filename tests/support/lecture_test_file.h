#pragma once

#include "core/offline/box_file.h"
#include "core/offline/lecture_keystream.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

// Encrypted lecture files for tests and benchmarks, written the way the installer writes them.
namespace LectureTestFile {

inline QByteArray pseudoRandom(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        out[i] = static_cast<char>(gen.generate() & 0xff);
    return out;
}

// C0 || AES-256-CTR(key, C0) of plain.
inline QByteArray encrypt(const QByteArray &key, const QByteArray &counter0, const QByteArray &plain)
{
    LectureKeystream keystream(key, counter0);
    return counter0 + keystream.apply(plain);
}

inline void write(const QString &path, const QByteArray &bytes)
{
    BoxFile out(path, BoxFile::Mode::Truncate);
    out.write(bytes);
    out.close();
}

} // namespace LectureTestFile
