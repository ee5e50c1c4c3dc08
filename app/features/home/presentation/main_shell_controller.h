#pragma once

#include "core/ui/screen_controller.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class UpdateDialogPresenter;

// The five-tab shell a signed-in user lives in: which tab is shown (Home 0, QBank 1, Learn 2, Stats 3, More 4), the
// static tab switch other screens call, the press-back-twice rule, the work after the first frame (the session
// watch, the saved-media pull, the update check and then the release notes) and the session's end: whenever the
// session manager notifies while nobody is signed in, a dialog that only its button closes says why, and then the
// login screen replaces the whole stack.
class MainShellController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(QString tabTitle READ tabTitle NOTIFY indexChanged)
    QML_ELEMENT

public:
    static constexpr int kTabCount = 5;
    // The exit hint's window, measured from the press that showed it.
    static constexpr std::chrono::microseconds kBackWindow{2'000'000};

    // A monotonic clock; tests give their own.
    using Clock = std::function<std::chrono::microseconds()>;

    // What the shell starts after its first frame; tests give fakes.
    struct StartWork {
        // Started and not awaited.
        std::function<void()> pullSavedMedia;
        // Awaited: ends once its dialog (if any) has closed.
        std::function<QCoro::Task<>(std::shared_ptr<UpdateDialogPresenter>)> checkForUpdate;
        // Awaited; given the shell, which it checks is still there before it shows anything.
        std::function<QCoro::Task<>(QPointer<MainShellController>)> showWhatsNew;
    };

    explicit MainShellController(QObject *parent = nullptr);
    explicit MainShellController(AppServices services, QObject *parent = nullptr);
    ~MainShellController() override;

    QString email() const;
    int index() const { return m_index; }
    QString tabTitle() const { return tabTitleAt(m_index); }
    static QString tabTitleAt(int index);

    // The dialog's title and text for a status other than signed in.
    static QString endTitle(int status);
    static QString endMessage(int status);

    // Shows tab index (0..4) of the live shell, reloading the statistics' flashcards for 3 and the continue tiles
    // for 0; nothing for another index or when no shell exists.
    static void switchTab(int index);
    // The live shell, if any.
    static MainShellController *live();

    // The navigation bar's choice: shows the tab; Stats reloads its flashcards, nothing else reloads.
    Q_INVOKABLE void chooseTab(int index);
    // Back (the mouse's back button, the Back key, Alt+Left) while the shell is the top route: the first press
    // shows "Press back again to exit" for 2 s, a second one within 2 s of it leaves the application.
    Q_INVOKABLE void backPressed();

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    // The start-up work of every shell made from now on (none: the real one).
    static void setStartWorkForTesting(std::optional<StartWork> work);
    static StartWork defaultStartWork();

Q_SIGNALS:
    void changed();
    void indexChanged();

private:
    class Presenter;

    // After the shell's first frame: starts listening to the session manager, reads the status once, then runs
    // the start-up work.
    void onStart() override;
    void _goTo(int index);
    void _onSession();
    static QCoro::Task<> _afterFirstFrame(ScreenRun<MainShellController> self);
    static QCoro::Task<> _showSessionEnded(ScreenRun<MainShellController> self, int status);

    int m_index = 0;
    std::optional<std::chrono::microseconds> m_lastBackPress;
    Clock m_clock;
    std::function<void()> m_quit;
    StartWork m_work;
    // Shared with the update check, which may outlive the shell.
    std::shared_ptr<Presenter> m_presenter;
    QMetaObject::Connection m_watch;
};
