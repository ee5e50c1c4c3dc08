/*
 * Checks AsyncState, a value that holds data, an error and a loading flag, and AsyncStateObject,
 * which shows such a value as properties. Transitions return a new state and leave the old one as
 * it was, so the tests chain them and go back to earlier values. Data from the last success is
 * carried through reloads and failures until a new success replaces it. A state reaches the object
 * through publish, and a change in it is announced by stateChanged.
 */
#include "core/state/async_state.h"
#include "core/state/async_state_object.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using ListState = AsyncState<QStringList>;

TEST(AsyncStateTest, InitialHoldsNothing)
{
    const ListState state = ListState::initial();
    EXPECT_FALSE(state.data().has_value());
    EXPECT_FALSE(state.error().has_value());
    EXPECT_FALSE(state.loading());
}

TEST(AsyncStateTest, ReloadAndFailureKeepThePreviousData)
{
    const QStringList first{QStringLiteral("a"), QStringLiteral("b")};
    // Goes through the usual path of a first load: nothing, then loading, then data. The success
    // must also end the loading flag.
    const ListState loaded = ListState::initial().reloading().succeeded(first);
    EXPECT_EQ(loaded.data(), first);
    EXPECT_FALSE(loaded.loading());

    const ListState reloading = loaded.reloading();
    EXPECT_TRUE(reloading.loading());
    EXPECT_EQ(reloading.data(), first);
    EXPECT_FALSE(reloading.hasError());

    const ListState failed = reloading.failed(QStringLiteral("Could not load the banks."));
    EXPECT_FALSE(failed.loading());
    EXPECT_EQ(failed.data(), first);
    EXPECT_EQ(failed.error(), QStringLiteral("Could not load the banks."));

    // A new attempt drops the old error but still shows the old data.
    const ListState retry = failed.reloading();
    EXPECT_TRUE(retry.loading());
    EXPECT_FALSE(retry.hasError());
    EXPECT_EQ(retry.data(), first);

    const QStringList second{QStringLiteral("c")};
    const ListState replaced = retry.succeeded(second);
    EXPECT_EQ(replaced.data(), second);
    EXPECT_FALSE(replaced.hasError());
    EXPECT_FALSE(replaced.loading());

    // The earlier values are untouched.
    EXPECT_EQ(loaded.data(), first);
    EXPECT_FALSE(loaded.loading());
}

TEST(AsyncStateTest, FailureWithNothingToShowHoldsOnlyTheError)
{
    const ListState failed = ListState::initial().reloading().failed(QStringLiteral("Offline"));
    // Equality compares what the states hold, not how they were reached: the path through
    // reloading ends on the same value as the direct failure, with no loading flag left behind.
    EXPECT_EQ(failed, ListState::failure(QStringLiteral("Offline")));
    EXPECT_FALSE(failed.hasData());
    EXPECT_FALSE(failed.loading());
}

// Makes publish callable from the tests, for two data types on one object, which shows that the
// object isn't tied to a single type.
class CountController : public AsyncStateObject {
public:
    void show(const AsyncState<int> &state) { publish(state); }
    void showWords(const ListState &state)
    {
        // The second argument turns the data into the QVariant shown as the data property; here
        // the words x and y become the text "x,y".
        publish(state, [](const QStringList &words) { return QVariant(words.join(QLatin1Char(','))); });
    }
};

TEST(AsyncStateObjectTest, PropertiesFollowThePublishedState)
{
    CountController controller;
    QSignalSpy changed(&controller, &AsyncStateObject::stateChanged);
    // Before the first publish the data property is an invalid QVariant, which is distinct from a
    // valid zero.
    EXPECT_FALSE(controller.property("data").isValid());
    EXPECT_FALSE(controller.property("hasData").toBool());

    auto state = AsyncState<int>::initial().reloading();
    controller.show(state);
    EXPECT_TRUE(controller.property("loading").toBool());

    state = state.succeeded(42);
    controller.show(state);
    EXPECT_FALSE(controller.property("loading").toBool());
    EXPECT_EQ(controller.property("data").toInt(), 42);
    EXPECT_TRUE(controller.property("hasData").toBool());

    state = state.reloading().failed(QStringLiteral("Timed out"));
    controller.show(state);
    EXPECT_EQ(controller.property("error").toString(), QStringLiteral("Timed out"));
    EXPECT_TRUE(controller.property("hasError").toBool());
    // The failure came after a reload of the state holding 42, so a view can show the error next
    // to the old number.
    EXPECT_EQ(controller.property("data").toInt(), 42);

    // Publishing an equal state does not disturb the bindings.
    const auto notified = changed.count();
    // The count is taken just before this call, so the comparison isolates the one repeated
    // publish.
    controller.show(state);
    EXPECT_EQ(changed.count(), notified);

    // A success of another data type replaces the whole state, so the "Timed out" error from
    // before must be gone as well.
    controller.showWords(ListState::success({QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(controller.property("data").toString(), QStringLiteral("x,y"));
    EXPECT_FALSE(controller.property("hasError").toBool());
    EXPECT_EQ(controller.property("error").toString(), QString());
}

} // namespace
