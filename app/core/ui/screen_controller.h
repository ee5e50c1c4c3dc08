#pragma once

#include "core/app_services.h"
#include "core/state/async_state_object.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <type_traits>
#include <utility>

class MyApp;
class ScreenController;

// Thrown by a ScreenRun that is used after its controller went or a newer run of its key took over; launch() ends
// the run quietly on it. It is no std::exception, so that a body's `catch (const std::exception &)` lets it pass.
struct ScreenRunEnded {};

// A launched run's hold on its controller: the first parameter of every body given to ScreenController::launch.
// It is true while the controller exists and no newer run of the same key has started. A body tests it after every
// co_await and returns when it is false (`if (!self) co_return;`); reaching through it (`self->`) when it is false
// throws ScreenRunEnded instead of touching a destroyed object, so a forgotten test ends the run rather than
// crashing it. Nothing reached through it may be kept across a co_await: take what the wait needs (a service
// pointer, a copy of a value) into locals first.
template<typename Self> class ScreenRun {
public:
    ScreenRun(Self *controller, quint64 run, QString key)
        : m_controller(controller)
        , m_run(run)
        , m_key(std::move(key))
    {
    }

    explicit operator bool() const { return m_controller && m_controller->isCurrentRun(m_run, m_key); }
    Self *get() const
    {
        if (!*this)
            throw ScreenRunEnded{};
        return m_controller.data();
    }
    Self *operator->() const { return get(); }
    Self &operator*() const { return *get(); }

private:
    QPointer<Self> m_controller;
    quint64 m_run = 0;
    QString m_key;
};

// How a launched run behaves.
struct LaunchOptions {
    // Runs of one non-empty key supersede each other: once a newer run of the key has started, an older one is no
    // longer current (its ScreenRun is false) and applies nothing. Loads that a retry, a refresh or a new query can
    // overtake carry a key.
    QString key = QString();
    // The run is a load: as it starts the old error goes and `loading` turns on, and `loading` stays on until the
    // last such run has ended. Off for actions that load nothing (a dialog, a navigation, a toggle).
    bool showsLoading = true;
};

// Base of every screen controller. The screen creates it, sets `app: App` (which hands it the application root's
// services; tests use the constructor that takes them), binds to loading, error, hasError, hasData and data
// (AsyncStateObject), and calls start() once after its first frame, retry() from its error view and refresh() from
// a pull or F5.
//
// Work that waits runs through launch(): a static coroutine of the controller whose first parameter is its
// ScreenRun. launch() clears `loading` on every way out of the run (success, failure, exception, controller
// destroyed mid-await), logs a failure that escapes the body and reports it to crash reporting, and shows it as
// `failureText` when the run was a load. The body applies its results with showData() and showError().
class ScreenController : public AsyncStateObject {
    Q_OBJECT
    Q_MOC_INCLUDE("core/my_app.h")
    Q_PROPERTY(MyApp *app READ app WRITE setApp NOTIFY appChanged)
    QML_ELEMENT
    QML_UNCREATABLE("a screen creates its own controller, derived from this base")

public:
    // What a load whose body failed unexpectedly shows.
    static inline const QString failureText = QStringLiteral("Something went wrong. Please try again.");

    explicit ScreenController(QObject *parent = nullptr);
    explicit ScreenController(AppServices services, QObject *parent = nullptr);

    MyApp *app() const;
    void setApp(MyApp *app);

    // Runs onStart() the first time only.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry() { onRetry(); }
    Q_INVOKABLE void refresh() { onRefresh(); }

    bool started() const { return m_started; }
    // Runs launched and not yet ended, current or superseded.
    int runningCount() const { return m_running; }

    // Whether a run is still the newest of its key (always, for a run without a key); ScreenRun asks.
    bool isCurrentRun(quint64 run, const QString &key) const
    {
        return key.isEmpty() || m_newestOfKey.value(key) == run;
    }

Q_SIGNALS:
    void appChanged();

protected:
    virtual void onStart() {}
    virtual void onRetry() { onStart(); }
    virtual void onRefresh() { onRetry(); }
    // After the services were taken from a newly set application root, before appChanged.
    virtual void onServicesChanged() {}

    AppServices &services() { return m_services; }
    const AppServices &services() const { return m_services; }

    // Starts `body(ScreenRun<Self>, args...)`, a static coroutine of the controller (parameters by value), and gives
    // the guarded run: entry points drop it (it runs on by itself), tests may await it. `name` names the run in the
    // log and in crash reports. For example, in onStart():
    //     launch(u"bank list"_s, {.key = u"load"_s}, &BankListController::_load);
    template<typename Self, typename... Params, typename... Args>
    QCoro::Task<> launch(QString name, LaunchOptions options, QCoro::Task<> (*body)(ScreenRun<Self>, Params...),
                         Args &&...args)
    {
        static_assert(std::is_base_of_v<ScreenController, Self>, "the body belongs to a screen controller");
        Self *self = qobject_cast<Self *>(this);
        Q_ASSERT(self);
        const quint64 run = beginRun(options);
        // Guarded before the body starts: its first steps may already close the screen.
        QPointer<ScreenController> owner(this);
        QCoro::Task<> started = body(ScreenRun<Self>(self, run, options.key), std::forward<Args>(args)...);
        return finishRun(std::move(owner), run, options.showsLoading, std::move(started), std::move(name));
    }

    template<typename Self, typename... Params, typename... Args>
    QCoro::Task<> launch(QString name, QCoro::Task<> (*body)(ScreenRun<Self>, Params...), Args &&...args)
    {
        return launch(std::move(name), LaunchOptions{}, body, std::forward<Args>(args)...);
    }

    // The screen's data: hasData turns true and the error goes. A list screen's data is its RowListModel.
    void showData(const QVariant &value);
    void showData(QObject *model) { showData(QVariant::fromValue(model)); }
    template<typename T>
    requires(!std::is_convertible_v<const T &, QObject *>) void showData(const T &value)
    {
        showData(QVariant::fromValue(value));
    }
    // A failure to show: the data stays beside it.
    void showError(const QString &text);
    void clearError();

private:
    class RunEnd;

    // The typed AsyncState goes through showData/showError here: loading belongs to the runs.
    using AsyncStateObject::publish;

    quint64 beginRun(const LaunchOptions &options);
    static QCoro::Task<> finishRun(QPointer<ScreenController> owner, quint64 run, bool load, QCoro::Task<> body,
                                   QString name);
    void endRun(quint64 run);
    void updateLoading();
    static QCoro::Task<> _guardRun(QPointer<ScreenController> owner, quint64 run, bool load, QCoro::Task<> body);

    QPointer<MyApp> m_app;
    AppServices m_services;
    bool m_started = false;
    quint64 m_lastRun = 0;
    int m_running = 0;
    QHash<QString, quint64> m_newestOfKey;
    QSet<quint64> m_loadingRuns;
};
