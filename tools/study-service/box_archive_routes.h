#pragma once

#include "demo_box_archive.h"
#include "study_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class StudyBackend;

// Serves media archives at "/media/box/<step>.bin" with byte ranges (206 with Content-Range, 200 for the whole
// file) and the faults that clients must survive: ranges answered with 200, answers cut off after some bytes (the
// connection then stays silent until the server drops it), and one corrupted byte.
class BoxArchiveRoutes {
public:
    explicit BoxArchiveRoutes(StudyBackend &backend);

    // Registers the archive and gives its path.
    QString add(int step, const QByteArray &archive);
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

    // The demo archives of the program: one per bank step, made at start.
    static DemoBoxArchive::Box makeDemoBox(int step, qint64 bytes);

private:
    ScriptedAnswer answer(const QString &path, const ReceivedRequest &request);

    QHash<QString, QByteArray> m_files;
    bool m_ignoreRanges = false;
    int m_cutRemaining = 0;
    qint64 m_cutKeep = 0;
    qint64 m_corruptOffset = -1;
    StudyBackend &m_backend;
};
