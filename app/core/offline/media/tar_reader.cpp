#include "core/offline/media/tar_reader.h"

#include <algorithm>
#include <cstring>

TarReader::TarReader(Listener &listener)
    : m_listener(listener)
{
}

void TarReader::reset()
{
    m_state = State::Header;
    m_headerFill = 0;
    m_dataLeft = 0;
    m_paddingLeft = 0;
    m_position = 0;
}

void TarReader::feed(const TarChunk &chunk)
{
    qint64 at = 0;
    while (at < chunk.size && m_state != State::Ended) {
        const qint64 available = chunk.size - at;
        switch (m_state) {
        case State::Header: {
            const qint64 n = std::min(available, kBlock - m_headerFill);
            std::memcpy(m_header + m_headerFill, chunk.data() + at, static_cast<size_t>(n));
            m_headerFill += n;
            at += n;
            m_position += n;
            if (m_headerFill < kBlock)
                break;
            m_headerFill = 0;
            if (isZeroBlock(m_header)) {
                m_state = State::Ended;
                break;
            }
            Member member;
            member.name = headerName(m_header);
            member.size = headerSize(m_header);
            member.type = m_header[156];
            member.dataOffset = m_position;
            m_listener.member(member);
            m_dataLeft = member.size;
            m_paddingLeft = (kBlock - member.size % kBlock) % kBlock;
            if (m_dataLeft == 0) {
                m_listener.memberEnd(0);
                m_state = State::Padding;
            } else {
                m_state = State::Data;
            }
            break;
        }
        case State::Data: {
            const qint64 n = std::min(available, m_dataLeft);
            m_dataLeft -= n;
            m_listener.data(chunk, at, n, m_dataLeft == 0);
            at += n;
            m_position += n;
            if (m_dataLeft == 0) {
                m_listener.memberEnd(0);
                m_state = State::Padding;
            }
            break;
        }
        case State::Padding: {
            const qint64 n = std::min(available, m_paddingLeft);
            m_paddingLeft -= n;
            at += n;
            m_position += n;
            break;
        }
        case State::Ended:
            break;
        }
        if (m_state == State::Padding && m_paddingLeft == 0) {
            m_state = State::Header;
            m_listener.passed(m_position);
        }
    }
}

void TarReader::finish()
{
    // Less than a block left for a header ends the archive as a zero block does.
    if (m_state == State::Data)
        m_listener.memberEnd(m_dataLeft);
    m_state = State::Ended;
}

QByteArray TarReader::headerName(const char *block)
{
    const void *zero = std::memchr(block, 0, 100);
    const qsizetype len = zero ? static_cast<const char *>(zero) - block : 100;
    return QByteArray(block, len);
}

qint64 TarReader::headerSize(const char *block)
{
    const char *field = block + 124;
    int i = 0;
    while (i < 12 && (field[i] == '\0' || field[i] == ' '))
        ++i;
    qint64 value = 0;
    for (; i < 12; ++i) {
        const char c = field[i];
        if (c < '0' || c > '7')
            break;
        value = value * 8 + (c - '0');
    }
    return value;
}

bool TarReader::isZeroBlock(const char *block)
{
    return std::all_of(block, block + kBlock, [](char c) { return c == '\0'; });
}

QByteArray TarReader::baseName(const QByteArray &name)
{
    QByteArray trimmed = name;
    if (trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

bool TarReader::isUsableBaseName(const QByteArray &base)
{
    return !base.isEmpty() && base != "." && base != "..";
}
