/*
 * Holds the bank and category that the block setup page shows and runs the two actions offered
 * there. The page sets both as QVariants, and a change of either emits bankChanged. Opening the
 * bookmarks pushes a screen with the two values. The reset shows a dialog around a
 * QbankResetController, which m_reset tracks while it is open and whose reload hook leads through
 * _loadMeta to metaReloadRequested.
 */
#include "features/qbank/presentation/controllers/block_setup_controller.h"

#include "core/ui/dialog_host.h"
#include "core/util/spawn_detached.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "features/qbank/presentation/controllers/qbank_reset_controller.h"

using namespace Qt::Literals::StringLiterals;

BlockSetupController::BlockSetupController(QObject *parent)
    : ScreenController(parent)
{
}

BlockSetupController::BlockSetupController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

BlockSetupController::~BlockSetupController() = default;

void BlockSetupController::setBankValue(const QVariant &value)
{
    const QBankModel bank = value.value<QBankModel>();
    // An equal value is dropped here, so a binding that writes the same bank again emits nothing.
    if (bank == m_bank)
        return;
    m_bank = bank;
    Q_EMIT bankChanged();
}

void BlockSetupController::setCategoryValue(const QVariant &value)
{
    const QBankCategory category = value.value<QBankCategory>();
    if (category == m_category)
        return;
    m_category = category;
    Q_EMIT bankChanged();
}

QString BlockSetupController::countText() const
{
    return QString::number(m_bank.count) + u" Qs"_s;
}

void BlockSetupController::openBookmarks()
{
    launch(u"qbank bookmarks"_s, {.showsLoading = false}, &BlockSetupController::_openBookmarks);
}

QCoro::Task<> BlockSetupController::_openBookmarks(ScreenRun<BlockSetupController> self)
{
    Navigator *navigator = self->services().navigator;
    if (!navigator)
        co_return;
    QVariantMap properties;
    properties.insert(u"bank"_s, QVariant::fromValue(self->m_bank));
    properties.insert(u"category"_s, QVariant::fromValue(self->m_category));
    const QString screen = u"QbankBookmarksScreen"_s;
    QPointer<NavResult> pushed = navigator->push(screen, properties);
    co_await NavResult::wait(pushed);
}

void BlockSetupController::showResetDialog()
{
    if (m_reset)
        return;
    spawnDetached(resetDialog(), u"qbank reset dialog"_s);
}

QCoro::Task<> BlockSetupController::resetDialog()
{
    return launch(u"qbank reset dialog"_s, {.showsLoading = false}, &BlockSetupController::_showResetQbankDialog);
}

QCoro::Task<> BlockSetupController::_showResetQbankDialog(ScreenRun<BlockSetupController> self)
{
    DialogHost *dialogs = self->services().dialogs;
    Navigator *navigator = self->services().navigator;
    // m_reset is tested again because resetDialog() can be called without passing through
    // showResetDialog().
    if (!dialogs || !navigator || self->m_reset)
        co_return;
    // The screen is the parent, so the controller is deleted with it if the dialog is still open
    // at that moment.
    auto *reset = new QbankResetController(self->services(), self->m_bank.key, self->m_bank.name, self.get());
    self->m_reset = reset;
    QPointer<BlockSetupController> screen = self.get();
    // The hook keeps a guarded pointer: called once the screen is gone, it does nothing.
    reset->setReloadHook([screen] {
        if (screen)
            screen->_loadMeta();
    });
    QVariantMap properties;
    properties.insert(u"reset"_s, QVariant::fromValue(reset));
    const QUrl content = navigator->popupUrl(u"ResetQbankDialog"_s);
    QPointer<NavResult> shown = dialogs->showDialog(content, properties, false);
    co_await NavResult::wait(shown);
    // The dialog has closed: its state goes with it.
    if (QbankResetController *open = self ? self->m_reset.data() : nullptr) {
        // Cleared before the deferred delete: until the event loop runs that delete, the QPointer
        // would still be set and would block a new dialog.
        self->m_reset = nullptr;
        open->deleteLater();
    }
}

void BlockSetupController::_loadMeta()
{
    // Counted before the signal, so a directly connected slot that reads metaLoads() already sees
    // this reload.
    ++m_metaLoads;
    Q_EMIT metaReloadRequested();
}
