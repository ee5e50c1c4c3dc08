#include "box_archive_routes.h"

#include "study_backend.h"

#include <QRegularExpression>

BoxArchiveRoutes::BoxArchiveRoutes(StudyBackend &backend)
    : m_backend(backend)
{
}

QString BoxArchiveRoutes::pathFor(int step)
{
    return QStringLiteral("/media/box/%1.bin").arg(step);
}

QString BoxArchiveRoutes::add(int step, const QByteArray &archive)
{
    return addFile(pathFor(step), archive);
}

QString BoxArchiveRoutes::addFile(const QString &path, const QByteArray &bytes)
{
    m_files.insert(path, bytes);
    m_backend.addRoute("GET", path, [this, path](const ReceivedRequest &request, const StudySession *) {
        return answer(path, request);
    });
    return path;
}

ScriptedAnswer BoxArchiveRoutes::answer(const QString &path, const ReceivedRequest &request)
{
    QByteArray file = m_files.value(path);
    if (m_corruptOffset >= 0 && m_corruptOffset < file.size())
        file[m_corruptOffset] = char(~file[m_corruptOffset]);
    const qint64 size = file.size();

    ScriptedAnswer out;
    out.headers = {{"Content-Type", "application/octet-stream"}, {"Accept-Ranges", "bytes"}};
    static const QRegularExpression rangeRe(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const auto m = rangeRe.match(QString::fromLatin1(request.header("range")).trimmed());
    if (!m.hasMatch() || m_ignoreRanges) {
        out.status = 200;
        out.body = file;
        return out;
    }
    const qint64 first = m.captured(1).toLongLong();
    const qint64 last = m.captured(2).isEmpty() ? size - 1 : std::min(m.captured(2).toLongLong(), size - 1);
    if (first >= size || last < first) {
        out.status = 416;
        out.headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return out;
    }
    out.status = 206;
    out.body = file.mid(first, last - first + 1);
    out.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                                             QByteArray::number(size)});
    if (m_cutRemaining > 0) {
        --m_cutRemaining;
        out.headers.append({"Content-Length", QByteArray::number(out.body.size())});
        out.body.truncate(m_cutKeep);
    }
    return out;
}

DemoBoxArchive::Box BoxArchiveRoutes::makeDemoBox(int step, qint64 bytes)
{
    return DemoBoxArchive::makeBox(DemoBoxArchive::makeMediaMembers(bytes, 24, static_cast<quint32>(step)));
}
