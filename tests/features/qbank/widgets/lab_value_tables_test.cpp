/*
 * Checks the bundled lab value tables, the sheet state that filters them and the parser that reads
 * them from JSON. The table tests read LabValueTables::builtIn() directly; the search tests go
 * through LabValuesSheetState, where a key or a flag picks the table and the search text then
 * narrows its rows. Each search case builds its own state, so none depends on the order of the
 * tests. The totals 114 and 119 are expected both of the tables and of the unfiltered sheet, so a
 * change to the bundled data has to be followed in both places.
 */
#include "features/qbank/widgets/lab_value_tables.h"
#include "features/qbank/widgets/lab_values_sheet_state.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/case_table.h"

using namespace Qt::StringLiterals;

namespace {
// Sums over the groups, so a total covers the whole table, the closing group included.
qsizetype rowCount(const QList<LabGroup> &table)
{
    qsizetype n = 0;
    for (const LabGroup &group : table)
        n += group.rows.size();
    return n;
}

// The row of a table by group title and test name.
const std::array<QString, 3> *findRow(const QList<LabGroup> &table, const QString &group, const QString &test)
{
    // Names are compared exactly, with the leading blanks of continuation rows. The returned
    // pointer points into the table passed in, so that table must outlive its use.
    for (const LabGroup &g : table) {
        if (g.title != group)
            continue;
        for (const std::array<QString, 3> &row : g.rows) {
            if (row[0] == test)
                return &row;
        }
    }
    // Null lets the caller stop with a failed assertion before it reads a cell.
    return nullptr;
}

// Reduces rows to their test names, so that an assertion can ask for one name with contains().
QStringList tests(const QList<LabValueRow> &rows)
{
    QStringList out;
    for (const LabValueRow &row : rows)
        out.append(row.test);
    return out;
}

TEST(LabValueTablesTest, TheBundledTablesHoldTheirGroupsAndRowsAndNameTheirSource)
{
    const LabValueTables &tables = LabValueTables::builtIn();
    EXPECT_EQ(tables.nbme().size(), 14);
    // The closing group counts here with its single row, which leaves 113 rows for the other 13
    // groups.
    EXPECT_EQ(rowCount(tables.nbme()), 114);
    EXPECT_EQ(tables.normal().size(), 6);
    EXPECT_EQ(rowCount(tables.normal()), 119);
    EXPECT_FALSE(tables.source().isEmpty());
    // Both tables end with the same closing group.
    const LabGroup bmi{u"Body Mass Index"_s, {{u"BMI (Adult)"_s, u"19–25 kg/m²"_s, u"19–25 kg/m²"_s}}};
    EXPECT_EQ(tables.nbme().last(), bmi);
    EXPECT_EQ(tables.normal().last(), bmi);
    // Every cell holds a value.
    for (const QList<LabGroup> *table : {&tables.nbme(), &tables.normal()}) {
        for (const LabGroup &group : *table) {
            for (const std::array<QString, 3> &row : group.rows) {
                // Trimming makes a cell of blanks count as empty; the message names the group and
                // the test of the row that fails.
                EXPECT_TRUE(std::none_of(row.begin(), row.end(), [](const QString &c) {
                    return c.trimmed().isEmpty();
                })) << qPrintable(group.title + u" / "_s + row[0]);
            }
        }
    }
}

// One expected row: nbme picks the table, group and test find the row, and reference and si are
// its second and third cell.
struct GivenValue {
    const char *name;
    bool nbme;
    QString group;
    QString test;
    QString reference;
    QString si;
};

// The two blanks before names such as "  Random, non-fasting" belong to the stored text and must
// be kept for the row to be found.
const GivenValue kGivenValues[] = {
    {"NbmeSodium", true, u"Serum — Electrolytes"_s, u"Sodium (Na⁺)"_s, u"136–146 mEq/L"_s, u"136–146 mmol/L"_s},
    {"NbmeRandomGlucose", true, u"Serum — Electrolytes"_s, u"  Random, non-fasting"_s, u"<140 mg/dL"_s,
     u"<7.77 mmol/L"_s},
    {"NbmePh", true, u"Gases, Arterial Blood (Room Air)"_s, u"pH"_s, u"7.35–7.45"_s, u"[H⁺] 36–44 nmol/L"_s},
    {"NbmeEveningCortisol", true, u"Serum — Endocrine"_s, u"  — 2000 h"_s, u"<50% of 0800 h"_s,
     u"Fraction of 0800 h: <0.50"_s},
    {"NormalSodium", false, u"Blood, Plasma, Serum"_s, u"Electrolytes — Sodium (Na⁺)"_s, u"136–145 mEq/L"_s,
     u"136–145 mmol/L"_s},
    {"NormalLdh", false, u"Blood, Plasma, Serum"_s, u"Lactate dehydrogenase (LDH)"_s, u"45–90 U/L (100–250 IU/L)"_s,
     u"45–90 U/L (100–250 IU/L)"_s},
    {"NormalUrineSodium", false, u"Urine"_s, u"Sodium, total"_s, u"Varies with diet"_s, u"Varies with diet"_s},
    {"NbmeBmi", true, u"Body Mass Index"_s, u"BMI (Adult)"_s, u"19–25 kg/m²"_s, u"19–25 kg/m²"_s},
    {"NormalBmi", false, u"Body Mass Index"_s, u"BMI (Adult)"_s, u"19–25 kg/m²"_s, u"19–25 kg/m²"_s},
};

TEST(LabValueTablesTest, TheGivenValuesAreStoredExactly)
{
    forEachCase(kGivenValues, [](const GivenValue &c) {
        const std::array<QString, 3> *row = findRow(LabValueTables::builtIn().table(c.nbme), c.group, c.test);
        // This leaves only the lambda, so the cells below are never read through a null pointer.
        ASSERT_TRUE(row);
        EXPECT_EQ((*row)[1], c.reference);
        EXPECT_EQ((*row)[2], c.si);
    });
}

struct KeyCase {
    const char *name;
    QString key;
    bool nbme;
};

// The position of the prefix decides: "STEP1_NBME" holds the letters too late and " NBME" starts
// with a blank, so both choose the normal table, as does a null key.
const KeyCase kKeys[] = {
    {"UpperCase", u"NBME_STEP1"_s, true},      {"MixedCase", u"nBmE-2"_s, true},    {"Exactly", u"nbme"_s, true},
    {"LaterInTheKey", u"STEP1_NBME"_s, false}, {"LeadingSpace", u" NBME"_s, false}, {"Empty", QString(), false},
};

TEST(LabValueTablesTest, OnlyAKeyThatStartsWithNbmeInAnyCaseChoosesTheNbmeTable)
{
    forEachCase(kKeys, [](const KeyCase &c) {
        LabValuesSheetState state;
        state.setBankKey(c.key);
        EXPECT_EQ(state.nbme(), c.nbme);
        EXPECT_EQ(state.title(), c.nbme ? u"NBME Lab Values"_s : u"Normal Lab Values"_s);
    });
}

TEST(LabValueTablesTest, SearchingFemaleShowsContinuationRowsWithoutTheRowAbove)
{
    LabValuesSheetState state;
    state.setNbme(true);
    state.setSearchText(u"Female"_s);
    // The query is kept in lower case, so the cells have to be compared in lower case too.
    EXPECT_EQ(state.query(), u"female"_s);
    const QList<LabValueRow> &rows = state.visibleRows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const LabValueRow &r) {
        return r.test.toLower().contains(u"female"_s) || r.reference.toLower().contains(u"female"_s) ||
               r.si.toLower().contains(u"female"_s);
    }));
    // Each row is judged alone: the continuation row stays although the male row is gone.
    // "Hematocrit — Male" holds "male" but not "female".
    EXPECT_TRUE(tests(rows).contains(u"  — Female"_s));
    EXPECT_FALSE(tests(rows).contains(u"Hematocrit — Male"_s));
    // The iron studies keep their two female rows; the shading and the group marks follow the visible rows.
    QList<LabValueRow> iron;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(iron),
                 [](const LabValueRow &r) { return r.group == u"Serum — Iron Studies"_s; });
    ASSERT_EQ(iron.size(), 2);
    // With two rows left, positions 0 and 1 are counted among the visible rows of the group, and
    // only the second is shaded.
    EXPECT_TRUE(iron[0].firstOfGroup && !iron[0].lastOfGroup && !iron[0].shaded && iron[0].position == 0);
    EXPECT_TRUE(!iron[1].firstOfGroup && iron[1].lastOfGroup && iron[1].shaded && iron[1].position == 1);
    // Groups without a match are left out.
    EXPECT_FALSE(state.visibleGroups().contains(u"Serum — Electrolytes"_s));
}

TEST(LabValueTablesTest, AUnitInLowerCaseMatchesThroughTheSiColumn)
{
    LabValuesSheetState state;
    state.setNbme(true);
    state.setSearchText(u"  NMOL/L "_s);
    // Outer blanks are cut and case is dropped, so "  NMOL/L " becomes "nmol/l".
    EXPECT_EQ(state.query(), u"nmol/l"_s);
    const QStringList shown = tests(state.visibleRows());
    // Their conventional ranges name other units: only the SI column says nmol/L.
    EXPECT_TRUE(shown.contains(u"pH"_s));
    EXPECT_TRUE(shown.contains(u"Cortisol — 0800 h"_s));
    EXPECT_TRUE(shown.contains(u"D-dimer"_s));
    // Sodium is given in mEq/L and mmol/L, and "mmol/l" does not contain "nmol/l".
    EXPECT_FALSE(shown.contains(u"Sodium (Na⁺)"_s));
}

TEST(LabValueTablesTest, BlanksShowEveryRowAndGroupTitlesAreNotSearched)
{
    LabValuesSheetState state;
    state.setNbme(false);
    state.setSearchText(u"   \t"_s);
    // Blanks and a tab trim to an empty query, which filters nothing.
    EXPECT_TRUE(state.query().isEmpty());
    EXPECT_EQ(state.visibleRows().size(), 119);
    EXPECT_EQ(state.visibleGroups().size(), 6);
    // "Sweat" is only a group title.
    state.setSearchText(u"sweat"_s);
    EXPECT_TRUE(state.empty());
}

TEST(LabValueTablesTest, AQueryNoCellHoldsLeavesNothing)
{
    LabValuesSheetState state;
    state.setBankKey(u"NBME"_s);
    state.setSearchText(u"zzz-no-such-test"_s);
    EXPECT_TRUE(state.empty());
    EXPECT_TRUE(state.visibleGroups().isEmpty());
    // Clearing the search brings every row back.
    state.setSearchText(QString());
    // Only the search is cleared; the table chosen by the key stays, so the NBME total returns.
    EXPECT_EQ(state.visibleRows().size(), 114);
}

struct MalformedFile {
    const char *name;
    QByteArray json;
};

// Each entry breaks the format in one place, from text that is no JSON down to a single cell of
// the wrong type.
const MalformedFile kMalformed[] = {
    {"NotJson", "{"},
    {"NotAnObject", "[]"},
    {"NoClosingGroup", R"({"tables":{"nbme":[],"normal":[]}})"},
    {"NoNormalTable", R"({"tables":{"nbme":[]},"closing_group":{"title":"B","rows":[]}})"},
    {"ARowOfTwoCells",
     R"({"tables":{"nbme":[{"title":"G","rows":[["a","b"]]}],"normal":[]},"closing_group":{"title":"B","rows":[]}})"},
    {"ANumberAsCell",
     R"({"tables":{"nbme":[{"title":"G","rows":[["a","b",3]]}],"normal":[]},"closing_group":{"title":"B","rows":[]}})"},
    {"ATitleThatIsNoText",
     R"({"tables":{"nbme":[],"normal":[{"title":null,"rows":[]}]},"closing_group":{"title":"B","rows":[]}})"},
};

TEST(LabValueTablesTest, AFileNotInItsFormatGivesNoTablesRatherThanPartOfThem)
{
    forEachCase(kMalformed, [](const MalformedFile &c) { EXPECT_TRUE(LabValueTables::parse(c.json).isEmpty()); });
    // The smallest sound file: "nbme" holds G and gets the closing group B, which makes two
    // groups; "normal" is empty and gets B alone.
    const LabValueTables sound =
        LabValueTables::parse(R"({"tables":{"nbme":[{"title":"G","rows":[["a","b","c"]]}],"normal":[]},)"
                              R"("closing_group":{"title":"B","rows":[["x","y","z"]]}})");
    ASSERT_EQ(sound.nbme().size(), 2);
    EXPECT_EQ(sound.normal().size(), 1);
    EXPECT_EQ(sound.normal().first().title, u"B"_s);
}
} // namespace
