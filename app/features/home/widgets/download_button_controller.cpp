/*
 * Drives one bank's download control from two sources: the state published by the download service
 * and the stored state read once per start. onStart() resets the shown state, subscribes to the
 * bank's key and launches _load(); received() then takes each later change. A published state wins
 * over the stored one, and m_generation marks which start a pending size lookup belongs to. Taps,
 * long presses and the close icon are ignored until the load has finished and while a dialog is
 * open; the dialogs share _confirm(), which keeps that flag.
 */
#include "features/home/widgets/download_button_controller.h"

#include "core/auth/session_manager.h"
#include "core/offline/download_service.h"
#include "core/state/keyed_state.h"
#include "core/ui/dialog_host.h"
#include "core/util/spawn_detached.h"

using namespace Qt::Literals::StringLiterals;

DownloadButtonController::DownloadButtonController(QObject *parent)
    : ScreenController(parent)
{
}

DownloadButtonController::DownloadButtonController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
}

DownloadButtonController::~DownloadButtonController()
{
    // Cut here because received() uses members that are gone by the time the QObject base would
    // drop the connection.
    QObject::disconnect(m_connection);
}

void DownloadButtonController::setBankKey(const QString &key)
{
    // Setting the same key again must not restart the load, which would bring back the busy ring.
    if (key == m_key)
        return;
    m_key = key;
    Q_EMIT bankChanged();
    // Another bank: its own state, read again (the shown one belonged to the previous bank).
    if (started())
        onStart();
}

// A new step or name is announced without a restart; tap() and the next onStart() read it from the
// field.
void DownloadButtonController::setBankStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT bankChanged();
}

void DownloadButtonController::setBankName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT bankChanged();
}

QString DownloadButtonController::tooltip() const
{
    return u"Speed: "_s + m_state.bandwidthLabel() + u"\nETA: "_s + m_state.etaLabel();
}

void DownloadButtonController::onServicesChanged()
{
    // The subscription and the shown state came from the previous services, so both are set up
    // again.
    if (started())
        onStart();
}

void DownloadButtonController::onStart()
{
    // Makes size lookups of earlier starts stale: one launched at generation 3 finds 4 when it
    // resumes and drops its result.
    ++m_generation;
    m_loaded = false;
    m_sawLive = false;
    // A placeholder for the new bank, so the previous bank's state is not shown while the stored
    // one is read. With m_loaded false it takes no taps.
    m_state = BankDownloadState::of(m_key, m_step, m_name, DownloadPhase::notDownloaded);
    Q_EMIT stateChanged();
    if (m_key.isEmpty() || !services().downloads)
        return;
    subscribe();
    launch(u"download button"_s, {.key = u"load"_s, .showsLoading = false}, &DownloadButtonController::_load, m_key,
           m_step, m_name);
}

void DownloadButtonController::subscribe()
{
    // Without this the previous bank's states would keep arriving beside the new ones.
    QObject::disconnect(m_connection);
    m_watched = services().downloads->watchState(m_key);
    if (m_watched)
        m_connection = connect(m_watched, &KeyedState::valueChanged, this, &DownloadButtonController::received);
}

void DownloadButtonController::received()
{
    // Drops a value of another bank, and one that holds no BankDownloadState, such as an empty
    // one.
    if (!m_watched || m_watched->key() != m_key || !m_watched->value().canConvert<BankDownloadState>())
        return;
    const BankDownloadState s = m_watched->value().value<BankDownloadState>();
    // Set before the size lookup below, so a _load() that finishes in between does not put the
    // older stored state in place.
    m_sawLive = true;
    // A ready state with 0 bytes lacks its size. The size is looked up first and _withSize() shows
    // the state together with it.
    if (s.phase == DownloadPhase::ready && s.sizeBytes == 0) {
        launch(u"download size"_s, {.key = u"size"_s, .showsLoading = false}, &DownloadButtonController::_withSize, s);
        return;
    }
    show(s);
}

void DownloadButtonController::show(const BankDownloadState &s)
{
    m_state = s;
    Q_EMIT stateChanged();
}

QCoro::Task<> DownloadButtonController::_load(ScreenRun<DownloadButtonController> self, QString key, int step,
                                              QString name)
{
    DownloadService *downloads = self->services().downloads.get();
    BankDownloadState s = co_await downloads->getState(key, step, name);
    // The controller may have gone during a wait, so self is tested after each co_await before it
    // is used again.
    if (!self)
        co_return;
    if (s.phase == DownloadPhase::ready && s.sizeBytes == 0) {
        const qint64 size = co_await downloads->bankSizeBytes(key, step);
        if (!self)
            co_return;
        s = s.copyWith(size);
    }
    // A state that landed while the stored one was read is newer.
    if (!self->m_sawLive)
        self->m_state = s;
    self->m_loaded = true;
    Q_EMIT self->stateChanged();
}

QCoro::Task<> DownloadButtonController::_withSize(ScreenRun<DownloadButtonController> self, BankDownloadState s)
{
    DownloadService *downloads = self->services().downloads.get();
    // Kept across the wait to tell whether onStart() has run since, for example for another bank.
    const quint64 generation = self->m_generation;
    // A published state may carry no step; one of 0 or less is replaced by the card's own.
    const qint64 size = co_await downloads->bankSizeBytes(s.stepKey, s.stepInt > 0 ? s.stepInt : self->m_step);
    if (!self || self->m_generation != generation)
        co_return;
    self->show(s.copyWith(size));
}

QString DownloadButtonController::ownerEmail() const
{
    SessionManager *session = services().session;
    // An empty text stands for nobody signed in; the download is still started with it.
    return session && session->isSignedIn() ? session->emailText() : QString();
}

void DownloadButtonController::startAction()
{
    DownloadService *downloads = services().downloads.get();
    if (!downloads)
        return;
    // The service's calls differ in argument order: start and resume take name, step, key, while
    // pause takes key, step, name. Both texts are QStrings, so the compiler accepts a swap.
    spawnDetached(downloads->startDownload(m_name, m_step, m_key, ownerEmail()), u"download start"_s);
}

// The phase chooses the action: start, pause for the four running phases, resume, or the error
// dialog, whose Retry starts again. A ready bank does nothing on a tap; its delete dialog is
// opened by longPress().
void DownloadButtonController::tap()
{
    // The busy ring takes no input; a dialog already open takes it instead.
    if (!m_loaded || m_dialogOpen)
        return;
    DownloadService *downloads = services().downloads.get();
    if (!downloads)
        return;
    switch (m_state.phase) {
    case DownloadPhase::notDownloaded:
        startAction();
        break;
    case DownloadPhase::downloadingQuestions:
    case DownloadPhase::downloadingUserData:
    case DownloadPhase::downloadingMedia:
    case DownloadPhase::updating:
        spawnDetached(downloads->pauseDownload(m_key, m_step, m_name), u"download pause"_s);
        break;
    case DownloadPhase::paused:
        spawnDetached(downloads->resumeDownload(m_name, m_step, m_key, ownerEmail()), u"download resume"_s);
        break;
    case DownloadPhase::error:
        // The message is passed along as it is now, so a state published later does not change the
        // open dialog's text.
        launch(u"download error dialog"_s, {.showsLoading = false}, &DownloadButtonController::_errorDialog,
               m_state.messageText());
        break;
    case DownloadPhase::ready:
        break;
    }
}

void DownloadButtonController::longPress()
{
    if (!m_loaded || m_dialogOpen)
        return;
    // Deleting is offered for a finished download and an error opens the same dialog as a tap; in
    // other phases a long press does nothing.
    if (m_state.phase == DownloadPhase::ready)
        launch(u"download delete dialog"_s, {.showsLoading = false}, &DownloadButtonController::_deleteDialog, m_key,
               m_name);
    else if (m_state.phase == DownloadPhase::error)
        launch(u"download error dialog"_s, {.showsLoading = false}, &DownloadButtonController::_errorDialog,
               m_state.messageText());
}

void DownloadButtonController::closeTapped()
{
    // active() also requires m_loaded, so the placeholder state cannot open this dialog.
    if (!active() || m_dialogOpen)
        return;
    launch(u"download cancel dialog"_s, {.showsLoading = false}, &DownloadButtonController::_cancelDialog, m_key,
           m_name);
}

QString DownloadButtonController::cancelText(const QString &bankName)
{
    return u"This stops downloading \""_s + bankName +
           u"\" and deletes what has been downloaded so far. You can start again anytime."_s;
}

QString DownloadButtonController::deleteText(const QString &bankName)
{
    return u"Remove the downloaded copy of \""_s + bankName + u"\"? You can re-download it later."_s;
}

// Key and name are copies made when the dialog was opened. If the card is given another bank
// meanwhile, the confirmation still acts on the bank named in the text.
QCoro::Task<> DownloadButtonController::_cancelDialog(ScreenRun<DownloadButtonController> self, QString key,
                                                      QString name)
{
    DialogRequest request;
    request.title = u"Cancel download?"_s;
    request.text = cancelText(name);
    request.buttons = {u"Keep downloading"_s, u"Cancel & delete"_s};
    // Index into the buttons above: 0 keeps the download, 1 deletes it. _confirm() relies on the
    // confirming button being the second.
    request.destructiveButton = 1;
    const bool confirmed = co_await _confirm(self, request);
    if (!self || !confirmed)
        co_return;
    DownloadService *downloads = self->services().downloads.get();
    spawnDetached(downloads->cancelAndDeleteDownload(key), u"download cancel and delete"_s);
}

QCoro::Task<> DownloadButtonController::_deleteDialog(ScreenRun<DownloadButtonController> self, QString key,
                                                      QString name)
{
    DialogRequest request;
    request.title = u"Delete offline data?"_s;
    request.text = deleteText(name);
    request.buttons = {u"Cancel"_s, u"Delete"_s};
    request.destructiveButton = 1;
    const bool confirmed = co_await _confirm(self, request);
    if (!self || !confirmed)
        co_return;
    DownloadService *downloads = self->services().downloads.get();
    spawnDetached(downloads->deleteDownload(key), u"download delete"_s);
}

QCoro::Task<bool> DownloadButtonController::_confirm(ScreenRun<DownloadButtonController> self, DialogRequest request)
{
    DialogHost *dialogs = self->services().dialogs;
    if (!dialogs)
        co_return false;
    // Blocks tap(), longPress() and closeTapped() until the alert has been answered, so a second
    // dialog cannot open over it.
    self->m_dialogOpen = true;
    const std::optional<int> pressed = co_await dialogs->alert(request);
    if (!self)
        co_return false;
    self->m_dialogOpen = false;
    // An empty answer compares unequal to 1, so an alert that ends without a pressed button counts
    // as a refusal.
    co_return pressed == 1;
}

QCoro::Task<> DownloadButtonController::_errorDialog(ScreenRun<DownloadButtonController> self, QString message)
{
    DialogRequest request;
    request.title = u"Download Error"_s;
    request.text = message.isEmpty() ? u"Unknown error"_s : message;
    request.buttons = {u"Close"_s, u"Retry"_s};
    request.accentButton = 1;
    request.selectableText = true;
    const bool retry = co_await _confirm(self, request);
    if (self && retry)
        self->startAction();
}
