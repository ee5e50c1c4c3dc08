/*
 * Checks RowListModel, a list model over plain row structs, for the rows it ends up with and for
 * the signals it sends on the way. The table of ModelCase entries drives one parameterised test:
 * fill the model, attach the tester and the spies, make one change, then compare keys, signal
 * counts and changed roles. The tester reports through Qt's message handler, which the fixture
 * redirects into a list for the length of each test. Separate tests cover the role numbers, a
 * model without a key property, and a QML Repeater that must follow the changes.
 */
#include "core/ui/models/row_list_model.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "support/case_table.h"

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The model takes its roles from these properties, in the order of their declaration. Reordering
// them changes the role numbers that the roles test expects.
struct BankRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(int questions MEMBER questions)

public:
    QString key;
    QString name;
    int questions = 0;
};

// The defaults make two rows with the same key equal, so a case can change one field and expect
// exactly that role to be reported.
BankRow bank(const char *key, const char *name = "Bank", int questions = 10)
{
    return BankRow{QString::fromUtf8(key), QString::fromUtf8(name), questions};
}

using Model = RowListModel<BankRow>;

// Counts what the model told its views, and every complaint of the model tester.
struct Observed {
    // The spies count from here on. Create this after the model has been filled, or the initial
    // reset is counted as well.
    explicit Observed(Model &model)
        : resets(&model, &QAbstractItemModel::modelReset)
        , inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , changed(&model, &QAbstractItemModel::dataChanged)
        , counts(&model, &RowListModelBase::countChanged)
    {
    }
    QSignalSpy resets;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy changed;
    QSignalSpy counts;
};

// Global because a Qt message handler is a plain function and cannot carry state of its own.
QStringList testerFailures;

void collectTesterFailures(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Keeps warnings and anything more severe. The tester runs in its Warning mode, so its
    // complaints arrive here, as would other Qt warnings raised during the case.
    if (type != QtDebugMsg && type != QtInfoMsg)
        testerFailures.append(message);
}

QStringList keysOf(const Model &model)
{
    QStringList keys;
    for (const BankRow &row : model.rows())
        keys.append(row.key);
    return keys;
}

// Numbers of signals, not of rows, and the table fills them in by position. {0, 1, 2, 1, 3} means
// no reset, one insertion, two removals, one dataChanged and three count changes.
struct Expected {
    int resets = 0;
    int inserted = 0;
    int removed = 0;
    int changed = 0;
    int counts = 0;
};

struct ModelCase {
    ModelCase(const char *name, QList<BankRow> initial, std::function<void(Model &)> change, QStringList keysAfter,
              Expected expected, int changedRow = -1, QList<QByteArray> changedRoles = {})
        : name(name)
        , initial(std::move(initial))
        , change(std::move(change))
        , keysAfter(std::move(keysAfter))
        , expected(expected)
        , changedRow(changedRow)
        , changedRoles(std::move(changedRoles))
    {
    }

    const char *name;
    QList<BankRow> initial;
    // Runs against the filled model and may hold checks of its own, for return values and for
    // states in between.
    std::function<void(Model &)> change;
    QStringList keysAfter;
    Expected expected;
    // For a single dataChanged: its row (both ends) and roles; an empty role list means every role.
    int changedRow;
    // Names instead of numbers, so the table does not depend on how roles are numbered.
    QList<QByteArray> changedRoles;
};

class RowListModelTest : public ::testing::TestWithParam<ModelCase> {
protected:
    // The list outlives a single case, so it is emptied first. The previous handler is kept
    // because TearDown has to put it back, or messages of later tests would end up here too.
    void SetUp() override
    {
        testerFailures.clear();
        m_previous = qInstallMessageHandler(collectTesterFailures);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous = nullptr;
};

TEST_P(RowListModelTest, ChangesTheRowsAndTellsTheViewOnlyWhatChanged)
{
    const ModelCase &c = GetParam();
    Model model("key");
    // Filled before the tester and the spies are attached, so they see just the change under test.
    model.replaceAll(c.initial);
    // Listens to the model's signals and checks that they agree with its rows, for instance that
    // an announced insertion really adds that many.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    Observed seen(model);

    c.change(model);

    EXPECT_EQ(keysOf(model), c.keysAfter);
    // Read as a property, the way QML gets it.
    EXPECT_EQ(model.property("count").toInt(), c.keysAfter.size());
    EXPECT_EQ(seen.resets.count(), c.expected.resets);
    EXPECT_EQ(seen.inserted.count(), c.expected.inserted);
    EXPECT_EQ(seen.removed.count(), c.expected.removed);
    EXPECT_EQ(seen.changed.count(), c.expected.changed);
    EXPECT_EQ(seen.counts.count(), c.expected.counts);
    // The row is compared only where the case names one and a single signal came. A wrong number
    // of signals has already been reported above.
    if (c.changedRow >= 0 && seen.changed.count() == 1) {
        const QList<QVariant> args = seen.changed.constFirst();
        EXPECT_EQ(args.at(0).toModelIndex().row(), c.changedRow);
        // Both ends are the same row, so the signal covers that row alone.
        EXPECT_EQ(args.at(1).toModelIndex().row(), c.changedRow);
        // Turned into names in the order the signal lists them. A signal without roles gives an
        // empty list, which by Qt's convention means that everything may have changed.
        QList<QByteArray> roles;
        for (int role : args.at(2).value<QList<int>>())
            roles.append(model.roleNames().value(role));
        EXPECT_EQ(roles, c.changedRoles);
    }
    EXPECT_TRUE(testerFailures.isEmpty()) << qPrintable(testerFailures.join(u'\n'));
}

// Replacing rows with equally many keeps the delegates: a, b to c, d is one dataChanged without a
// reset or a count change. A different number of rows resets the model, also when the new list is
// empty. An update that changes no value, lies outside the list or names a missing key must send
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Operations, RowListModelTest,
    ::testing::Values(
        ModelCase{"replaceIntoAnEmptyList", {}, [](Model &m) { m.replaceAll({bank("a"), bank("b")}); },
                  {u"a"_s, u"b"_s}, Expected{1, 0, 0, 0, 1}},
        ModelCase{"replaceWithAsManyRowsChangesThemInPlace",
                  {bank("a"), bank("b")},
                  [](Model &m) { m.replaceAll({bank("c"), bank("d")}); },
                  {u"c"_s, u"d"_s},
                  Expected{0, 0, 0, 1, 0}},
        ModelCase{"replaceWithOtherRowsResets",
                  {bank("a"), bank("b")},
                  [](Model &m) { m.replaceAll({bank("c")}); },
                  {u"c"_s},
                  Expected{1, 0, 0, 0, 1}},
        ModelCase{"replaceWithNothing", {bank("a")}, [](Model &m) { m.replaceAll({}); }, {},
                  Expected{1, 0, 0, 0, 1}},
        ModelCase{"upsertAnExistingKeyUpdatesItsRow",
                  {bank("a"), bank("b"), bank("c")},
                  [](Model &m) { EXPECT_EQ(m.upsert(bank("b", "Renamed")), 1); },
                  {u"a"_s, u"b"_s, u"c"_s},
                  Expected{0, 0, 0, 1, 0},
                  1,
                  {"name"}},
        ModelCase{"upsertANewKeyAppends",
                  {bank("a"), bank("b")},
                  [](Model &m) { EXPECT_EQ(m.upsert(bank("z")), 2); },
                  {u"a"_s, u"b"_s, u"z"_s},
                  Expected{0, 1, 0, 0, 1}},
        ModelCase{"updateOneRowTellsOnlyThatRowAndItsChangedRoles",
                  {bank("a"), bank("b"), bank("c")},
                  [](Model &m) { m.updateRow(1, bank("b", "Bank", 99)); },
                  {u"a"_s, u"b"_s, u"c"_s},
                  Expected{0, 0, 0, 1, 0},
                  1,
                  {"questions"}},
        ModelCase{"updateWithTheSameValuesTellsNothing",
                  {bank("a"), bank("b")},
                  [](Model &m) { m.updateRow(1, bank("b")); },
                  {u"a"_s, u"b"_s},
                  Expected{}},
        ModelCase{"updateOutsideTheListIsIgnored",
                  {bank("a")},
                  [](Model &m) { m.updateRow(3, bank("x")); },
                  {u"a"_s},
                  Expected{}},
        ModelCase{"removeOneRow",
                  {bank("a"), bank("b"), bank("c")},
                  [](Model &m) { EXPECT_TRUE(m.remove(1)); },
                  {u"a"_s, u"c"_s},
                  Expected{0, 0, 1, 0, 1}},
        ModelCase{"removeByKey",
                  {bank("a"), bank("b")},
                  [](Model &m) { EXPECT_TRUE(m.removeKey(u"a"_s)); },
                  {u"b"_s},
                  Expected{0, 0, 1, 0, 1}},
        ModelCase{"removeAMissingKeyChangesNothing",
                  {bank("a")},
                  [](Model &m) { EXPECT_FALSE(m.removeKey(u"q"_s)); },
                  {u"a"_s},
                  Expected{}},
        ModelCase{"upsertAfterRowsMovedFindsTheMovedRow",
                  {bank("a"), bank("b"), bank("c")},
                  [](Model &m) {
                      // Looks the key up before the rows move, so a position remembered from here
                      // would be 2. The list then goes from a, b, c to b, c, to z, b, c and back
                      // to b, c, which leaves c at 1.
                      EXPECT_EQ(m.indexOf(u"c"_s), 2);
                      m.remove(0);
                      m.insert(0, bank("z"));
                      m.remove(0);
                      EXPECT_EQ(m.upsert(bank("c", "Renamed")), 1);
                  },
                  {u"b"_s, u"c"_s},
                  Expected{0, 1, 2, 1, 3}},
        ModelCase{"upsertFindsAKeyThatAnUpdateChanged",
                  {bank("a"), bank("b")},
                  [](Model &m) {
                      EXPECT_EQ(m.indexOf(u"a"_s), 0);
                      // An update may change the key itself. From then on the old key has to be
                      // unknown and the new one must lead to the same row, so the upsert below
                      // changes row 0 instead of appending.
                      m.updateRow(0, bank("x"));
                      EXPECT_EQ(m.indexOf(u"a"_s), -1);
                      EXPECT_EQ(m.upsert(bank("x", "Renamed")), 0);
                  },
                  {u"x"_s, u"b"_s},
                  Expected{0, 0, 0, 2, 0}},
        ModelCase{"upsertOfADuplicatedKeyUpdatesTheFirst",
                  {bank("a"), bank("d"), bank("d")},
                  [](Model &m) { EXPECT_EQ(m.upsert(bank("d", "Renamed")), 1); },
                  {u"a"_s, u"d"_s, u"d"_s},
                  Expected{0, 0, 0, 1, 0},
                  1,
                  {"name"}},
        ModelCase{"appendedRowsAreFoundByKey",
                  {bank("a")},
                  [](Model &m) {
                      // The lookup comes before the rows are added, so the model has to find keys
                      // that were not there the first time.
                      EXPECT_EQ(m.indexOf(u"a"_s), 0);
                      m.upsert(bank("b"));
                      // An index equal to the number of rows is allowed and appends.
                      m.insert(2, bank("c"));
                      EXPECT_EQ(m.indexOf(u"b"_s), 1);
                      EXPECT_EQ(m.indexOf(u"c"_s), 2);
                  },
                  {u"a"_s, u"b"_s, u"c"_s},
                  Expected{0, 2, 0, 0, 2}},
        ModelCase{"insertInTheMiddle",
                  {bank("a"), bank("c")},
                  [](Model &m) { m.insert(1, bank("b")); },
                  {u"a"_s, u"b"_s, u"c"_s},
                  Expected{0, 1, 0, 0, 1}}),
    caseName);

TEST(RowListModelRolesTest, RolesAreTheGadgetsPropertiesFromTheFirstUserRole)
{
    Model model("key");
    model.replaceAll({bank("a", "Anatomy", 120)});
    const QHash<int, QByteArray> roles = model.roleNames();
    // Numbering starts one above Qt::UserRole and follows the declaration order in the struct.
    const QHash<int, QByteArray> expected{
        {Qt::UserRole + 1, "key"}, {Qt::UserRole + 2, "name"}, {Qt::UserRole + 3, "questions"}};
    EXPECT_EQ(roles, expected);
    EXPECT_EQ(model.roleOf("questions"), Qt::UserRole + 3);
    // The standard display role is not served, so a view has to ask by the roles of the
    // properties.
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid());
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 2).toString(), u"Anatomy"_s);
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 3).toInt(), 120);
    EXPECT_EQ(model.get(0).value<BankRow>().name, u"Anatomy"_s);
    // An index past the end gives an invalid QVariant, which a caller can test for.
    EXPECT_FALSE(model.get(1).isValid());
    EXPECT_EQ(model.at(0).key, u"a"_s);
}

TEST(RowListModelRolesTest, WithoutAKeyPropertyUpsertAppends)
{
    Model model;
    model.replaceAll({bank("a")});
    // The same row is already there, yet without a key nothing can match it. It goes to the end,
    // and the returned index is 1.
    EXPECT_EQ(model.upsert(bank("a")), 1);
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.indexOf(u"a"_s), -1);
}

// Delegates read the roles by the property names, as `required property` declarations.
TEST(RowListModelRolesTest, QmlDelegatesReadTheRolesByName)
{
    // Declared before the engine and therefore destroyed after it, so the QML objects never
    // outlive the model they are bound to.
    Model model("key");
    model.replaceAll({bank("a", "Anatomy", 120), bank("b", "Biochemistry", 80)});
    QQmlEngine engine;
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&](const QList<QQmlError> &list) {
        for (const QQmlError &w : list)
            warnings.append(w.toString());
    });
    // Set before the component is created, because its bindings look up rows while it is being
    // built.
    engine.rootContext()->setContextProperty(u"rows"_s, &model);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
Item {
    property int shown: rows.count
    Repeater {
        model: rows
        delegate: Item {
            required property string name
            required property int questions
            objectName: name + ":" + questions
        }
    }
}
)",
                      QUrl(u"qrc:/RowsProbe.qml"_s));
    // create() gives the object to the caller. It is released before the component and the engine,
    // which were declared earlier.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    // The Repeater is a child item too but has no object name, so it is left out and the delegates
    // remain.
    auto names = [&] {
        QStringList found;
        for (QQuickItem *child : qobject_cast<QQuickItem *>(root.get())->childItems()) {
            if (!child->objectName().isEmpty())
                found.append(child->objectName());
        }
        return found;
    };
    EXPECT_EQ(names(), (QStringList{u"Anatomy:120"_s, u"Biochemistry:80"_s}));

    // The existing delegate has to turn from 80 to 81 through the changed role alone. The upsert
    // after it brings a new key and so adds a third delegate at the end.
    model.updateRow(1, bank("b", "Biochemistry", 81));
    model.upsert(bank("c", "Cardiology", 5));
    EXPECT_EQ(names(), (QStringList{u"Anatomy:120"_s, u"Biochemistry:81"_s, u"Cardiology:5"_s}));
    // This binding is renewed by the count's change signal, so a row added without that signal
    // would leave it at 2.
    EXPECT_EQ(root->property("shown").toInt(), 3);
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}
} // namespace

#include "row_list_model_test.moc"
