#include "features/home/presentation/continue_section_controller.h"

#include "core/offline/offline_db.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/json_read.h"
#include "core/util/log.h"
#include "features/qbank/domain/repositories/qbank_repository.h"

#include <QPointer>
#include <QVariantMap>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {
// The process-wide refresh tick: made on first use, never destroyed before the process ends.
class RefreshTick : public QObject {
    Q_OBJECT
public:
    static RefreshTick &instance()
    {
        static RefreshTick *tick = new RefreshTick;
        return *tick;
    }
    int value = 0;
Q_SIGNALS:
    void ticked();
};

QString textOf(const DbRow &row, const char *key)
{
    return JsonRead::text(JsonRead::at(row, key));
}

std::optional<QString> optionalTextOf(const DbRow &row, const char *key)
{
    return JsonRead::optionalText(JsonRead::at(row, key));
}

qint64 integerOf(const DbRow &row, const char *key)
{
    return JsonRead::integer(JsonRead::at(row, key), JsonRead::kNumbersOrTexts).value_or(0);
}

QVariant variantOf(const DbRow &row, const char *key)
{
    const nlohmann::ordered_json &value = JsonRead::at(row, key);
    if (value.is_null())
        return QVariant();
    if (const std::optional<qint64> n = JsonRead::integer(value, JsonRead::kNumbersOrTexts); n && !value.is_string())
        return QVariant(*n);
    return QVariant(JsonRead::text(value));
}
} // namespace

ContinueSectionController::ContinueSectionController(QObject *parent)
    : ScreenController(parent)
{
    connect(&RefreshTick::instance(), &RefreshTick::ticked, this, [this] { reload(); });
}

ContinueSectionController::ContinueSectionController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
    connect(&RefreshTick::instance(), &RefreshTick::ticked, this, [this] { reload(); });
}

void ContinueSectionController::refresh()
{
    RefreshTick &tick = RefreshTick::instance();
    ++tick.value;
    Q_EMIT tick.ticked();
}

int ContinueSectionController::refreshTick()
{
    return RefreshTick::instance().value;
}

void ContinueSectionController::onStart()
{
    reload();
}

void ContinueSectionController::onRefresh()
{
    reload();
}

QCoro::Task<> ContinueSectionController::reload()
{
    // One key: a newer load supersedes an older one, which then applies nothing.
    return launch(u"continue section"_s, {.key = u"continue"_s, .showsLoading = false},
                  &ContinueSectionController::_load);
}

void ContinueSectionController::failed(const QString &error)
{
    logLine("ContinueSection", u"load failed: "_s + error);
    m_loaded = true;
    Q_EMIT changed();
}

QCoro::Task<> ContinueSectionController::_load(ScreenRun<ContinueSectionController> self)
{
    OfflineDb *db = self->services().offlineDb.get();
    if (!db) {
        self->failed(u"the local database is not open"_s);
        co_return;
    }
    const DbResult<std::optional<DbRow>> lecture = co_await db->getMostRecentLecture();
    if (!self)
        co_return;
    if (!lecture) {
        self->failed(lecture.error().message);
        co_return;
    }
    // The first block by its creation instant, in one query returning one row.
    const DbResult<std::optional<DbRow>> block = co_await db->getNewestBlock();
    if (!self)
        co_return;
    if (!block) {
        self->failed(block.error().message);
        co_return;
    }
    self->m_lecture = *lecture;
    self->m_block = *block;
    self->m_loaded = true;
    Q_EMIT self->changed();
}

QString ContinueSectionController::lectureTitle() const
{
    if (!m_lecture)
        return QString();
    return optionalTextOf(*m_lecture, "title").value_or(u"Lecture"_s);
}

bool ContinueSectionController::blockDoneOf(const DbRow &row)
{
    return !textOf(row, "completed_at").isEmpty();
}

QString ContinueSectionController::blockTitleOf(const DbRow &row)
{
    const QString label = textOf(row, "label").trimmed();
    return label.isEmpty() ? u"Practice block"_s : label;
}

QString ContinueSectionController::blockSubtitleOf(const DbRow &row)
{
    const qint64 total = integerOf(row, "total_questions");
    if (blockDoneOf(row)) {
        if (total < 1)
            return u"Review answers"_s;
        return QString::number(integerOf(row, "correct_count")) + u" / "_s + QString::number(total) + u" correct"_s;
    }
    if (total < 1)
        return u"Continue"_s;
    return QString::number(total) + u" questions"_s;
}

QString ContinueSectionController::lectureSubtitleOf(const DbRow &row)
{
    QStringList kept;
    for (const char *key : {"source_name", "subject_name"}) {
        const std::optional<QString> value = optionalTextOf(row, key);
        if (value && !value->trimmed().isEmpty())
            kept.append(*value);
    }
    return kept.isEmpty() ? u"Continue watching"_s : kept.join(u" \u00b7 "_s);
}

void ContinueSectionController::openBlock()
{
    openBlockNow();
}

void ContinueSectionController::openLecture()
{
    openLectureNow();
}

QCoro::Task<> ContinueSectionController::openBlockNow()
{
    if (!m_block)
        return launch(u"continue block"_s, {.showsLoading = false}, &ContinueSectionController::_openBlock, DbRow());
    return launch(u"continue block"_s, {.showsLoading = false}, &ContinueSectionController::_openBlock, *m_block);
}

QCoro::Task<> ContinueSectionController::openLectureNow()
{
    return launch(u"continue lecture"_s, {.showsLoading = false}, &ContinueSectionController::_openLecture,
                  m_lecture.value_or(DbRow()));
}

QCoro::Task<> ContinueSectionController::_openBlock(ScreenRun<ContinueSectionController> self, DbRow row)
{
    const QString stepKey = textOf(row, "step_key");
    if (!row.is_object() || stepKey.isEmpty())
        co_return;
    const bool done = blockDoneOf(row);
    QBankRepository *qbank = self->services().qbank.get();
    std::optional<QList<QBankCategory>> categories;
    if (qbank) {
        categories = co_await qbank->loadCachedCategories();
        if (!self)
            co_return;
    }
    std::optional<QBankModel> bank;
    std::optional<QBankCategory> category;
    for (const QBankCategory &c : categories.value_or(QList<QBankCategory>())) {
        for (const QBankModel &b : c.banks) {
            if (b.key == stepKey) {
                bank = b;
                category = c;
                break;
            }
        }
        if (bank)
            break;
    }
    if (!bank) {
        if (SnackbarHost *snackbars = self->services().snackbars)
            snackbars->show(noBankText, std::chrono::seconds(4));
        co_return;
    }
    const QString serverId = textOf(row, "server_id");
    const QString id = serverId.isEmpty() ? textOf(row, "local_id") : serverId;
    Navigator *navigator = self->services().navigator;
    if (!navigator)
        co_return;
    QVariantMap properties;
    properties.insert(u"bank"_s, QVariant::fromValue(*bank));
    properties.insert(u"category"_s, QVariant::fromValue(*category));
    properties.insert(u"initialTab"_s, done ? 1 : 0);
    properties.insert(u"highlightBlockId"_s, id);
    const QString screen = u"BlockHistoryScreen"_s;
    QPointer<NavResult> pushed = navigator->push(screen, properties);
    co_await NavResult::wait(pushed);
    if (!self)
        co_return;
    self->reload();
}

QCoro::Task<> ContinueSectionController::_openLecture(ScreenRun<ContinueSectionController> self, DbRow row)
{
    if (!row.is_object())
        co_return;
    Navigator *navigator = self->services().navigator;
    if (!navigator)
        co_return;
    QVariantMap item;
    item.insert(u"lectureId"_s, integerOf(row, "lecture_id"));
    item.insert(u"n"_s, integerOf(row, "n"));
    item.insert(u"title"_s, optionalTextOf(row, "title").value_or(u"Lecture"_s));
    item.insert(u"sizeBytes"_s, variantOf(row, "size_byte"));
    QVariantMap properties;
    properties.insert(u"item"_s, item);
    properties.insert(u"sourceName"_s, variantOf(row, "source_name"));
    properties.insert(u"subjectName"_s, variantOf(row, "subject_name"));
    properties.insert(u"chapterName"_s, variantOf(row, "chapter_name"));
    const QString screen = u"LecturePlayerScreen"_s;
    // A build without the player opens nothing rather than a route without a page.
    if (!navigator->registeredScreens().contains(screen)) {
        logLine("ContinueSection", u"no lecture player to open"_s);
        co_return;
    }
    QPointer<NavResult> pushed = navigator->push(screen, properties);
    co_await NavResult::wait(pushed);
    if (!self)
        co_return;
    self->reload();
}

#include "continue_section_controller.moc"
