/*
 * Pins down the rules that decide whether a selected text belongs to a highlight already saved. A
 * selection is cleaned, reduced to a key without spaces or case, and compared with the highlights'
 * keys by containment or by shared chunks of 14 units; the best match in the same zone gives the
 * id. The tests follow these stages in that order, mostly as tables whose rows run as separate
 * parameterized tests, so a failure in an early table can explain failures in the later ones.
 */
#include "features/qbank/presentation/quiz_highlight_rules.h"

#include <gtest/gtest.h>

#include "support/case_table.h"

using namespace Qt::StringLiterals;
using namespace QuizHighlightRules;
using Json = nlohmann::ordered_json;

namespace {
// ---- the cleaning of a selected text

struct NormalizeCase {
    const char *name;
    QString text;
    QString expected;
};

// Each row isolates one cleaning rule, except where rules meet. In the line break row, two breaks
// with blanks around them shrink to a single break, and a carriage return with a line feed also
// counts as one, giving three lines without stray spaces.
const NormalizeCase kNormalizeCases[] = {
    {"NoBreakSpaceIsASpace", u"renal\u00A0artery"_s, u"renal artery"_s},
    {"SoftHyphenGoes", u"hyper\u00ADtension"_s, u"hypertension"_s},
    {"ZeroWidthCharactersGo", u"a\u200Bb\u200Cc\u200Dd\uFEFFe"_s, u"abcde"_s},
    {"CurlyDoubleQuotesStraight", u"\u201Cfever\u201D"_s, u"\"fever\""_s},
    {"CurlySingleQuotesStraight", u"\u2018it\u2019s\u2019"_s, u"'it's'"_s},
    {"DashesAreHyphens", u"2\u20133 and 4\u20145"_s, u"2-3 and 4-5"_s},
    {"SpaceRunsAreOneSpace", u"a \t\u2003\u3000 b"_s, u"a b"_s},
    {"LineBreaksKeepOneAndLoseTheirSpaces", u"first  \n\n   second\r\nthird"_s, u"first\nsecond\nthird"_s},
    {"TrimmedBothEnds", u"\n  \u00A0 text \u2009 \n"_s, u"text"_s},
    // The soft hyphen goes before the spaces fold, so a space beside it stays one space.
    {"OrderOfTheSteps", u"a \u00AD b"_s, u"a b"_s},
    {"EmptyStaysEmpty", u""_s, u""_s},
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, CleansTheSelectionAsSaved)
{
    EXPECT_EQ(_normalizeSelected(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalizeTest, ::testing::ValuesIn(kNormalizeCases), caseName);

TEST(QuizHighlightRulesTest, ZoneNamesFallBackToQuestion)
{
    // The zone is trimmed and lower-cased before it is compared. A name that is not known, a JSON
    // null and a number all end as "question", so malformed saved data still lands in a usable
    // zone.
    EXPECT_EQ(_normHlZone(u" Explanation "_s), u"explanation"_s);
    EXPECT_EQ(_normHlZone(u"stem"_s), u"question"_s);
    EXPECT_EQ(_normHlZone(Json()), u"question"_s);
    EXPECT_EQ(_normHlZone(Json(3)), u"question"_s);
    EXPECT_EQ(_normHlZone(Json("EXPLANATION")), u"explanation"_s);
}

TEST(QuizHighlightRulesTest, KeysDropEveryUnicodeSpaceAndCase)
{
    // Unlike the cleaned text, the key loses line breaks and single spaces too, while punctuation
    // such as the parentheses stays.
    EXPECT_EQ(overlapKey(u"Renal\u00A0Artery\u2003Stenosis\n(RAS)"_s), u"renalarterystenosis(ras)"_s);
    // Quotes and dashes are straightened as in the cleaning, so a typographic and a plain version
    // of the same text share one key.
    EXPECT_EQ(overlapKey(u"\u201CA\u201D \u2013 b"_s), u"\"a\"-b"_s);
}

// ---- overlap of two keys

struct OverlapCase {
    const char *name;
    QString a;
    QString b;
    bool expected;
};

// 28 units: chunks 1-14, 15-28 and again the last 14.
const QString k28 = u"abcdefghijklmnopqrstuvwxyz01"_s;

// The bar is at least half of the shorter key's chunks. For 28 units the last 14 alone score 2 of
// 3 and pass, the first 14 alone score 1 of 3 and fail; for 20 units 1 of 2 is enough. The empty
// key needs a rule of its own, because an empty string is contained in any string and would
// otherwise match everything.
const OverlapCase kOverlapCases[] = {
    {"EmptyNever", u""_s, u"abc"_s, false},
    {"Equal", u"ab"_s, u"ab"_s, true},
    {"ContainedShortKey", u"xabx"_s, u"ab"_s, true},
    {"ContainingShortKey", u"ab"_s, u"xabx"_s, true},
    // Below 10 units only containment counts.
    {"ShortKeyWithoutContainment", u"abcdefghi"_s, u"zzabcdefghzz"_s, false},
    // From 10 to 13 no chunk fits.
    {"ThirteenUnitsWithoutContainment", u"abcdefghijklm"_s, u"abcdefghijklXabcdefghijkl"_s, false},
    // 14 units: one chunk, which is the whole key.
    {"FourteenUnitsNeedsItsChunk", u"abcdefghijklmn"_s, u"abcdefghijklmXX"_s, false},
    // 28 units against a longer key holding the first and the last 14 (the last counts twice).
    {"TwentyEightTwoOfThreeChunks", k28, u"--"_s + k28.left(14) + u"|"_s + k28.right(14) + u"--"_s, true},
    {"TwentyEightLastChunkOnly", k28, u"--"_s + k28.right(14) + u"------------------"_s, true},
    {"TwentyEightFirstChunkOnly", k28, u"--"_s + k28.left(14) + u"------------------"_s, false},
    // 20 units: chunk 1-14 and the last 14 (7-20); one of two is half.
    {"TwentyUnitsHalfTheChunks", u"abcdefghijklmnopqrst"_s, u"xxabcdefghijklmnxxxxxxxx"_s, true},
    {"TwentyUnitsNoChunk", u"abcdefghijklmnopqrst"_s, u"abcdefghijklmXnopqrstuvw"_s, false},
    // The shorter one on equal lengths is the first.
    {"EqualLengthsDiffer", u"abcdefghijklmnopqrstuvwxyz01"_s, u"abcdefghijklmnXXXXXXXXXXXXXX"_s, false},
};

class OverlapTest : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlapTest, FollowsTheChunkRule)
{
    EXPECT_EQ(overlaps(GetParam().a, GetParam().b), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverlapTest, ::testing::ValuesIn(kOverlapCases), caseName);

// ---- the best overlapping highlight

Json highlight(Json id, const char *text, Json zone = "question")
{
    // Id and zone are taken as JSON and not as text, so that the rows can pass a number as id or a
    // null zone, as saved data may hold them.
    return Json{{"id", std::move(id)}, {"zone", std::move(zone)}, {"selected_text", text}, {"color", "yellow"}};
}

struct BestCase {
    const char *name;
    std::vector<Json> highlights;
    QString zone;
    QString selection;
    // No value means that no highlight overlaps; it is not the same as an empty id.
    std::optional<QString> expected;
};

// Ranking goes by equality of keys first, then by the score. "Artery" picks the highlight "artery"
// over a longer one containing it, but with no equal key the longer containing highlight wins. In
// the tie, "abcXYZ" and "XYZabc" both have 6 units inside "abcXYZabc", so list order decides. In
// the cleaning row both sides reduce to the key "it's"2-3mg with its double quotes, although one
// has a space before mg and the other a soft hyphen. A one-letter selection finds nothing, even
// beside an identical highlight.
const BestCase kBestCases[] = {
    {"NothingSaved", {}, u"question"_s, u"renal artery"_s, std::nullopt},
    {"SelectionTooShort", {highlight("1", "a")}, u"question"_s, u" a "_s, std::nullopt},
    // A highlighted phrase and one more word: the highlight, not the colours.
    {"PhraseAndOneMoreWord",
     {highlight("1", "renal artery stenosis")},
     u"question"_s,
     u"renal artery stenosis causes"_s,
     u"1"_s},
    {"LongerContainingWins",
     {highlight("short", "artery stenosis"), highlight("long", "renal artery stenosis in the young")},
     u"question"_s,
     u"artery"_s,
     u"long"_s},
    {"ExactAlwaysWins",
     {highlight("long", "renal artery stenosis"), highlight("exact", "artery")},
     u"question"_s,
     u"Artery"_s,
     u"exact"_s},
    {"EqualScoresFirstWins",
     {highlight("first", "abcXYZ"), highlight("second", "XYZabc")},
     u"question"_s,
     u"abcXYZabc"_s,
     u"first"_s},
    {"DiffersOnlyByCleaning",
     {highlight("1", "\"It's\" 2-3 mg")},
     u"question"_s,
     u"\u201CIT\u2019S\u201D\u00A0 2\u20133\u00ADmg"_s,
     u"1"_s},
    {"OtherZoneIgnored",
     {highlight("1", "renal artery", "explanation")},
     u"question"_s,
     u"renal artery"_s,
     std::nullopt},
    {"MissingZoneIsQuestion", {highlight("1", "renal artery", Json())}, u"question"_s, u"renal artery"_s, u"1"_s},
    {"NumericIdAsText", {highlight(42, "renal artery")}, u"question"_s, u"renal artery"_s, u"42"_s},
    {"EmptyIdSkipped",
     {highlight("", "renal artery"), highlight("2", "renal artery stenosis")},
     u"question"_s,
     u"renal artery"_s,
     u"2"_s},
};

class BestOverlapTest : public ::testing::TestWithParam<BestCase> {};

TEST_P(BestOverlapTest, PicksTheBestScore)
{
    const BestCase &c = GetParam();
    // The id map is empty here, so the ids come back as they stand in the list.
    EXPECT_EQ(_overlappingHighlightId(c.highlights, c.zone, c.selection, {}), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BestOverlapTest, ::testing::ValuesIn(kBestCases), caseName);

TEST(QuizHighlightRulesTest, TheWinnerIsMappedToItsSavedId)
{
    // The list still carries the temporary id while the map knows the saved one; the result must
    // be 901, the id the map gives for the winner.
    const std::vector<Json> list{highlight("tmp_1", "renal artery")};
    const QHash<QString, QString> saved{{u"tmp_1"_s, u"901"_s}};
    EXPECT_EQ(_overlappingHighlightId(list, u"question"_s, u"renal artery"_s, saved), u"901"_s);
}
} // namespace
