#include "core/offline/db/offline_question_row.h"
#include "core/offline/device_storage.h"
#include "core/offline/download_service.h"
#include "core/offline/models/download_state.h"

#include "support/case_table.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace Qt::Literals::StringLiterals;

namespace {
BankDownloadState state(DownloadPhase phase, int dq = 0, int tq = 0, int md = 0, int mt = 0)
{
    BankDownloadState s = BankDownloadState::of(QStringLiteral("step1"), 1, QStringLiteral("Step 1"), phase);
    s.downloadedQ = dq;
    s.totalQuestions = tq;
    s.mediaDownloaded = md;
    s.mediaTotal = mt;
    return s;
}

struct ProgressCase {
    const char *name;
    BankDownloadState state;
    double progress;
    const char *percent;
};
const ProgressCase kProgress[] = {
    {"QuestionsHalfway", state(DownloadPhase::downloadingQuestions, 60, 120), 1.0 / 6.0, "17%"},
    {"QuestionsWithoutTotal", state(DownloadPhase::downloadingQuestions, 50, 0), 0.0, "0%"},
    {"UserDataFixed", state(DownloadPhase::downloadingUserData, 120, 120), 0.3833333333333333, "38%"},
    {"MediaWithoutTotal", state(DownloadPhase::downloadingMedia), 2.0 / 3.0, "67%"},
    {"MediaFiftyOfThreeHundred", state(DownloadPhase::downloadingMedia, 0, 0, 50, 300), 2.0 / 3.0 + 50.0 / 900.0,
     "72%"},
    {"Ready", state(DownloadPhase::ready), 1.0, "100%"},
    {"PausedIsZero", state(DownloadPhase::paused, 100, 120, 10, 20), 0.0, "0%"},
    {"ErrorIsZero", state(DownloadPhase::error, 100, 120), 0.0, "0%"},
    {"UpdatingIsZero", state(DownloadPhase::updating, 100, 120), 0.0, "0%"},
};

class DownloadProgressTest : public ::testing::TestWithParam<ProgressCase> {};
TEST_P(DownloadProgressTest, FollowsThePhase)
{
    EXPECT_DOUBLE_EQ(GetParam().state.overallProgress(), GetParam().progress);
    EXPECT_EQ(GetParam().state.percentText(), QString::fromLatin1(GetParam().percent));
}
INSTANTIATE_TEST_SUITE_P(Cases, DownloadProgressTest, ::testing::ValuesIn(kProgress), caseName);
} // namespace

TEST(DownloadStateLabels, SizeEtaAndBandwidthReadAsTheButtonShowsThem)
{
    const auto size = [](qint64 bytes) { return state(DownloadPhase::ready).copyWith(bytes).sizeLabel(); };
    EXPECT_EQ(size(0), QString());
    EXPECT_EQ(size(1023), QStringLiteral("1 KB"));
    EXPECT_EQ(size(1048575), QStringLiteral("1024 KB"));
    EXPECT_EQ(size(1048576), QStringLiteral("1.0 MB"));
    EXPECT_EQ(size(1073741824), QStringLiteral("1.0 GB"));
    EXPECT_EQ(size(qint64(1.25 * 1048576)), QStringLiteral("1.3 MB")); // halves away from zero

    const auto eta = [](std::optional<int> seconds) {
        BankDownloadState s = state(DownloadPhase::downloadingMedia);
        s.etaSeconds = seconds;
        return s.etaLabel();
    };
    EXPECT_EQ(eta(std::nullopt), QString());
    EXPECT_EQ(eta(0), QString());
    EXPECT_EQ(eta(45), QStringLiteral("45s"));
    EXPECT_EQ(eta(59), QStringLiteral("59s"));
    EXPECT_EQ(eta(60), QStringLiteral("1m"));
    EXPECT_EQ(eta(61), QStringLiteral("1m 1s"));
    EXPECT_EQ(eta(125), QStringLiteral("2m 5s"));

    const auto speed = [](std::optional<double> mbps) {
        BankDownloadState s = state(DownloadPhase::downloadingMedia);
        s.speedMbps = mbps;
        return s.bandwidthLabel();
    };
    EXPECT_EQ(speed(std::nullopt), QString());
    EXPECT_EQ(speed(0), QString());
    EXPECT_EQ(speed(2), QStringLiteral("2.0 MB/s"));
    EXPECT_EQ(speed(1.25), QStringLiteral("1.3 MB/s"));

    EXPECT_EQ(state(DownloadPhase::downloadingMedia, 3, 10, 4, 9).toString(),
              QStringLiteral("BankDownloadState(step1, DownloadPhase.downloadingMedia, q:3/10, m:4/9)"));
    EXPECT_EQ(DeviceStorage::formatBytes(2200000000), QStringLiteral("2.0 GB"));
    EXPECT_EQ(DeviceStorage::formatBytes(2000000000), QStringLiteral("1.9 GB"));
    EXPECT_EQ(DeviceStorage::formatBytes(1000000000), QStringLiteral("954 MB"));
    EXPECT_EQ(DeviceStorage::formatBytes(1023), QStringLiteral("1 KB"));
    EXPECT_EQ(DownloadService::_spaceNeeded(1000000000), 2200000000);
}

TEST(DownloadStateRows, OnlyAllThreeFlagsReadReady)
{
    const Json full{{"step_key", "step2"}, {"step_int", 2},     {"bank_name", "Step 2 CK"},    {"total_questions", 120},
                    {"downloaded_q", 120}, {"media_total", 30}, {"media_downloaded", nullptr}, {"phase1_done", 1},
                    {"phase2_done", 1},    {"phase3_done", 1}};
    const BankDownloadState ready = BankDownloadState::fromDbRow(full);
    EXPECT_EQ(ready.phase, DownloadPhase::ready);
    EXPECT_EQ(ready.stepKey, QStringLiteral("step2"));
    EXPECT_EQ(ready.stepInt, 2);
    EXPECT_EQ(ready.bankName, QStringLiteral("Step 2 CK"));
    EXPECT_EQ(ready.totalQuestions, 120);
    EXPECT_EQ(ready.mediaTotal, 30);
    EXPECT_EQ(ready.mediaDownloaded, 0); // missing counts 0
    EXPECT_EQ(ready.sizeBytes, 0);
    for (const char *flag : {"phase1_done", "phase2_done", "phase3_done"}) {
        Json partial = full;
        partial[flag] = 0;
        EXPECT_EQ(BankDownloadState::fromDbRow(partial).phase, DownloadPhase::notDownloaded) << flag;
        EXPECT_EQ(BankDownloadState::fromDbRow(partial).downloadedQ, 120) << flag;
    }
}

namespace {
struct ReasonCase {
    const char *name;
    DownloadRunError error;
    QString reason;
    QString text;
};
const ReasonCase kReasons[] = {
    {"Failure", DownloadRunError::of({u"box_unavailable"_s, u"media box response missing required fields"_s}),
     u"box_unavailable"_s, u"media box response missing required fields"_s},
    {"ClientError",
     {DownloadRunError::Kind::network, {}, u"Request timed out."_s},
     u"network"_s,
     u"Request timed out."_s},
    {"ClientErrorWithoutText", {DownloadRunError::Kind::network, {}, {}}, u"network"_s, u"Network error"_s},
    {"OutOfSpace",
     {DownloadRunError::Kind::install,
      {},
      u"Not enough storage space to unpack this qbank. Free up space and try "_s
      u"again."_s},
     u"insufficient_storage"_s,
     u"BoxInstallException: Not enough storage space to unpack this qbank. Free up space and try again."_s},
    {"ShaMismatch",
     {DownloadRunError::Kind::install, {}, u"SHA-256 mismatch"_s},
     u"sha_mismatch"_s,
     u"BoxInstallException: SHA-256 mismatch"_s},
    {"Other", {DownloadRunError::Kind::other, {}, u"boom"_s}, u"unknown"_s, u"boom"_s},
};
class DownloadReasonTest : public ::testing::TestWithParam<ReasonCase> {};
TEST_P(DownloadReasonTest, NamesTheFailure)
{
    EXPECT_EQ(DownloadService::_failureReason(GetParam().error), GetParam().reason);
    EXPECT_EQ(GetParam().error.stateText(), GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Cases, DownloadReasonTest, ::testing::ValuesIn(kReasons), caseName);
} // namespace

TEST(DownloadQuestionRows, ConvertEachColumnAsTheDownloadFormSendsIt)
{
    const Json q{{"id", 7},
                 {"title", 12},
                 {"corrAns", Json::array({2, 3})},
                 {"isSATA", true},
                 {"subId", "12"},
                 {"sysId", "x"},
                 {"subIds", ",6,7,"},
                 {"pplTaken", 10.0},
                 {"otherMediasList", Json::array({"a.png"})},
                 {"parentQId", nullptr}};
    const auto row = DownloadService::_questionRow(q, QStringLiteral("step1"), 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->questionId, 7);
    EXPECT_EQ(row->title, QStringLiteral("12"));
    EXPECT_EQ(row->questionHtml, QString());
    EXPECT_EQ(row->answersJson, QStringLiteral("[]"));
    EXPECT_EQ(row->refsJson, QStringLiteral("[]"));
    EXPECT_EQ(row->corrAns, QStringLiteral("[2,3]"));
    EXPECT_TRUE(row->isSata);
    EXPECT_EQ(row->subId, 12);
    EXPECT_EQ(row->sysId, std::nullopt);
    EXPECT_EQ(row->subIds, QStringLiteral(",6,7,"));
    EXPECT_EQ(row->sysIds, std::nullopt);
    EXPECT_EQ(row->pplTaken, std::nullopt); // "10.0" is no whole-number text
    EXPECT_EQ(row->otherMedias, QStringLiteral("[\"a.png\"]"));
    EXPECT_EQ(row->parentQId, std::nullopt);
    EXPECT_EQ(row->mediaName, std::nullopt);

    const auto single = DownloadService::_questionRow(Json{{"id", 8}, {"corrAns", 4}}, QStringLiteral("s"), 1);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->corrAns, QStringLiteral("4"));
    EXPECT_EQ(DownloadService::_questionRow(Json{{"id", 9}}, QStringLiteral("s"), 1)->corrAns, QString());
    QString why;
    EXPECT_FALSE(DownloadService::_questionRow(Json{{"id", "9"}}, QStringLiteral("s"), 1, &why));
    EXPECT_FALSE(why.isEmpty());
}
