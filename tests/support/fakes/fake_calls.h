#pragma once

#include "core/api/api_error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <functional>
#include <optional>

// The one shape of the fakes of asynchronous services: a fake derives from FakeCalls, records each call with its
// arguments when it is made (record), then answers on the next turn of the event loop (co_await fake::nextTurn()),
// never inside the caller's stack: a fake that answers synchronously hides ordering faults. What it answers is what
// the test scripted, or fake::notScripted<T>() when the test set nothing.
struct FakeCall {
    QString method;
    QVariantList arguments;
};

namespace fake {
// One turn of the event loop: a zero timer.
inline QCoro::Task<> nextTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(0));
    co_await timer;
}

// An argument as the log keeps it: text as a QString, no value as an empty QVariant.
template<typename T> QVariant argument(const T &value)
{
    return QVariant::fromValue(value);
}
template<typename T> QVariant argument(const std::optional<T> &value)
{
    return value ? argument(*value) : QVariant();
}
inline QVariant argument(const char *text)
{
    return QString::fromUtf8(text);
}

// The answer of a call the test scripted nothing for: a failure ("not scripted") for results, an empty value for
// anything else.
template<typename T> T notScripted()
{
    if constexpr (requires { T::failure(ApiError{}); })
        return T::failure(ApiError{0, QStringLiteral("not scripted"), QStringLiteral("unknown"), {}});
    else
        return T{};
}

// The scripted answer, or notScripted<T>() when there is none.
template<typename T> T answer(const std::function<T()> &scripted)
{
    return scripted ? scripted() : notScripted<T>();
}
} // namespace fake

class FakeCalls {
public:
    // The methods called, in call order.
    QStringList calls;
    // Each call with its arguments, in call order.
    QList<FakeCall> received;

    template<typename... Args> void record(const char *method, const Args &...arguments)
    {
        const QString name = QString::fromLatin1(method);
        calls.append(name);
        received.append(FakeCall{name, QVariantList{fake::argument(arguments)...}});
    }

    int count(const char *method) const { return int(calls.count(QString::fromLatin1(method))); }

    // The calls of one method, in call order.
    QList<FakeCall> callsOf(const char *method) const
    {
        QList<FakeCall> found;
        for (const FakeCall &call : received) {
            if (call.method == QLatin1String(method))
                found.append(call);
        }
        return found;
    }
};
