/*
 * Lists a bank's bookmarked questions and opens one of them as a quiz block of its own. Start,
 * retry and the end of a quiz all lead to reload(), which fetches the bookmarks and replaces the
 * rows. open() goes through openRow() to _open, which starts the block, prefetches its question,
 * pushes the quiz and waits for it to close. m_opening holds the keys of the rows being opened,
 * and the rows carry a copy of that mark. setBank() itself loads nothing, so the bank has to be in
 * place before a load.
 */
#include "features/qbank/presentation/controllers/qbank_bookmarks_controller.h"

#include "core/ui/nav_result.h"
#include "core/util/spawn_detached.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/json_read.h"
#include "features/qbank/domain/repositories/quiz_repository.h"
#include "features/qbank/presentation/quiz_route.h"
#include "features/qbank/presentation/quiz_screen_args.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;

QbankBookmarksController::QbankBookmarksController(QObject *parent)
    : ScreenController(parent)
{
}

QbankBookmarksController::QbankBookmarksController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

void QbankBookmarksController::setBankValue(const QVariant &value)
{
    setBank(value.value<QBankModel>());
}

void QbankBookmarksController::setBank(QBankModel bank)
{
    if (bank == m_bank)
        return;
    m_bank = std::move(bank);
    Q_EMIT bankChanged();
}

void QbankBookmarksController::onStart()
{
    spawnDetached(reload(), u"qbank bookmarks"_s);
}

void QbankBookmarksController::onRetry()
{
    spawnDetached(reload(), u"qbank bookmarks"_s);
}

QCoro::Task<> QbankBookmarksController::reload()
{
    return launch(u"qbank bookmarks"_s, {.key = u"load"_s}, &QbankBookmarksController::_load);
}

QString QbankBookmarksController::previewOf(const Json &bookmark)
{
    const QString preview = JsonRead::text(JsonRead::at(bookmark, "preview"));
    return preview.isEmpty() ? u"(No preview)"_s : preview + u"…"_s;
}

QCoro::Task<> QbankBookmarksController::_load(ScreenRun<QbankBookmarksController> self)
{
    QuizRepository *repository = self->services().quiz.get();
    if (!repository) {
        self->showError(kLoadFailed);
        co_return;
    }
    // A copy of the key, so a bank set during the wait cannot change the string this request was
    // given.
    const QString key = self->m_bank.key;
    std::vector<Json> favs;
    try {
        favs = co_await repository->getQbankFavs(key);
    } catch (const std::exception &) {
        if (self)
            self->showError(kLoadFailed);
        co_return;
    }
    if (!self)
        co_return;
    QList<QbankBookmarkRow> rows;
    rows.reserve(qsizetype(favs.size()));
    for (const Json &fav : favs) {
        QbankBookmarkRow row;
        // The size before the append is the row's place: the first row gets "0", the second "1".
        // Two bookmarks of the same question therefore still have different keys.
        row.key = QString::number(rows.size());
        // A bookmark without a readable id stays in the list with 0; _open turns that 0 into the
        // missing-id message.
        row.questionId = double(JsonRead::integer(JsonRead::at(fav, "id")).value_or(0));
        row.previewText = previewOf(fav);
        // Rows are built anew on each load, so the mark is taken from m_opening or it would be
        // lost.
        row.opening = self->m_opening.contains(row.key);
        rows.append(std::move(row));
    }
    self->m_rows.replaceAll(std::move(rows));
    self->showData(&self->m_rows);
}

void QbankBookmarksController::open(int row)
{
    spawnDetached(openRow(row), u"qbank bookmark"_s);
}

QCoro::Task<> QbankBookmarksController::openRow(int row)
{
    // A row outside the list gets a task that is already finished, so callers can await or detach
    // the result in either case.
    if (row < 0 || row >= m_rows.rows().size())
        return []() -> QCoro::Task<> { co_return; }();
    const QbankBookmarkRow &bookmark = m_rows.at(row);
    if (m_opening.contains(bookmark.key))
        return []() -> QCoro::Task<> { co_return; }();
    // The key and id go into the coroutine by value: the row reference does not survive a
    // replaceAll() during its waits.
    return launch(u"qbank bookmark"_s, {.showsLoading = false}, &QbankBookmarksController::_open, bookmark.key,
                  qint64(bookmark.questionId));
}

void QbankBookmarksController::_setOpening(const QString &key, bool opening)
{
    if (opening)
        m_opening.insert(key);
    else
        m_opening.remove(key);
    // A reload may have left fewer rows. The set is already up to date by then, so a missing row
    // needs no further work.
    const qsizetype at = m_rows.indexOf(key);
    if (at < 0)
        return;
    QbankBookmarkRow row = m_rows.at(at);
    row.opening = opening;
    m_rows.updateRow(at, std::move(row));
}

void QbankBookmarksController::_snack(const QString &text)
{
    if (SnackbarHost *snackbars = services().snackbars)
        snackbars->show(text);
}

QCoro::Task<> QbankBookmarksController::_open(ScreenRun<QbankBookmarksController> self, QString key, qint64 questionId)
{
    self->_setOpening(key, true);
    // Cleared on every way out while the screen is there, an escaping failure included.
    struct Clear {
        // A guarded pointer, because this destructor also runs when the controller went away
        // during one of the waits.
        QPointer<QbankBookmarksController> controller;
        QString key;
        ~Clear()
        {
            if (controller)
                controller->_setOpening(key, false);
        }
    } clear{self.get(), key};

    if (questionId == 0) {
        self->_snack(kMissingId);
        co_return;
    }
    QuizRepository *repository = self->services().quiz.get();
    Navigator *navigator = self->services().navigator;
    if (!repository || !navigator) {
        self->_snack(kOpenFailed);
        co_return;
    }
    // Copied before the waits, so the block, the prefetch and the quiz all use the same bank even
    // if setBank() is called meanwhile.
    const QBankModel bank = self->m_bank;
    const QString label = u"Bookmarked"_s;
    const QList<qint64> ids{questionId};
    const ApiResult<QString> started = co_await repository->startBlock(label, ids, bank.key);
    if (!self)
        co_return;
    // A start that names no block cannot be played or resumed: it fails as an error does.
    if (!started.ok() || !started.data || started.data->isEmpty()) {
        self->_snack(kOpenFailed);
        co_return;
    }
    const QString blockId = *started.data;
    // The prefetch is optional: when it brings nothing, quiz.prefetched stays unset and the quiz
    // is pushed all the same.
    QMap<qint64, QuizQuestion> prefetched = co_await prefetchQuizCache(ids, repository, bank.step, bank.key);
    if (!self)
        co_return;

    QuizScreenArgs quiz;
    quiz.bank = bank;
    quiz.blockId = blockId;
    quiz.questionIds = ids;
    quiz.mode = u"tutor"_s;
    if (!prefetched.isEmpty())
        quiz.prefetched = prefetched.values();
    const QVariantMap properties = quizRouteProperties(navigator->screenUrl(u"QuizScreen"_s), quiz.toVariantMap());
    const QString route = quizRouteName();
    QPointer<NavResult> pushed = navigator->push(route, properties);
    // The coroutine stays here while the quiz is open, so clear has not run yet and the row keeps
    // its opening mark until the quiz closes.
    co_await NavResult::wait(pushed);
    if (!self)
        co_return;
    // A bookmark removed in the quiz is no longer listed.
    spawnDetached(self->reload(), u"qbank bookmarks"_s);
}
