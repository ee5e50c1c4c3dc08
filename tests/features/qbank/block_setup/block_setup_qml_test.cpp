/*
 * Loads the QML sheets and dialogs of block setup through a QmlRig and checks that they work with
 * their C++ models. Both tests build the models, start the rig, load a sheet by its resource URL
 * with the model passed as the `model` property, and then look at warnings, item properties and
 * model state. A click therefore has to travel from the QML row into the model and back to the
 * row's `checked` property.
 */
#include "features/qbank/presentation/block_setup/block_setup_sheets.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include "support/qml_rig.h"

using namespace Qt::StringLiterals;

namespace {

QUrl sheetUrl(const QString &file)
{
    return QUrl(u"qrc:/Torvane/features/qbank/screens/block_setup/"_s + file);
}

// The last number of a group is the sum of its systems' counts, 5 + 4 = 9 for Cardiovascular, and
// is written by hand, so change both together.
QList<SetupSystemGroup> groups()
{
    return {{u"Cardiovascular"_s, {{1, u"Cardiovascular (Heart)"_s, 5}, {2, u"Cardiovascular (Vessels)"_s, 4}}, 9},
            {u"Renal"_s, {{3, u"Renal"_s, 7}}, 7}};
}

// Every sheet and dialog of the block setup screen loads with its working copy, without a QML warning.
TEST(BlockSetupSheetsQmlTest, EverySheetLoadsWithItsModel)
{
    // The working copies outlive the rig, as the screen keeps them past the sheets.
    MultiSelectModel difficulty(u"Difficulty"_s, u"All"_s, {u"Easy"_s, u"Medium"_s, u"Hard"_s}, {u"Hard"_s});
    MultiSelectModel mode(u"Test Mode"_s, QString(), {u"Tutor"_s, u"Timed"_s}, {u"Tutor"_s});
    SubjectChecklistModel subjects({{1, u"Anatomy"_s, 12}, {2, u"Renal"_s, 3}}, {2});
    SystemsTreeModel systems(groups(), {1});
    NumQuestionsModel number(40, 120);
    TimePerQuestionModel time(90, 40);
    QmlRig rig;
    rig.start();
    const QList<std::pair<QString, QObject *>> sheets{
        {u"MultiSelectSheet.qml"_s, &difficulty},
        {u"ModeSheet.qml"_s, &mode},
        {u"SubjectSheet.qml"_s, &subjects},
        {u"SystemsTreeSheet.qml"_s, &systems},
        {u"NumQuestionsDialog.qml"_s, &number},
        {u"TimePerQuestionDialog.qml"_s, &time},
        {u"QidSheet.qml"_s, nullptr},
    };
    for (const auto &[file, model] : sheets) {
        // The checks below are shared by the whole loop, so the trace is what names the sheet in a
        // failure message.
        SCOPED_TRACE(file.toStdString());
        QVariantMap properties;
        // QidSheet.qml is listed with a null model, and for it the property is left out instead of
        // being set to null.
        if (model)
            properties.insert(u"model"_s, QVariant::fromValue(model));
        QQuickItem *sheet = rig.load(sheetUrl(file), properties);
        ASSERT_NE(sheet, nullptr) << rig.warningText().toStdString();
        EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
    }
}

// Clicks on the rows of the multi-select sheet change its working copy: an option, then the all-row.
TEST(BlockSetupSheetsQmlTest, RowsOfTheMultiSelectSheetChangeItsCopy)
{
    // Starts with Unused ticked, so the click on Favourites has something to clear; the last
    // argument makes Favourites the exclusive option.
    MultiSelectModel status(u"Question Status"_s, u"All Questions"_s, {u"Unused"_s, u"Incorrect"_s, u"Favourites"_s},
                            {u"Unused"_s}, u"Favourites"_s);
    QmlRig rig;
    rig.start();
    ASSERT_NE(rig.load(sheetUrl(u"MultiSelectSheet.qml"_s), {{u"model"_s, QVariant::fromValue(&status)}}), nullptr);
    QQuickItem *favourites = rig.findItem(u"option_Favourites"_s);
    ASSERT_NE(favourites, nullptr);
    rig.click(favourites);
    EXPECT_EQ(status.selected(), QStringList{u"Favourites"_s});
    // Reads the item found before the click, so the row must update in place; a rebuilt row would
    // leave this pointer dangling.
    EXPECT_TRUE(favourites->property("checked").toBool());
    EXPECT_FALSE(rig.findItem(u"option_Unused"_s)->property("checked").toBool());
    rig.click(rig.findItem(u"allRow"_s));
    EXPECT_TRUE(status.allChecked());
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

} // namespace
