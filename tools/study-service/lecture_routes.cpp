#include "lecture_routes.h"

#include "study_backend.h"

#include <QFile>

#include <nlohmann/json.hpp>

LectureRoutes::LectureRoutes(StudyBackend &backend)
    : m_backend(backend)
    , m_bodies(backend)
{
}

QString LectureRoutes::bodyPathFor(qint64 id)
{
    return QStringLiteral("/lecture-files/%1.body").arg(id);
}

QString LectureRoutes::offlineInfoPathFor(qint64 id)
{
    return QStringLiteral("/api/lecture/%1/offline").arg(id);
}

QByteArray LectureRoutes::demoVideo()
{
    QFile file(QStringLiteral(":/study-service/demo/demo_lecture.mp4"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString LectureRoutes::add(qint64 id, const QByteArray &video, qint64 headerLength)
{
    const QByteArray header = video.left(headerLength);
    const QByteArray body = video.mid(header.size());
    const QString bodyPath = m_bodies.addFile(bodyPathFor(id), body);
    m_backend.addRoute(
        "GET", offlineInfoPathFor(id),
        [id, header, bodySize = body.size(), bodyPath](const ReceivedRequest &request, const StudySession *) {
            const nlohmann::ordered_json info{
                {"ok", true},
                {"lecture_id", id},
                {"header_b64", header.toBase64().toStdString()},
                {"body_len", bodySize},
                {"r2_url", "https://" + request.header("host").toStdString() + bodyPath.toStdString()},
            };
            ScriptedAnswer answer;
            answer.headers = {{"Content-Type", "application/json"}};
            answer.body = QByteArray::fromStdString(info.dump());
            return answer;
        });
    return bodyPath;
}

void LectureRoutes::addDemo()
{
    add(kDemoLectureId, demoVideo(), kDemoHeaderLength);
}
