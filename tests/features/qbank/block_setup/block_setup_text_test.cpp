#include "features/qbank/domain/block_setup_text.h"

#include <gtest/gtest.h>

#include "support/case_table.h"

using namespace BlockSetupText;

namespace {

struct QidCase {
    const char *name;
    QString text;
    QList<qint64> ids;
};

class ParseQidsTest : public ::testing::TestWithParam<QidCase> {};

TEST_P(ParseQidsTest, ReadsIdsInTypedOrder)
{
    EXPECT_EQ(parseQids(GetParam().text), GetParam().ids);
}

const QidCase kQidCases[] = {
    {"CommasAndSpaces", QStringLiteral("12, 7 9,,3"), {12, 7, 9, 3}},
    {"LeadingAndTrailingSeparators", QStringLiteral(" ,, 5 ,\t\n6, "), {5, 6}},
    {"PiecesWithLettersDropped", QStringLiteral("4 a5 6b 7"), {4, 7}},
    {"OnlyLetters", QStringLiteral("abc, def"), {}},
    {"LeadingZeroIsDecimal", QStringLiteral("0123"), {123}},
    {"HexPrefix", QStringLiteral("0x1A 0X1a"), {26}},
    {"Signs", QStringLiteral("+5 -3"), {5, -3}},
    {"DuplicatesKeepFirst", QStringLiteral("9 3 9 3 1"), {9, 3, 1}},
    {"OutOfRangeDropped", QStringLiteral("99999999999999999999 2"), {2}},
    {"BareSignOrPrefixDropped", QStringLiteral("- + 0x 8"), {8}},
    {"DoubleSignDropped", QStringLiteral("--4 +-4 4"), {4}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ParseQidsTest, ::testing::ValuesIn(kQidCases), caseName);

TEST(BlockSetupTextTest, FormatsSecondsAndDurations)
{
    EXPECT_EQ(fmtSeconds(90), u"90s");
    EXPECT_EQ(fmtSeconds(37.5), u"37.5s");
    EXPECT_EQ(fmtDuration(3600), u"1 h");
    EXPECT_EQ(fmtDuration(90), u"1 min 30 sec");
    EXPECT_EQ(fmtDuration(136.5), u"2 min 16.5 sec");
    EXPECT_EQ(fmtDuration(0), u"0 sec");
    EXPECT_EQ(fmtDuration(3661.25), u"1 h 1 min 1.5 sec"); // 1.25 rounds half up to 1.5
    EXPECT_EQ(fmtDuration(59.76), u"1 min");
    EXPECT_EQ(fmtDuration(90 * 40), u"1 h");
    EXPECT_EQ(timePerQuestionLabel(90, 40), u"90s per Q  (1 h total)");
    EXPECT_EQ(timePerQuestionLabel(45.5, 3), u"45.5s per Q  (2 min 16.5 sec total)");
}

TEST(BlockSetupTextTest, SelectionLabels)
{
    EXPECT_EQ(selectionLabel(QStringLiteral("All"), {}, false), u"All");
    EXPECT_EQ(selectionLabel(QStringLiteral("All Subjects"), {QStringLiteral("A"), QStringLiteral("B")}, true),
              u"All Subjects");
    EXPECT_EQ(selectionLabel(QStringLiteral("All"), {QStringLiteral("Hard")}, false), u"Hard");
    EXPECT_EQ(selectionLabel(QStringLiteral("All"), {QStringLiteral("Easy"), QStringLiteral("Hard")}, false),
              u"2 selected");
}

TEST(BlockSetupTextTest, HighlightsMatchesInAnyCase)
{
    const QList<Span> spans = highlightSpans(QStringLiteral("Heart rate and HEART sounds"), QStringLiteral("heart"));
    const QList<Span> expected{{QStringLiteral("Heart"), true},
                               {QStringLiteral(" rate and "), false},
                               {QStringLiteral("HEART"), true},
                               {QStringLiteral(" sounds"), false}};
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(highlightSpans(QStringLiteral("aaaa"), QStringLiteral("aa")),
              (QList<Span>{{QStringLiteral("aa"), true}, {QStringLiteral("aa"), true}}));
    EXPECT_EQ(highlightSpans(QStringLiteral("text"), QString()), (QList<Span>{{QStringLiteral("text"), false}}));
}

TEST(BlockSetupTextTest, LetterThatGrowsWhenLowerCasedShiftsNoMatch)
{
    // "İ" lower-cases to two code units; the match must still cover "heart" in the text as shown.
    const QString text = QStringLiteral("İİİ heart İ");
    ASSERT_GT(text.toLower().size(), text.size());
    const QList<Span> spans = highlightSpans(text, QStringLiteral("HEART"));
    const QList<Span> expected{
        {QStringLiteral("İİİ "), false}, {QStringLiteral("heart"), true}, {QStringLiteral(" İ"), false}};
    EXPECT_EQ(spans, expected);
}

TEST(BlockSetupTextTest, ChildLabels)
{
    EXPECT_EQ(childLabel(QStringLiteral("Cardiovascular (Heart)"), QStringLiteral("Cardiovascular")), u"Heart");
    EXPECT_EQ(childLabel(QStringLiteral("Cardiovascular - Vessels"), QStringLiteral("Cardiovascular")), u"- Vessels");
    EXPECT_EQ(childLabel(QStringLiteral("Renal"), QStringLiteral("Cardiovascular")), u"Renal");
    EXPECT_EQ(childLabel(QStringLiteral("Renal"), QStringLiteral("Renal")), u"Renal");
}

} // namespace
