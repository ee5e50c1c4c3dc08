#pragma once

#include <QByteArray>

#include <memory>
#include <optional>

// A piece of a plain tar as it streams from the gzip decoder (or a tar file) to the media writer. The member files
// whose bytes it holds share it until each of them has been written; they may encrypt their own bytes in place.
struct TarChunk {
    std::shared_ptr<char[]> bytes;
    qint64 size = 0;

    static TarChunk allocate(qint64 capacity)
    {
        return TarChunk{std::make_shared_for_overwrite<char[]>(static_cast<size_t>(capacity)), 0};
    }
    char *data() const { return bytes.get(); }
    // size bytes from offset, sharing this chunk's memory.
    TarChunk view(qint64 offset, qint64 size) const
    {
        return TarChunk{std::shared_ptr<char[]>(bytes, bytes.get() + offset), size};
    }
};

// Where the plain tar goes, chunk after chunk in the archive's order.
class TarSink {
public:
    virtual ~TarSink() = default;
    virtual void take(TarChunk chunk) = 0;
    // The tar starts again from its first byte (a decryption retried from the start): everything taken is void.
    virtual void restart() = 0;
};

// Reads the plain ustar subset that media archives use, as it streams in: 512-byte header blocks, the name field up to
// its first zero byte (no prefix field, no long-name or extended headers), an octal size and the type flag. The
// archive ends at an all-zero block or when less than a block remains. Member data is handed on in place, never
// gathered: a member of any size passes through in the chunks it arrives in.
class TarReader {
public:
    static constexpr qint64 kBlock = 512;

    struct Member {
        QByteArray name; // raw bytes, not decoded
        qint64 size = 0;
        char type = 0;
        qint64 dataOffset = 0;
        bool isRegularFile() const { return type == '0' || type == '\0'; }
    };

    // What the reader finds, in the archive's order.
    class Listener {
    public:
        virtual ~Listener() = default;
        // A header; its data (if any) follows through data(), then memberEnd().
        virtual void member(const Member &member) = 0;
        // The member's next size bytes at chunk.data() + offset; last: they complete it.
        virtual void data(const TarChunk &chunk, qint64 offset, qint64 size, bool last) = 0;
        // The member is over: after its last data, or (at the end of the input) missing bytes short of its size.
        virtual void memberEnd(qint64 missing) = 0;
        // The position after a member's data blocks, as the reader moves on to the next header.
        virtual void passed(qint64 position) = 0;
    };

    explicit TarReader(Listener &listener);

    void feed(const TarChunk &chunk);
    // The input ended: a member still open ends short of its size.
    void finish();
    void reset();
    // Bytes of the tar consumed (those after the end are not read).
    qint64 position() const { return m_position; }
    bool ended() const { return m_state == State::Ended; }

    static QByteArray headerName(const char *block);
    static qint64 headerSize(const char *block);
    static bool isZeroBlock(const char *block);
    // The part after the last "/", a trailing "/" ignored.
    static QByteArray baseName(const QByteArray &name);
    // A base name that names a file inside the folder: not empty, not "." and not "..".
    static bool isUsableBaseName(const QByteArray &base);

private:
    enum class State { Header, Data, Padding, Ended };

    Listener &m_listener;
    State m_state = State::Header;
    char m_header[kBlock];
    qint64 m_headerFill = 0;
    qint64 m_dataLeft = 0;
    qint64 m_paddingLeft = 0;
    qint64 m_position = 0;
};
