#include "core/storage/json_object_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/api/answer_json.h"
#include "core/storage/app_paths.h"
#include "core/util/log.h"

namespace {
// Far deeper than any of these files nests; a deeper text reads as damaged.
constexpr int kMaxDepth = 512;
} // namespace

JsonObjectFile::JsonObjectFile(QString fileName, const char *logTag)
    : m_fileName(std::move(fileName))
    , m_logTag(logTag)
{
}

QString JsonObjectFile::path() const
{
    return AppPaths::documents() + u'/' + m_fileName;
}

QCoro::Task<nlohmann::ordered_json> JsonObjectFile::read()
{
    const auto guard = co_await m_queue.lock();
    co_return load().object;
}

QCoro::Task<bool> JsonObjectFile::update(std::function<bool(nlohmann::ordered_json &)> change)
{
    const auto guard = co_await m_queue.lock();
    Contents contents = load();
    if (!change(contents.object))
        co_return true;
    co_return store(contents.object, contents.damaged);
}

JsonObjectFile::Contents JsonObjectFile::load() const
{
    Contents contents;
    const QString filePath = path();
    const QFileInfo info(filePath);
    if (!info.exists())
        return contents;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        contents.damaged = info.size() > 0;
        return contents;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return contents;
    // Read as the JSON parser reads it, in a fraction of its time (a file of a few thousand entries is read
    // whenever a screen lists them).
    auto parsed = AnswerJson::parse(bytes.constBegin(), bytes.constEnd(), kMaxDepth);
    if (parsed.is_object())
        contents.object = std::move(parsed);
    else
        contents.damaged = true;
    return contents;
}

bool JsonObjectFile::store(const nlohmann::ordered_json &object, bool keepDamaged) const
{
    const QString filePath = path();
    if (keepDamaged) {
        const QString kept = filePath + QStringLiteral(".corrupt");
        QFile::remove(kept);
        if (!QFile::rename(filePath, kept)) {
            logLine(m_logTag, QStringLiteral("could not set aside the unreadable %1; not rewritten").arg(m_fileName));
            return false;
        }
        logLine(m_logTag, QStringLiteral("%1 was unreadable; kept as %1.corrupt").arg(m_fileName));
    }
    const std::string text = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        logLine(m_logTag, QStringLiteral("write of %1 failed: %2").arg(m_fileName, file.errorString()));
        return false;
    }
    file.write(text.data(), qint64(text.size()));
    if (!file.commit()) {
        logLine(m_logTag, QStringLiteral("write of %1 failed: %2").arg(m_fileName, file.errorString()));
        return false;
    }
    QFile::setPermissions(filePath, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
