#include "features/qbank/presentation/controllers/qbank_reset_controller.h"

#include "core/offline/offline_db.h"
#include "core/ui/snackbar_host.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/domain/repositories/qbank_repository.h"

#include <exception>

using namespace Qt::Literals::StringLiterals;

QbankResetController::QbankResetController(AppServices services, QString bankKey, QString bankName, QObject *parent)
    : ScreenController(std::move(services), parent)
    , m_bankKey(std::move(bankKey))
    , m_bankName(std::move(bankName))
{
}

void QbankResetController::_setState(int step, bool busy, QString error)
{
    if (step == m_step && busy == m_busy && error == m_error)
        return;
    m_step = step;
    m_busy = busy;
    m_error = std::move(error);
    Q_EMIT changed();
}

void QbankResetController::proceed()
{
    if (!m_busy)
        _setState(2, false, QString());
}

void QbankResetController::back()
{
    if (!m_busy)
        _setState(1, false, QString());
}

void QbankResetController::doReset(const QString &password)
{
    spawnDetached(reset(password), u"qbank reset"_s);
}

QCoro::Task<> QbankResetController::reset(QString password)
{
    if (m_busy)
        return []() -> QCoro::Task<> { co_return; }();
    return launch(u"qbank reset"_s, {.showsLoading = false}, &QbankResetController::_doReset, std::move(password));
}

QCoro::Task<> QbankResetController::_doReset(ScreenRun<QbankResetController> self, QString password)
{
    const QString trimmed = password.trimmed();
    if (trimmed.isEmpty()) {
        self->_setState(self->m_step, false, kEmptyPassword);
        co_return;
    }
    QBankRepository *repository = self->services().qbank.get();
    if (!repository) {
        self->_setState(self->m_step, false, kNetworkError);
        co_return;
    }
    self->_setState(self->m_step, true, QString());
    const QString bankKey = self->m_bankKey;
    QbankReset answer;
    try {
        answer = co_await repository->resetQbank(bankKey, trimmed);
    } catch (const std::exception &) {
        if (self)
            self->_setState(self->m_step, false, kNetworkError);
        co_return;
    }
    if (!self)
        co_return;
    if (answer.outcome != QbankReset::Outcome::done) {
        self->_setState(self->m_step, false, answer.error.isEmpty() ? kFailed : answer.error);
        co_return;
    }

    // The service has forgotten the bank's progress: the local copy goes too. Failures here are not shown.
    if (OfflineDb *db = self->services().offlineDb.get()) {
        const DbResult<QStringList> cleared = co_await db->clearQbankProgress(bankKey);
        if (!self)
            co_return;
        if (cleared && !cleared->isEmpty()) {
            const QStringList ids = *cleared;
            co_await BlockFilterStore::removeMany(ids);
            if (!self)
                co_return;
        }
    }
    self->_setState(self->m_step, false, QString());
    Q_EMIT self->succeeded();
    if (SnackbarHost *snackbars = self->services().snackbars)
        snackbars->show(kDone, std::chrono::seconds(3));
    if (self->m_reload)
        self->m_reload();
}
