#pragma once

#include "box_archive_routes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class StudyBackend;

// Lectures for offline download: "/api/lecture/<id>/offline" gives {ok, header_b64, body_len, r2_url} and the body
// lies at "/lecture-files/<id>.body" (the r2_url, on the host that was asked), served with byte ranges and the
// faults of BoxArchiveRoutes. A lecture's video file is split into its first headerLen bytes (the header) and the
// rest (the body).
//
// The demo lecture (demo/demo_lecture.mp4, 6 s, about 170 KB) was made with
//   ffmpeg -f lavfi -i testsrc=size=320x240:rate=15:duration=6 -f lavfi -i sine=frequency=440:duration=6
//          -vf noise=alls=16:allf=t -c:v libx264 -crf 30 -g 15 -pix_fmt yuv420p -c:a aac -b:a 32k
//          -movflags +faststart -shortest demo_lecture.mp4
class LectureRoutes {
public:
    static constexpr qint64 kDemoLectureId = 101;
    static constexpr qint64 kDemoHeaderLength = 100;

    explicit LectureRoutes(StudyBackend &backend);

    // Registers the lecture; gives the body's path.
    QString add(qint64 id, const QByteArray &video, qint64 headerLength);
    void addDemo();

    static QString bodyPathFor(qint64 id);
    static QString offlineInfoPathFor(qint64 id);
    static QByteArray demoVideo();

    // The range faults of the bodies (answers with 200, cut answers).
    BoxArchiveRoutes &bodies() { return m_bodies; }

private:
    StudyBackend &m_backend;
    BoxArchiveRoutes m_bodies;
};
