#pragma once

#include "demo_box_archive.h"
#include "study_server.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

class StudyBackend;

// Serves media archives at "/media/box/<step>.bin" with byte ranges (206 with Content-Range, 200 for the whole
// file) and the faults that clients must survive: ranges answered with 200, answers cut off after some bytes (the
// connection then stays silent until the server drops it), one corrupted byte and a slow link. Archives added with
// addBank are also announced at "/api/offline/box?step=<step>" (signed in): {file_count, url, box_key, box_sha256,
// box_size, prefix}, the url on the host that was asked; a step without an archive, or one switched off with
// setBoxMissing, is answered 404 {"error"}. "/api/offline/sizes" (signed in) lists the announced archives:
// {"<step>": {"box_size", "file_count"}}.
class BoxArchiveRoutes {
public:
    static constexpr int kDemoFiles = 24;

    explicit BoxArchiveRoutes(StudyBackend &backend);

    // Registers the archive and gives its path.
    QString add(int step, const QByteArray &archive);
    // Registers the archive and announces it for the step. Only one instance of these routes announces archives.
    QString addBank(int step, const DemoBoxArchive::Box &box, int fileCount);
    // A demo archive of kDemoFiles media files and about bytes in all for the step, announced as addBank does.
    QString addDemo(int step, qint64 bytes);
    // An archive of these members for the step, announced as addBank does with one file per member.
    QString addMembers(int step, const QList<DemoBoxArchive::TarMember> &members);
    static QString announcePath() { return QStringLiteral("/api/offline/box"); }
    // Serves any file at path with the same ranges and faults.
    QString addFile(const QString &path, const QByteArray &bytes);
    static QString pathFor(int step);

    // Every range request is answered with the whole file and status 200.
    void setIgnoreRanges(bool ignore) { m_ignoreRanges = ignore; }
    // The next n ranged answers announce their full length but carry only keepBytes of it.
    void cutNextRanges(int n, qint64 keepBytes)
    {
        m_cutRemaining = n;
        m_cutKeep = keepBytes;
    }
    // Every answer carries the byte at this archive offset inverted; -1: none.
    void setCorruptOffset(qint64 offset) { m_corruptOffset = offset; }
    // Archive bodies are sent at about this many bytes per second; 0: as fast as the link takes them.
    void setBytesPerSecond(qint64 rate) { m_rate = rate; }
    // The announcement of the step's archive answers 404 while set, although the archive exists.
    void setBoxMissing(int step, bool missing)
    {
        if (missing)
            m_missing.insert(step);
        else
            m_missing.remove(step);
    }

    // The demo archives of the program: one per bank step, made at start.
    static DemoBoxArchive::Box makeDemoBox(int step, qint64 bytes);

private:
    struct Announced {
        QString path;
        QString keyHex;
        QString sha256Hex;
        qint64 size = 0;
        int fileCount = 0;
    };

    ScriptedAnswer answer(const QString &path, const ReceivedRequest &request);
    ScriptedAnswer announce(const ReceivedRequest &request) const;
    ScriptedAnswer sizes() const;

    QHash<QString, QByteArray> m_files;
    QHash<int, Announced> m_announced;
    bool m_ignoreRanges = false;
    int m_cutRemaining = 0;
    qint64 m_cutKeep = 0;
    qint64 m_corruptOffset = -1;
    qint64 m_rate = 0;
    QSet<int> m_missing;
    StudyBackend &m_backend;
};
