#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RawFile;
class QNetworkAccessManager;
class QNetworkRequest;

// Fetches one file (a media archive or a lecture) into the temporary folder with plain HTTP clients: the default trust
// store (plus an optional extra root), https only, no cookies, no content decoding, HTTP/1.1. With a known size it
// fetches 12 (or 6) byte ranges at once into part files that survive stops and failures and resumes them; it joins them
// in order while hashing, or leaves them for the caller to read in order (the media archive). Every request has a
// client of its own: one client opens at most six connections to a host, which would hold half of twelve ranges back.
// Runs on an install worker's thread, which must not have an event loop of its own running: every call runs a local one
// until its requests have ended. A file-system failure while writing keeps its operating-system code (RawFileError), so
// that a full disk can be told apart.
class RangedDownload {
public:
    using StopTest = std::function<bool()>;
    using Report = std::function<void(qint64 done, qint64 total)>;
    // Appends one received piece to a part file (or the whole file); throws RawFileError.
    using PieceWriter = std::function<void(RawFile &file, const QByteArray &piece)>;

    struct Setup {
        QString tmpDirPath;
        int stepInt = 0;
        QUrl url;
        QList<QSslCertificate> extraCaCertificates;
        StopTest isCancelled;
        Report onDownloadProgress;
        Report onJoinProgress;
        // Names the part files (width, index); empty: the media-archive names box_<step>_w<width>_p<index>.bin.
        std::function<QString(int width, int index)> partName;
        // Whether the join computes the SHA-256 that downloadParallel gives back.
        bool hashWhileJoining = true;
        // Empty: RawFile::write.
        PieceWriter writePiece;
    };

    explicit RangedDownload(Setup setup);
    ~RangedDownload();

    struct PartFile {
        QString path;
        qint64 length = 0;
    };

    // Fetches the ranges into their part files and leaves them there: at width 12, or at the width whose part files
    // an earlier attempt left, and once more at width 6 (after removing every part file and staleFile) when a range
    // was not honoured. The width whose part files hold the file, or nothing after a stop.
    std::optional<int> fetchParts(qint64 fileSize, const QString &staleFile);
    // The part files of that width that exist, in the file's order, with their lengths.
    std::vector<PartFile> partFiles(int width, qint64 fileSize) const;

    void downloadSingle(qint64 fileSize, const QString &file);
    // Fetches the ranges and joins the part files into file, removing each once appended; the lower-case hex SHA-256
    // of the joined file (when hashWhileJoining), or nothing after a stop or when the joined length differs from
    // fileSize.
    std::optional<QString> downloadParallel(int width, qint64 fileSize, const QString &file);
    std::optional<int> existingPartWidth() const;

    static QString partPath(const QString &tmpDirPath, int stepInt, int width, int index);
    static void purgeParts(const QString &tmpDirPath, int stepInt);
    // Lower-case hex SHA-256 of a file; progress(read so far, file length) after each chunk.
    static QString sha256OfFile(const QString &path, const Report &progress);
    // The same over files joined in order, without joining them; progress(read so far, their length).
    static QString sha256OfFiles(const std::vector<PartFile> &files, const Report &progress);

    static constexpr qint64 kProgressStep = 1024 * 1024;

private:
    struct Part;
    QNetworkRequest request() const;
    QString partFile(int width, int index) const;
    // The ranges of one width into their part files; false after a stop.
    bool fetch(int width, qint64 fileSize);
    void runUntilFinished(QList<Part *> parts);
    [[noreturn]] static void throwFailure(const Part &part);

    Setup m_setup;
    qint64 m_received = 0;
    qint64 m_lastReported = 0;
};
