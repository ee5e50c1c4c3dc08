/*
 * Exercises the working-copy models behind the block setup sheets directly, without loading QML.
 * The tests follow one pattern: construct a model from options and a current choice, call the
 * methods a sheet would call, and compare the selection, rows or texts after each step. Most steps
 * build on the state left by the one before, so their order within a test matters. The list models
 * are checked for how ticks combine, the numeric ones for limits, rounding and display text.
 */
#include "features/qbank/presentation/block_setup/block_setup_sheets.h"

#include <gtest/gtest.h>

namespace {

// Keeps the order of the items, which matters because QStringList equality compares position by
// position.
QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

TEST(MultiSelectModelTest, ExclusiveOptionClearsOthersAndLeavesWhenAnotherIsTicked)
{
    MultiSelectModel model(QStringLiteral("Question Status"), QStringLiteral("All Questions"),
                           texts({"Unused", "Incorrect", "Favourites"}), {}, QStringLiteral("Favourites"));
    EXPECT_TRUE(model.allChecked());
    model.toggle(QStringLiteral("Unused"));
    // Ticking the exclusive option drops Unused, and ticking Incorrect afterwards drops Favourites
    // in turn; ordinary options add up.
    model.toggle(QStringLiteral("Favourites"));
    EXPECT_EQ(model.selected(), texts({"Favourites"}));
    model.toggle(QStringLiteral("Incorrect"));
    EXPECT_EQ(model.selected(), texts({"Incorrect"}));
    model.toggle(QStringLiteral("Unused"));
    EXPECT_EQ(model.selected(), texts({"Incorrect", "Unused"}));
    // An empty selection is what counts as "all", so clearing makes allChecked() true again.
    model.clearAll();
    EXPECT_TRUE(model.allChecked());
}

TEST(MultiSelectModelTest, WorksOnACopyInTickOrder)
{
    const QStringList current = texts({"Hard"});
    MultiSelectModel model(QStringLiteral("Difficulty"), QStringLiteral("All"), texts({"Easy", "Medium", "Hard"}),
                           current);
    model.toggle(QStringLiteral("Easy"));
    // The selection follows the order of ticking, not of the options: Hard was there first, so it
    // precedes Easy.
    EXPECT_EQ(model.selected(), texts({"Hard", "Easy"}));
    model.toggle(QStringLiteral("Hard"));
    EXPECT_EQ(model.selected(), texts({"Easy"}));
    EXPECT_EQ(current, texts({"Hard"}));
}

TEST(SubjectChecklistModelTest, ClearAllGivesNoIdsAndRowsShowCounts)
{
    SubjectChecklistModel model({{1, QStringLiteral("Anatomy"), 12}, {2, QStringLiteral("Renal"), 3}}, {2});
    ASSERT_EQ(model.rows()->rowCount(), 2);
    // Looks the role up by name, as a QML delegate does, so renaming countText breaks this check
    // too.
    EXPECT_EQ(model.rows()->data(model.rows()->index(0), model.rows()->roleNames().key("countText")).toString(),
              u"12 Qs");
    model.toggle(1);
    // Compared as a set, so the order in which ids were ticked plays no part.
    EXPECT_EQ(model.selection(), (QSet<qint64>{1, 2}));
    model.clearAll();
    EXPECT_TRUE(model.selectedIds().isEmpty());
}

// One group with three systems, 5 + 4 + 2 = 11 questions, and one with a single system, because
// the tree shows these two kinds differently. Ids are unique across groups, since the selection is
// one flat set of ids.
QList<SetupSystemGroup> groups()
{
    return {
        {QStringLiteral("Cardiovascular"),
         {{1, QStringLiteral("Cardiovascular (Heart)"), 5},
          {2, QStringLiteral("Cardiovascular (Vessels)"), 4},
          {3, QStringLiteral("Cardiovascular (Blood)"), 2}},
         11},
        {QStringLiteral("Renal"), {{4, QStringLiteral("Renal"), 7}}, 7},
    };
}

TEST(SystemsTreeModelTest, AllMixedAndOneSystemGroups)
{
    SystemsTreeModel model(groups(), {1, 2, 3, 4});
    EXPECT_TRUE(model.allSelected());
    model.toggleAll();
    EXPECT_TRUE(model.selection().isEmpty());
    model.toggleAll();
    EXPECT_EQ(model.selection().size(), 4);
    // Empties the selection again, so that the next tick leaves the Cardiovascular group with one
    // of three systems.
    model.toggleAll();

    model.toggleItem(2);
    ASSERT_EQ(model.shownRows().size(), 2); // collapsed header and the one-system group's row
    EXPECT_EQ(model.shownRows()[0].kind, u"group");
    EXPECT_EQ(model.shownRows()[0].checkState, Qt::PartiallyChecked);
    EXPECT_EQ(model.shownRows()[0].countText, u"11 Qs");
    EXPECT_EQ(model.shownRows()[1].kind, u"system");
    EXPECT_EQ(model.shownRows()[1].label, u"Renal");
    // A partly ticked group is filled first, {2} becoming {1, 2, 3}; only a full group is cleared
    // by the toggle.
    model.toggleGroup(QStringLiteral("Cardiovascular"));
    EXPECT_EQ(model.selection(), (QSet<qint64>{1, 2, 3}));
    model.toggleGroup(QStringLiteral("Cardiovascular"));
    EXPECT_TRUE(model.selection().isEmpty());
}

TEST(SystemsTreeModelTest, ExpandedChildrenUseChildLabelsAndSearchKeepsPicks)
{
    SystemsTreeModel model(groups(), {});
    model.toggleExpanded(QStringLiteral("Cardiovascular"));
    // Five rows: the Cardiovascular header, its three children, and Renal, which has no header of
    // its own.
    ASSERT_EQ(model.shownRows().size(), 5);
    // Under its header a child shows only the part in brackets, while a search result shows the
    // full label because no header stands above it.
    EXPECT_EQ(model.shownRows()[1].label, u"Heart");
    EXPECT_EQ(model.shownRows()[1].indent, 20);
    // Matching ignores case, and the single row shows that the group header is left out of the
    // results.
    model.setQuery(QStringLiteral("VESS"));
    ASSERT_EQ(model.shownRows().size(), 1);
    EXPECT_EQ(model.shownRows()[0].label, u"Cardiovascular (Vessels)");
    // Ticked while the filter is on; the pick must survive a query without matches and the return
    // to the full tree.
    model.toggleItem(2);
    model.setQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(model.noMatches());
    model.setQuery(QString());
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(model.selection(), (QSet<qint64>{2}));
}

TEST(NumQuestionsModelTest, ValidatesAndStaysOpenOnBadInput)
{
    // With a maximum of 1 the range is 1 to 1, which leaves a slider nothing to choose.
    NumQuestionsModel one(1, 1);
    EXPECT_FALSE(one.showsSlider());
    NumQuestionsModel model(40, 120);
    EXPECT_TRUE(model.showsSlider());
    EXPECT_EQ(model.hint(), u"1 – 120");
    EXPECT_EQ(model.suffix(), u"/ 120");
    // Covers one below the minimum, no text, one above the maximum of 120, and digits followed by
    // a letter.
    for (const char *bad : {"0", "", "121", "1x"}) {
        SCOPED_TRACE(bad);
        model.setText(QString::fromLatin1(bad));
        // With bad text value() still gives the starting 40, while apply() returns -1 and sets the
        // error.
        EXPECT_EQ(model.value(), 40);
        EXPECT_EQ(model.apply(), -1);
        EXPECT_EQ(model.error(), u"Enter a number between 1 and 120");
    }
    model.setText(QStringLiteral("77"));
    EXPECT_EQ(model.apply(), 77);
    // Slider positions are fractional, so 12.6 is rounded to the whole number 13 before it becomes
    // the text.
    model.setSliderValue(12.6);
    EXPECT_EQ(model.text(), u"13");
    EXPECT_TRUE(model.error().isEmpty());
}

TEST(TimePerQuestionModelTest, ClampsAndHighlightsPresets)
{
    // Starting values outside 15 to 300 are pulled to the nearer limit, where the step in that
    // direction is disabled.
    TimePerQuestionModel low(10, 40);
    EXPECT_EQ(low.value(), 15);
    EXPECT_FALSE(low.canDecrease());
    TimePerQuestionModel high(400, 40);
    EXPECT_EQ(high.value(), 300);
    EXPECT_FALSE(high.canIncrease());

    TimePerQuestionModel model(90, 40);
    // 90 seconds times 40 questions is 3600 seconds, shown as 1 h.
    EXPECT_EQ(model.totalText(), u"Total block time: 1 h for 40 questions");
    // Captures the model by reference, so each call reads the chips as they are at that moment.
    const auto selected = [&model] {
        QStringList labels;
        for (const PresetChip &chip : model.chipRows())
            if (chip.selected)
                labels.append(chip.label);
        return labels;
    };
    EXPECT_EQ(selected(), QStringList{QStringLiteral("90s")});
    // A chip matches within a small tolerance: 0.005 seconds off still highlights 90s, but the
    // half second added below does not.
    model.setValue(90.005);
    EXPECT_EQ(selected(), QStringList{QStringLiteral("90s")});
    // Returns to exactly 90 so that one nudge of half a second gives 90.5, which a double holds
    // exactly and EXPECT_EQ can compare.
    model.setValue(90);
    model.nudge(1);
    EXPECT_EQ(model.value(), 90.5);
    EXPECT_EQ(model.valueText(), u"90.5s");
    EXPECT_TRUE(selected().isEmpty());
}

} // namespace
