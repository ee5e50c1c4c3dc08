/*
 * Supplies the signed-in address and carries out the sign-out. The address is read from the
 * session on demand, so both a session notification and a change of services raise changed().
 * signOut() only launches _signOut(), which asks, logs out and navigates in that order, and stops
 * as soon as one step cannot go on.
 */
#include "features/home/presentation/more_tab_controller.h"

#include "core/auth/session_manager.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

using namespace Qt::StringLiterals;

MoreTabController::MoreTabController(QObject *parent)
    : ScreenController(parent)
{
}

MoreTabController::MoreTabController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
    // Connects to the session of the services just given. Inside a constructor this call reaches
    // this class's own version, not an override in a derived class.
    onServicesChanged();
}

void MoreTabController::onServicesChanged()
{
    // UniqueConnection keeps a second call with the same session from doubling each notification.
    if (SessionManager *session = services().session)
        connect(session, &SessionManager::changed, this, &MoreTabController::changed, Qt::UniqueConnection);
    Q_EMIT changed();
}

QString MoreTabController::email() const
{
    const SessionManager *session = services().session;
    return session ? session->emailText() : QString();
}

void MoreTabController::signOut()
{
    launch(u"sign out"_s, {.key = u"sign out"_s, .showsLoading = false}, &MoreTabController::_signOut);
}

QCoro::Task<> MoreTabController::_signOut(ScreenRun<MoreTabController> self)
{
    DialogHost *dialogs = self->services().dialogs;
    SessionManager *session = self->services().session;
    Navigator *navigator = self->services().navigator;
    // All three are required before the question is asked, so nobody confirms a sign-out that
    // could not be finished.
    if (!dialogs || !session || !navigator)
        co_return;
    DialogRequest confirm;
    confirm.title = u"Sign out?"_s;
    confirm.text = u"You will need your e-mail and password to sign in again."_s;
    confirm.buttons = {u"Cancel"_s, u"Sign out"_s};
    confirm.accentButton = 1;
    confirm.destructiveAccent = true;
    const std::optional<int> pressed = co_await dialogs->alert(std::move(confirm));
    // 1 is the index of "Sign out". Cancel gives 0 and a dialog without an answer gives nullopt;
    // both differ from 1 and leave the session alone.
    if (!self || pressed != 1)
        co_return;
    co_await session->logout();
    if (!self)
        co_return;
    navigator->replaceAll(u"LoginScreen"_s);
}
