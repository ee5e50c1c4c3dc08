/*
 * Checks KeyedStates, which keeps one KeyedState object per key and hands the same object to every
 * reader of that key. Values go in through publish and land when the event loop turns, which is
 * why the tests wait before they read. Publishes of one turn are merged per key, and a publish may
 * come from another thread. The last test reads the states from QML, where bindings follow the
 * value of the shared object.
 */
#include "core/state/keyed_states.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace {
// A bank's download state as the buttons read it.
struct DownloadProbe {
    // Lets QML read phase and percent from a value held in a QVariant. A gadget declared in a .cpp
    // file needs the moc include at the end of this file.
    Q_GADGET
    Q_PROPERTY(int phase MEMBER phase)
    Q_PROPERTY(int percent MEMBER percent)

public:
    int phase = 0;
    int percent = 0;
};

TEST(KeyedStatesTest, AStateIsMadeOnItsFirstReadWithTheLastValueAndIsTheSameForEveryReader)
{
    KeyedStates states;
    states.publish(u"bank-1"_s, DownloadProbe{2, 40});
    // The value is published before a reader has asked for the key, and must still be there when
    // state() makes the object afterwards.
    ASSERT_TRUE(waitUntil([&] { return states.value(u"bank-1"_s).isValid(); }));

    KeyedState *first = states.state(u"bank-1"_s);
    EXPECT_EQ(first->key(), u"bank-1"_s);
    EXPECT_EQ(first->value().value<DownloadProbe>().percent, 40);
    EXPECT_EQ(states.state(u"bank-1"_s), first);
    EXPECT_EQ(states.state(QVariant(u"bank-1"_s)), first);

    // Asking for a key that was never published gives a usable object without a value, not null,
    // so a reader can hold it and wait for the first publish.
    KeyedState *unknown = states.state(u"bank-2"_s);
    EXPECT_FALSE(unknown->hasValue());
    EXPECT_FALSE(states.current<DownloadProbe>(u"bank-2"_s));
}

TEST(KeyedStatesTest, PublishesLandOnTheNextTurnAndOnlyTheLastOfATurnPerKey)
{
    KeyedStates states;
    KeyedState *bank = states.state(u"bank-1"_s);
    KeyedState *other = states.state(u"bank-2"_s);
    QSignalSpy bankChanges(bank, &KeyedState::valueChanged);
    QSignalSpy otherChanges(other, &KeyedState::valueChanged);

    // Fifty publishes without a turn of the event loop in between must give a single valueChanged
    // carrying the last percent, 50. The publish for bank-2 checks that merging one key doesn't
    // swallow another.
    for (int percent = 1; percent <= 50; ++percent)
        states.publish(u"bank-1"_s, DownloadProbe{3, percent});
    states.publish(u"bank-2"_s, DownloadProbe{6, 0});
    EXPECT_FALSE(bank->hasValue()) << "nothing lands before the event loop turns";

    ASSERT_TRUE(waitUntil([&] { return bank->hasValue(); }));
    EXPECT_EQ(bankChanges.count(), 1);
    EXPECT_EQ(otherChanges.count(), 1);
    EXPECT_EQ(states.current<DownloadProbe>(u"bank-1"_s)->percent, 50);
    EXPECT_EQ(other->value().value<DownloadProbe>().phase, 6);
}

TEST(KeyedStatesTest, APublishFromAnotherThreadLandsOnTheStatesThread)
{
    KeyedStates states;
    // The state is asked for with the number 42 and published under the text "42"; both must lead
    // to the same key.
    KeyedState *lecture = states.state(QVariant(42));
    QThread *landedOn = nullptr;
    QObject::connect(lecture, &KeyedState::valueChanged, lecture, [&] { landedOn = QThread::currentThread(); });
    std::unique_ptr<QThread> worker(QThread::create([&] { states.publish(u"42"_s, DownloadProbe{1, 7}); }));
    worker->start();
    // Joining the worker first means that the lambda is done with the local states object. This
    // thread's event loop doesn't turn during the wait, so the value lands in the waitUntil below.
    ASSERT_TRUE(worker->wait(10000));
    ASSERT_TRUE(waitUntil([&] { return lecture->hasValue(); }));
    EXPECT_EQ(landedOn, states.thread());
    EXPECT_EQ(lecture->value().value<DownloadProbe>().percent, 7);
}

// Two bindings in QML (a tab and a button of one bank) read the same state and both follow it.
TEST(KeyedStatesTest, TwoQmlBindingsOfOneKeyBothUpdate)
{
    // Declared before the engine and the probe, so it's destroyed after them and the bindings
    // never outlive the object they read.
    KeyedStates states;
    QQmlEngine engine;
    QStringList warnings;
    // An error inside a binding doesn't make create() fail but comes out as a warning, so the
    // warnings are collected and must be empty at the end.
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&](const QList<QQmlError> &list) {
        for (const QQmlError &w : list)
            warnings.append(w.toString());
    });
    // Must be set before create(), because the bindings look up the name downloads as soon as they
    // are evaluated.
    engine.rootContext()->setContextProperty(u"downloads"_s, &states);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml
QtObject {
    readonly property var tabState: downloads.state("bank-1")
    readonly property int tabPhase: tabState.hasValue ? tabState.value.phase : -1
    readonly property int buttonPercent: downloads.state("bank-1").hasValue ? downloads.state("bank-1").value.percent : -1
    readonly property bool sameObject: tabState === downloads.state("bank-1")
}
)",
                      QUrl(u"qrc:/KeyedStatesProbe.qml"_s));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << qPrintable(component.errorString());
    // Without a value both bindings take their -1 branch; -1 differs from the default phase 0, so
    // an empty state can't pass for a published one.
    EXPECT_EQ(probe->property("tabPhase").toInt(), -1);
    EXPECT_EQ(probe->property("buttonPercent").toInt(), -1);
    EXPECT_TRUE(probe->property("sameObject").toBool());

    states.publish(u"bank-1"_s, DownloadProbe{3, 25});
    ASSERT_TRUE(waitUntil([&] { return probe->property("tabPhase").toInt() == 3; }));
    // Needs no wait of its own: phase and percent travel in one value, and both bindings follow
    // the same state object.
    EXPECT_EQ(probe->property("buttonPercent").toInt(), 25);

    states.publish(u"bank-1"_s, DownloadProbe{4, 100});
    ASSERT_TRUE(waitUntil([&] { return probe->property("buttonPercent").toInt() == 100; }));
    EXPECT_EQ(probe->property("tabPhase").toInt(), 4);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}
} // namespace

#include "keyed_states_test.moc"
