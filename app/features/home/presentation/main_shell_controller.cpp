/*
 * Runs the tab shell around one process-wide slot holding the newest shell, so static callers such
 * as switchTab() reach it without a pointer. Start-up goes from onStart() through
 * _afterFirstFrame(), which takes the StartWork functions in order; a session notification goes
 * through _onSession() and, when the status is not signedIn, on to _showSessionEnded(). Waiting
 * work can outlive the shell, so it tests a QPointer or its run handle before using the shell
 * again. Tab changes meet in _goTo(), while the reloads stay with its callers.
 */
#include "features/home/presentation/main_shell_controller.h"

#include "core/auth/session_manager.h"
#include "core/my_app.h"
#include "core/saved_media/saved_media_sync_service.h"
#include "core/services/update_checker.h"
#include "core/services/update_dialog_presenter.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"
#include "features/home/presentation/continue_section_controller.h"
#include "features/home/services/whats_new_service.h"
#include "features/stats/presentation/stats_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace {
// A function-local static is built on first use, so the slot does not depend on the order of
// static construction.
QPointer<MainShellController> &liveShell()
{
    static QPointer<MainShellController> slot;
    return slot;
}

// The replacement for the start-up work, read by the constructor; while it is empty,
// defaultStartWork() is used.
std::optional<MainShellController::StartWork> &testWork()
{
    static std::optional<MainShellController::StartWork> work;
    return work;
}

// Microseconds since the first call, not a time of day: only the difference between two readings
// means anything. The division drops the remainder, so 1,999 ns reads as 1 µs.
std::chrono::microseconds monotonicNow()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return std::chrono::microseconds(timer.nsecsElapsed() / 1000);
}
} // namespace

// The update check's dialog, shown through the shell's dialog host while the shell exists. Shared with the check,
// which may outlive the shell.
class MainShellController::Presenter final : public UpdateDialogPresenter {
public:
    Presenter(MainShellController *shell, DialogHost *dialogs)
        : m_shell(shell)
        , m_dialogs(dialogs)
    {
    }

    // Turns false once the shell is destroyed, even while the check still holds this presenter.
    bool isShown() const override { return !m_shell.isNull(); }

    QCoro::Task<std::optional<int>> show(UpdateDialog dialog) override
    {
        // The shell is tested first, so a dialog host that outlives it gets no update dialog. A
        // missing shell and a missing host both answer nullopt, the same as a dialog closed
        // without a choice.
        DialogHost *dialogs = m_shell ? m_dialogs.data() : nullptr;
        if (!dialogs)
            co_return std::nullopt;
        DialogRequest request;
        request.title = dialog.title;
        request.text = dialog.text;
        request.buttons = dialog.buttons;
        // The last button gets the accent: with two buttons the index is 2 - 1 = 1.
        request.accentButton = static_cast<int>(dialog.buttons.size()) - 1;
        const std::optional<int> pressed = co_await dialogs->alert(std::move(request));
        co_return pressed;
    }

private:
    QPointer<MainShellController> m_shell;
    QPointer<DialogHost> m_dialogs;
};

MainShellController::MainShellController(QObject *parent)
    : MainShellController(AppServices{}, parent)
{
}

MainShellController::MainShellController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
    , m_clock(&monotonicNow)
    , m_quit([] {
        if (MyApp *app = MyApp::instance())
            app->quit();
        else
            QCoreApplication::quit();
    })
    , m_work(testWork().value_or(defaultStartWork()))
{
    // Replaces an older shell's entry, so live() names the newest shell even while both exist.
    liveShell() = this;
    // email() reads through the services, so a change of app must raise changed() too, or bindings
    // would keep the old address.
    connect(this, &ScreenController::appChanged, this, &MainShellController::changed);
}

// The live slot is a QPointer: it forgets this shell by itself and keeps a newer shell made before this one went.
MainShellController::~MainShellController() = default;

MainShellController *MainShellController::live()
{
    return liveShell().data();
}

MainShellController::StartWork MainShellController::defaultStartWork()
{
    StartWork work;
    work.pullSavedMedia = [] {
        // Catches what is thrown while the pull is being started, so that _afterFirstFrame() still
        // reaches the update check and the notes.
        try {
            spawnDetached(SavedMediaSyncService::instance().pullAll(), u"saved media pull"_s);
        } catch (const std::exception &e) {
            logLine("APP", u"saved media pull not started: "_s + QString::fromUtf8(e.what()));
        }
    };
    // The shared_ptr is taken by value and so lives in the coroutine's frame, which keeps the
    // presenter alive while check() works with the raw pointer.
    work.checkForUpdate = [](std::shared_ptr<UpdateDialogPresenter> presenter) -> QCoro::Task<> {
        co_await UpdateChecker::check(presenter.get());
    };
    work.showWhatsNew = [](QPointer<MainShellController> shell) -> QCoro::Task<> {
        if (!shell)
            co_return;
        SecureStore *store = shell->services().store;
        QPointer<DialogHost> dialogs = shell->services().dialogs;
        // maybeShow() may call these two after a suspension, so they hold guarded pointers and not
        // the shell or the host itself.
        WhatsNewService::Mounted mounted = [shell] { return !shell.isNull(); };
        WhatsNewService::ShowSheet show = [dialogs](WhatsNewEntry entry) {
            return WhatsNewService::showSheet(dialogs, std::move(entry));
        };
        const QString version = WhatsNewService::currentVersion();
        co_await WhatsNewService::maybeShow(store, version, std::move(mounted), std::move(show));
    };
    return work;
}

void MainShellController::setStartWorkForTesting(std::optional<StartWork> work)
{
    testWork() = std::move(work);
}

QString MainShellController::email() const
{
    const SessionManager *session = services().session;
    return session ? session->emailText() : QString();
}

QString MainShellController::tabTitleAt(int index)
{
    // The order must match the indices that switchTab() and chooseTab() compare with: 0 is Home
    // and 3 is Stats. An index outside the list gives an empty text.
    static const QStringList titles = {u"Home"_s, u"QBank"_s, u"Learn"_s, u"Stats"_s, u"More"_s};
    return index >= 0 && index < titles.size() ? titles.at(index) : QString();
}

void MainShellController::onStart()
{
    SessionManager *session = services().session;
    // m_watch tests true once connected, so a repeated onStart() neither doubles the notifications
    // nor asks again about an ended session.
    if (session && !m_watch) {
        m_watch = connect(session, &SessionManager::changed, this, &MainShellController::_onSession);
        // A session that ended before the first frame is not missed.
        _onSession();
    }
    // Launched with or without a session, and after the status check above, so a session-end run
    // is launched before this one.
    launch(u"shell start-up"_s, {.showsLoading = false}, &MainShellController::_afterFirstFrame);
}

QCoro::Task<> MainShellController::_afterFirstFrame(ScreenRun<MainShellController> self)
{
    if (!self->m_presenter)
        self->m_presenter = std::make_shared<Presenter>(self.get(), self->services().dialogs);
    // A copy in the coroutine's frame: the functions stay valid across the awaits even if the
    // shell, and m_work with it, is destroyed.
    const StartWork work = self->m_work;
    if (work.pullSavedMedia)
        work.pullSavedMedia();
    if (work.checkForUpdate) {
        std::shared_ptr<UpdateDialogPresenter> presenter = self->m_presenter;
        QCoro::Task<> check = work.checkForUpdate(presenter);
        co_await std::move(check);
        // The check can wait on an open dialog for as long as the user likes; without this test
        // the next step would use a shell that is gone.
        if (!self)
            co_return;
    }
    if (work.showWhatsNew) {
        QPointer<MainShellController> shell(self.get());
        QCoro::Task<> notes = work.showWhatsNew(shell);
        co_await std::move(notes);
    }
}

void MainShellController::_goTo(int index)
{
    // The current tab is left out as well, so indexChanged() means a real change.
    if (index < 0 || index >= kTabCount || index == m_index)
        return;
    m_index = index;
    Q_EMIT indexChanged();
}

void MainShellController::switchTab(int index)
{
    MainShellController *shell = live();
    if (!shell || index < 0 || index >= kTabCount)
        return;
    shell->_goTo(index);
    // Runs even when _goTo() had nothing to change: switchTab(3) while Stats is shown sends no
    // signal but still reloads the flashcards.
    if (index == 3)
        StatsController::refreshFlash();
    else if (index == 0)
        ContinueSectionController::refresh();
}

void MainShellController::chooseTab(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    _goTo(index);
    if (index == 3)
        StatsController::refreshFlash();
}

void MainShellController::backPressed()
{
    const Navigator *navigator = services().navigator;
    // With another screen on top the press is dropped unrecorded, so it cannot become the first of
    // a pair. Without a navigator the shell counts as the top route.
    if (navigator && navigator->currentScreen() != u"MainShell"_s)
        return;
    const std::chrono::microseconds now = m_clock();
    // After a first press at 10.0 s, one at 11.9 s quits, but one at exactly 12.0 s is 2,000,000
    // µs later, meets >= and starts a new window.
    if (!m_lastBackPress || now - *m_lastBackPress >= kBackWindow) {
        m_lastBackPress = now;
        // The press is already recorded, so the window runs even when there is no host to show the
        // hint.
        if (SnackbarHost *snackbars = services().snackbars) {
            snackbars->hide();
            snackbars->show(u"Press back again to exit"_s, std::chrono::seconds(2));
        }
        return;
    }
    if (m_quit)
        m_quit();
}

QString MainShellController::endTitle(int status)
{
    // The int must come from an AuthStatus, as _onSession() casts it. Values without a case of
    // their own get the general title.
    switch (static_cast<AuthStatus>(status)) {
    case AuthStatus::kicked:
        return QStringLiteral("Signed out");
    case AuthStatus::suspended:
        return QStringLiteral("Account unavailable");
    default:
        return QStringLiteral("Session ended");
    }
}

QString MainShellController::endMessage(int status)
{
    // Branches on the same cases as endTitle(); a status added to one needs its case in the other,
    // or title and text disagree.
    switch (static_cast<AuthStatus>(status)) {
    case AuthStatus::kicked:
        return QStringLiteral(
            "Your account was used to sign in on another device. Only one active session is allowed at a time.");
    case AuthStatus::suspended:
        return QStringLiteral("Your account is currently suspended or restricted. Contact support for help.");
    default:
        return QStringLiteral("Please sign in again to continue.");
    }
}

void MainShellController::_onSession()
{
    // Sent before the status is looked at, because the address can change with a sign-in as well
    // as with an end.
    Q_EMIT changed();
    const SessionManager *session = services().session;
    if (!session)
        return;
    const AuthStatus status = session->status();
    if (status == AuthStatus::signedIn)
        return;
    // The status travels by value, so the dialog explains the state that raised it even if the
    // session changes while it is open.
    launch(QStringLiteral("session end"), {.showsLoading = false}, &MainShellController::_showSessionEnded,
           static_cast<int>(status));
}

QCoro::Task<> MainShellController::_showSessionEnded(ScreenRun<MainShellController> self, int status)
{
    DialogHost *dialogs = self->services().dialogs;
    if (!dialogs)
        co_return;
    DialogRequest dialog;
    dialog.title = endTitle(status);
    dialog.text = endMessage(status);
    dialog.buttons = {QStringLiteral("OK")};
    dialog.accentButton = 0;
    dialog.dismissible = false;
    // Fetched before the await, since self may no longer lead to the services afterwards.
    Navigator *navigator = self->services().navigator;
    const std::optional<int> pressed = co_await dialogs->alert(std::move(dialog));
    // Only "OK" closes it; no answer means a replacement of the stack closed it and removed the shell with it.
    if (!pressed || !self || !navigator)
        co_return;
    navigator->replaceAll(QStringLiteral("LoginScreen"));
}
