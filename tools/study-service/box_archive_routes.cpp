#include "box_archive_routes.h"

#include "study_backend.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <algorithm>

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

QString BoxArchiveRoutes::addBank(int step, const DemoBoxArchive::Box &box, int fileCount)
{
    const QString path = add(step, box.bytes);
    m_announced.insert(step, Announced{path, box.keyHex(), box.sha256Hex(), box.bytes.size(), fileCount});
    m_backend.addRoute("GET", announcePath(),
                       [this](const ReceivedRequest &request, const StudySession *) { return announce(request); });
    m_backend.addRoute("GET", QStringLiteral("/api/offline/sizes"),
                       [this](const ReceivedRequest &, const StudySession *) { return sizes(); });
    return path;
}

QString BoxArchiveRoutes::addMembers(int step, const QList<DemoBoxArchive::TarMember> &members)
{
    return addBank(step, DemoBoxArchive::makeBox(members), int(members.size()));
}

ScriptedAnswer BoxArchiveRoutes::sizes() const
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    QList<int> steps = m_announced.keys();
    std::sort(steps.begin(), steps.end());
    for (int step : steps)
        body[std::to_string(step)] = {{"box_size", m_announced[step].size},
                                      {"file_count", m_announced[step].fileCount}};
    return StudyBackend::json(200, body);
}

QString BoxArchiveRoutes::addDemo(int step, qint64 bytes)
{
    return addBank(step, makeDemoBox(step, bytes), kDemoFiles);
}

ScriptedAnswer BoxArchiveRoutes::announce(const ReceivedRequest &request) const
{
    bool ok = false;
    const int step = QUrlQuery(QString::fromLatin1(request.query())).queryItemValue(QStringLiteral("step")).toInt(&ok);
    const auto found = m_announced.constFind(step);
    if (!ok || found == m_announced.cend() || m_missing.contains(step))
        return StudyBackend::json(404, nlohmann::ordered_json{{"error", "no media box for this step"}});
    const nlohmann::ordered_json body{
        {"file_count", found->fileCount},
        {"url", "https://" + request.header("host").toStdString() + found->path.toStdString()},
        {"box_key", found->keyHex.toStdString()},
        {"box_sha256", found->sha256Hex.toStdString()},
        {"box_size", found->size},
        {"prefix", "demo/" + std::to_string(step)},
    };
    return StudyBackend::json(200, body);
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
    out.bytesPerSecond = m_rate;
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
    return DemoBoxArchive::makeBox(DemoBoxArchive::makeMediaMembers(bytes, kDemoFiles, static_cast<quint32>(step)));
}
