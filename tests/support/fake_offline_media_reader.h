#pragma once

#include "core/offline/media/offline_media_reader.h"

#include "support/fakes/fake_calls.h"

#include <QHash>
#include <QList>
#include <QPair>

// Installed media of downloaded banks, held in memory, in the fakes' one shape (FakeCalls): records what it was
// asked for and answers on the next turn of the event loop.
class FakeOfflineMediaReader final : public OfflineMediaReader, public FakeCalls {
public:
    void add(int stepInt, const QString &name, const QByteArray &bytes) { m_media.insert(key(stepInt, name), bytes); }
    // The (step, name) pairs asked for, in call order.
    QList<QPair<int, QString>> asked() const
    {
        QList<QPair<int, QString>> out;
        for (const FakeCall &call : callsOf("getOfflineMedia"))
            out.append({call.arguments.at(0).toInt(), call.arguments.at(1).toString()});
        return out;
    }

    QCoro::Task<std::optional<QByteArray>> getOfflineMedia(int stepInt, QString name) override
    {
        record("getOfflineMedia", stepInt, name);
        co_await fake::nextTurn();
        const auto found = m_media.constFind(key(stepInt, name));
        if (found == m_media.cend())
            co_return std::nullopt;
        co_return *found;
    }

private:
    static QString key(int stepInt, const QString &name) { return QString::number(stepInt) + u'/' + name; }
    QHash<QString, QByteArray> m_media;
};
