#include "core/offline/lectures/lecture_keystream.h"

#include <stdexcept>

namespace {
AesCtr startOrThrow(const QByteArray &key, const QByteArray &counter0, qint64 position)
{
    CryptoResult<AesCtr> stream = AesCtr::start(key, counter0, position);
    if (!stream.ok())
        throw std::runtime_error(stream.error().message.toStdString());
    return std::move(stream).value();
}
} // namespace

LectureKeystream::LectureKeystream(const QByteArray &key, const QByteArray &counter0, qint64 position)
    : m_stream(startOrThrow(key, counter0, position))
{
}

void LectureKeystream::apply(const char *in, char *out, qint64 size)
{
    if (const CryptoResult<void> done = m_stream.apply(in, out, size); !done.ok())
        throw std::runtime_error(done.error().message.toStdString());
}

QByteArray LectureKeystream::apply(const QByteArray &in)
{
    QByteArray out(in.size(), Qt::Uninitialized);
    apply(in.constData(), out.data(), in.size());
    return out;
}

QByteArray LectureKeystream::counterAt(const QByteArray &counter0, quint64 blocks)
{
    return AesCtr::counterAt(counter0, blocks);
}
