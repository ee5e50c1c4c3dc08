#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <optional>
#include <stdexcept>

// A file-system failure that keeps the operating system's error code, so that a full disk (ENOSPC) can be told
// apart from every other failure.
class RawFileError : public std::runtime_error {
public:
    RawFileError(int osError, const QString &text)
        : std::runtime_error(text.toStdString())
        , m_osError(osError)
    {
    }
    int osError() const { return m_osError; }

private:
    int m_osError;
};

// A plain POSIX file for the install pipeline: reads and writes report their errno through RawFileError. New files
// get mode 0600.
class RawFile {
public:
    enum class Mode { Read, Truncate, Append };

    RawFile() = default;
    RawFile(const QString &path, Mode mode);
    // A path in the file system's own bytes (names taken from an archive are bytes, not text).
    RawFile(const QByteArray &nativePath, Mode mode);
    ~RawFile();
    RawFile(RawFile &&other) noexcept;
    RawFile &operator=(RawFile &&other) noexcept;
    RawFile(const RawFile &) = delete;
    RawFile &operator=(const RawFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    void write(const char *data, qint64 size);
    void write(const QByteArray &data) { write(data.constData(), data.size()); }
    // Writes up to eight pieces in order, as one system call where the system takes them all; empty ones are skipped.
    struct Piece {
        const char *data = nullptr;
        qint64 size = 0;
    };
    void write(std::initializer_list<Piece> pieces);
    // Reads until size bytes or the end of the file; gives the count read.
    qint64 readFull(char *buffer, qint64 size);
    // The same from a position, without moving the file's own (several threads may read one file at once).
    qint64 readFullAt(qint64 position, char *buffer, qint64 size) const;
    void seek(qint64 position);
    qint64 size() const;
    void close();

    // Length of the file at path, or -1 when it does not exist.
    static qint64 lengthOf(const QString &path);
    static qint64 lengthOf(const QByteArray &nativePath);
    static bool exists(const QString &path) { return lengthOf(path) >= 0; }
    // Removes the file; errors are ignored.
    static void removeQuietly(const QString &path);
    static void removeQuietly(const QByteArray &nativePath);
    // rename(2): replaces an existing file.
    static void replace(const QByteArray &fromNative, const QByteArray &toNative);

    // A new file for writing in the folder that has no name yet (O_TMPFILE): it takes one with linkAs(), and vanishes
    // with its bytes if it is closed (or the process ends) before. Nothing where the system or the file system has no
    // such files. Naming it needs /proc (unnamedFilesUsable()).
    static std::optional<RawFile> createUnnamed(const QByteArray &folderNative);
    static bool unnamedFilesUsable();
    // Gives a file made by createUnnamed the name nativePath, which must be free (EEXIST otherwise).
    void linkAs(const QByteArray &nativePath) const;

private:
    [[noreturn]] void fail(const char *what) const;

    int m_fd = -1;
    QByteArray m_path;
};
