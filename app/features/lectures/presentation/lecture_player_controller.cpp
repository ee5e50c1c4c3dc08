/*
 * Turns what a screen was given into a LectureItem, derives the player's title and subtitle from
 * it, and records the lecture in the offline database when the screen starts. Item and names must
 * therefore be set before the start, since _record() reads them once and later changes are not
 * recorded.
 */
#include "features/lectures/presentation/lecture_player_controller.h"

#include "core/offline/offline_db.h"
#include "core/util/log.h"

#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
// Blank text becomes no value, while other text is returned untrimmed.
std::optional<QString> present(const QString &text)
{
    return text.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(text);
}
} // namespace

std::optional<LectureItem> LectureItem::fromVariant(const QVariant &value)
{
    // canConvert() alone may accept other types that can be converted, so the exact type is
    // required too; the rest is read as a map.
    if (value.canConvert<LectureItem>() && value.metaType() == QMetaType::fromType<LectureItem>())
        return value.value<LectureItem>();
    const QVariantMap map = value.toMap();
    bool ok = false;
    // A missing or non-numeric id clears ok and yields no lecture. An id of 0 that is present is
    // accepted.
    const qint64 id = map.value(u"lectureId"_s).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    LectureItem item;
    item.lectureId = id;
    item.n = map.value(u"n"_s).toLongLong();
    item.title = map.value(u"title"_s).toString();
    const QVariant size = map.value(u"sizeBytes"_s);
    bool sizeOk = false;
    const qint64 bytes = size.toLongLong(&sizeOk);
    // An unknown size stays unset instead of turning into 0, which would look like a real size.
    if (size.isValid() && !size.isNull() && sizeOk)
        item.sizeBytes = bytes;
    return item;
}

LecturePlayerController::LecturePlayerController(QObject *parent)
    : ScreenController(parent)
{
}

LecturePlayerController::LecturePlayerController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

QVariant LecturePlayerController::item() const
{
    return m_item ? QVariant::fromValue(*m_item) : QVariant();
}

void LecturePlayerController::setItem(const QVariant &item)
{
    // A value that names no lecture clears the previous item, and title() falls back to its
    // default.
    m_item = LectureItem::fromVariant(item);
    Q_EMIT changed();
}

void LecturePlayerController::setNames(QString sourceName, QString subjectName, QString chapterName)
{
    m_sourceName = std::move(sourceName);
    m_subjectName = std::move(subjectName);
    m_chapterName = std::move(chapterName);
    Q_EMIT changed();
}

QString LecturePlayerController::title() const
{
    return m_item && !m_item->title.trimmed().isEmpty() ? m_item->title : u"Lecture"_s;
}

QString LecturePlayerController::subtitle() const
{
    // Blank names leave no stray separator: "A", "" and "C" give "A · C".
    QStringList names;
    for (const QString &name : {m_sourceName, m_subjectName, m_chapterName}) {
        if (present(name))
            names.append(name);
    }
    return names.join(u" \u00B7 "_s);
}

void LecturePlayerController::onStart()
{
    launch(u"recent lecture"_s, {.showsLoading = false}, &LecturePlayerController::_record);
}

QCoro::Task<> LecturePlayerController::_record(ScreenRun<LecturePlayerController> self)
{
    // Copied before the wait, so a setItem() during the write does not affect what is recorded.
    const std::optional<LectureItem> item = self->m_item;
    OfflineDb *db = self->services().offlineDb.get();
    if (!item || !db)
        co_return;
    const std::optional<QString> source = present(self->m_sourceName);
    const std::optional<QString> subject = present(self->m_subjectName);
    const std::optional<QString> chapter = present(self->m_chapterName);
    const QString title = item->title;
    const DbResult<void> recorded =
        co_await db->recordRecentLecture(item->lectureId, item->n, title, item->sizeBytes, source, subject, chapter);
    // A failed write is logged and nothing more, so the player stays usable without the record.
    if (!recorded.ok())
        logLine("APP", u"the opened lecture was not recorded: "_s + recorded.error().message);
}
