#pragma once

#include "core/util/spawn_detached.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Work that callers share while it runs, keyed by a text: the first caller of a key starts the work, and every
// caller of that key until it ends gets the same result. The work runs to its end on its own (through
// spawnDetached), whether or not anyone still waits for it.
template<typename T> class SingleFlight {
public:
    using Work = std::function<QCoro::Task<T>()>;
    // Told each result as its work ends, before the callers resume; never after this object is gone.
    using Landed = std::function<void(const QString &key, const T &result)>;

    // failed: what the callers get from a work that throws (the failure itself is logged and reported under the name
    // given to run).
    explicit SingleFlight(T failed, Landed landed = {})
        : m_state(std::make_shared<State>(State{{}, 0, std::move(landed), std::move(failed)}))
    {
    }
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    // The result of the work running under key, or of work() started now.
    QFuture<T> run(const QString &key, Work work, QString name)
    {
        if (const auto flying = m_state->flights.constFind(key); flying != m_state->flights.cend())
            return flying->future;
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QFuture<T> future = promise->future();
        const quint64 generation = ++m_state->generation;
        m_state->flights.insert(key, Flight{future, generation});
        spawnDetached(fly(m_state, key, generation, std::move(work), std::move(promise), m_state->failed),
                      std::move(name));
        return future;
    }

    // The next run of key starts new work; the work in flight still ends and lands.
    void forget(const QString &key) { m_state->flights.remove(key); }
    bool isRunning(const QString &key) const { return m_state->flights.contains(key); }

private:
    struct Flight {
        QFuture<T> future;
        quint64 generation = 0;
    };
    struct State {
        QHash<QString, Flight> flights;
        quint64 generation = 0;
        Landed landed;
        T failed;
    };

    static QCoro::Task<> fly(std::weak_ptr<State> weak, QString key, quint64 generation, Work work,
                             std::shared_ptr<QPromise<T>> promise, T failed)
    {
        std::optional<T> result;
        std::exception_ptr thrown;
        try {
            QCoro::Task<T> running = work();
            result.emplace(co_await std::move(running));
        } catch (...) {
            thrown = std::current_exception();
            result.emplace(std::move(failed));
        }
        if (const std::shared_ptr<State> state = weak.lock()) {
            // A newer flight after a forget owns the key now: only this flight's own entry goes.
            const auto flying = state->flights.constFind(key);
            if (flying != state->flights.cend() && flying->generation == generation)
                state->flights.erase(flying);
            if (state->landed)
                state->landed(key, *result);
        }
        promise->addResult(*result);
        promise->finish();
        if (thrown)
            std::rethrow_exception(thrown);
    }

    std::shared_ptr<State> m_state;
};
