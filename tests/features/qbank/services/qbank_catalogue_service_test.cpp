/*
 * Exercises a bank service's category list, offline sizes, per-bank metadata and account reset,
 * and the bookmarks controller on top of a downloaded bank. The fixture builds services on a
 * shared API client, database and movable wall clock; tests script server answers, move the clock,
 * then check results against request counts and the files written to disk. A second service stands
 * for a later program run that shares the cache file with the first. File saves go on after a call
 * has answered, so a test that needs the saved file first waits for backgroundWork() to reach
 * zero. The grouping and parsing rules are tested without the fixture.
 */
#include "features/qbank/services/qbank_service.h"

#include "core/offline/offline_db.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/presentation/controllers/qbank_bookmarks_controller.h"
#include "features/qbank/presentation/quiz_route.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/quiz_service_fixture.h"
#include "support/wait_for.h"

#include <chrono>
#include <functional>
#include <memory>

namespace {
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr qint64 kSecond = 1'000'000; // the service's clock is in microseconds

// The catalogue, sizes and metadata of a QBankService over the local study service (real TLS) and a real SQLCipher
// file, with a wall clock the test moves.
class QBankServiceTest : public QuizServiceFixture {
protected:
    void SetUp() override
    {
        QuizServiceFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it must be
        // checked here before makeService() uses the client and database the base prepares.
        if (HasFatalFailure())
            return;
        catalogue = makeService();
    }

    // Lets both services finish their background work before destroying them, because that work
    // can still call the db and now lambdas, which read this fixture's members.
    void TearDown() override
    {
        for (QBankService *service : {catalogue.get(), second.get()}) {
            // second stays null in tests that create no second service.
            if (service) {
                EXPECT_TRUE(waitUntil([service] { return service->backgroundWork() == 0; }));
            }
        }
        // The services go before the base TearDown because they hold a raw pointer to the API
        // client and a callback into the database, neither of which they own.
        catalogue.reset();
        second.reset();
        QuizServiceFixture::TearDown();
    }

    // The parameter is the limit for the metadata request that completes local data; one test
    // shortens it to 300 ms so that it need not wait long.
    std::unique_ptr<QBankService> makeService(std::chrono::milliseconds metaTimeout = 15s)
    {
        QBankService::Dependencies deps;
        deps.api = api.get();
        // Database and clock are passed as lambdas, not values, so a service already built sees
        // each later change of wallMicros.
        deps.db = [this] { return db.get(); };
        deps.now = [this] { return wallMicros; };
        deps.metaFallbackTimeout = metaTimeout;
        return std::make_unique<QBankService>(std::move(deps));
    }

    // Counts come from the request log, so they start again at zero after clearLogs().
    int categoryRequests() const { return requestsMentioning(QStringLiteral("/api/categories")); }
    int metaRequests() const { return requestsMentioning(QStringLiteral("/api/meta")); }

    // Puts arbitrary bytes where the catalogue is read from. The path comes from the first
    // service, so tests that read through second rely on both services using the same file. The
    // file is closed when the helper returns, before a service reads it.
    void writeCacheFile(const QByteArray &bytes)
    {
        const QString path = catalogue->_cacheFile();
        // The directory may not exist yet when nothing has been saved in this test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Builds a valid catalogue file with one category and one bank. The time is in milliseconds
    // while the service's clock is in microseconds, so callers pass wallMicros / 1000, for example
    // 1'800'000'000'000.
    static QByteArray cacheWith(qint64 tsMillis, const QString &name = QStringLiteral("Saved"))
    {
        Json data = Json::array(
            {Json{{"name", name.toStdString()},
                  {"desc", ""},
                  {"logo_url", ""},
                  {"accent", "#2a7a74"},
                  {"icon_bg", "#e8f5f4"},
                  {"border", "#b2dfdb"},
                  {"banks", Json::array({Json{{"step", 1}, {"key", "step1"}, {"name", "Step 1"}, {"count", 60}}})}}});
        return QByteArray::fromStdString(Json{{"ts", tsMillis}, {"data", data}}.dump());
    }

    // A downloaded question of step 9 with the given tags.
    void addQuestion(qint64 id, std::optional<qint64> subId, std::optional<QString> subName,
                     std::optional<qint64> sysId, std::optional<QString> sysName, std::optional<QString> sysIds = {},
                     std::optional<QString> subIds = {})
    {
        OfflineQuestionRow row;
        row.stepKey = QStringLiteral("step9");
        row.stepInt = 9;
        row.questionId = id;
        row.questionHtml = QStringLiteral("<p>q</p>");
        row.explanationHtml = QStringLiteral("<p>e</p>");
        row.answersJson = QStringLiteral("[]");
        row.subId = subId;
        row.subName = std::move(subName);
        row.sysId = sysId;
        row.sysName = std::move(sysName);
        // A list of ids is wrapped in commas, as in ",6,10,"; when it is left out, the question
        // has just its single sysId.
        row.sysIds = std::move(sysIds);
        row.subIds = std::move(subIds);
        value(db->insertQuestion(row));
    }

    // Saves through the service's own writer and waits for it, so a following getMeta() finds a
    // complete file of the expected form.
    void writeMetaFile(qint64 step, const Json &object) { ASSERT_TRUE(done(catalogue->_saveBankMeta(step, object))); }

    // Reads the metadata file lying beside the catalogue file. A file that cannot be opened gives
    // a null value, which tests take as "nothing was saved"; broken JSON gives a discarded value,
    // which is neither null nor an object.
    Json readMetaFile(qint64 step)
    {
        QFile file(QDir(QFileInfo(catalogue->_cacheFile()).absolutePath()).filePath(catalogue->_bankMetaFile(step)));
        if (!file.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // Joins name=count pairs in list order, so a single comparison checks the order, the names and
    // the counts.
    static QString names(const QList<MetaSystem> &items)
    {
        QStringList out;
        for (const MetaSystem &item : items)
            out.append(item.name + u'=' + QString::number(item.count));
        return out.join(u',');
    }
    static QString names(const QList<MetaSubject> &items)
    {
        QStringList out;
        for (const MetaSubject &item : items)
            out.append(item.name + u'=' + QString::number(item.count));
        return out.join(u',');
    }

    // Scripts the same answer on both servers, so the result does not depend on which of them the
    // client asks.
    void scriptBoth(const QByteArray &method, const QString &path, const ScriptedAnswer &answer, int times = -1)
    {
        primary.script(method, path, answer, times);
        fallback.script(method, path, answer, times);
    }

    qint64 wallMicros = qint64(1'800'000'000) * kSecond;
    std::unique_ptr<QBankService> catalogue;
    std::unique_ptr<QBankService> second;
};

TEST_F(QBankServiceTest, FetchesAreServedFromMemoryFor300SecondsUnlessForced)
{
    // With T as the starting time: the first fetch at T sends a request, the one at T+10 s is
    // served from memory, the forced one at T+10 s sends the second request, and the one at T+310
    // s sends the third.
    const auto first = call(catalogue->fetchCategories());
    ASSERT_TRUE(first.ok()) << first.error->message.toStdString();
    ASSERT_FALSE(first.data->isEmpty());
    EXPECT_EQ(categoryRequests(), 1);

    wallMicros += 10 * kSecond;
    const auto again = call(catalogue->fetchCategories());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again.data, *first.data);
    EXPECT_EQ(categoryRequests(), 1);

    const auto forced = call(catalogue->fetchCategories(true));
    ASSERT_TRUE(forced.ok());
    EXPECT_EQ(categoryRequests(), 2);

    // The age counts from the forced fetch, not the first one. It is now exactly 300 s, so the
    // limit itself already counts as expired.
    wallMicros += 300 * kSecond;
    ASSERT_TRUE(call(catalogue->fetchCategories()).ok());
    EXPECT_EQ(categoryRequests(), 3);
}

TEST_F(QBankServiceTest, TheSavedCatalogueServesANewServiceUntilItsTimePlus300Seconds)
{
    ASSERT_TRUE(call(catalogue->fetchCategories()).ok());
    // The first service saves the file after answering; without this wait the second one could
    // look for it too early.
    ASSERT_TRUE(waitUntil([this] { return catalogue->backgroundWork() == 0; }));
    clearLogs();

    // A later run of the program: the file's list and time, no request.
    second = makeService();
    // The file is now 100 s old. Loading it hands over the saved time as well as the list, which
    // is why the fetch below needs no request.
    wallMicros += 100 * kSecond;
    const auto cached = done(second->loadCachedCategories());
    ASSERT_TRUE(cached.has_value());
    ASSERT_FALSE(cached->isEmpty());
    const auto served = call(second->fetchCategories());
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(*served.data, *cached);
    EXPECT_EQ(categoryRequests(), 0);

    wallMicros += 200 * kSecond; // the file's time + 300 s
    ASSERT_TRUE(call(second->fetchCategories()).ok());
    EXPECT_EQ(categoryRequests(), 1);
}

TEST_F(QBankServiceTest, ACatalogueSavedInTheFutureCountsAsFresh)
{
    // One hour ahead of the clock, so the age is negative and lies below the 300 s limit.
    writeCacheFile(cacheWith(wallMicros / 1000 + 3'600'000));
    const auto cached = done(catalogue->loadCachedCategories());
    ASSERT_TRUE(cached.has_value());
    const auto served = call(catalogue->fetchCategories());
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served.data->first().name, QStringLiteral("Saved"));
    EXPECT_EQ(categoryRequests(), 0);
}

TEST_F(QBankServiceTest, AnUnreadableCatalogueFileGivesNoCache)
{
    const QByteArray good = cacheWith(wallMicros / 1000);
    const Json goodJson = Json::parse(good.toStdString());
    // Changes a fresh copy of the good document, so each case differs from a readable file in one
    // place.
    const auto with = [&goodJson](const std::function<void(Json &)> &change) {
        Json changed = goodJson;
        change(changed);
        return QByteArray::fromStdString(changed.dump());
    };
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // One bad value is enough to reject the whole file. The out-of-range time still fits in 64
    // bits, so it has to be refused by a check on the time itself, and "#zz7a74" has the right
    // length but digits that are not hexadecimal.
    const QList<Case> cases{
        {"ts as text", with([](Json &j) { j["ts"] = std::to_string(j["ts"].get<qint64>()); })},
        {"ts out of range", with([](Json &j) { j["ts"] = qint64(8'640'000'000'000'001); })},
        {"a bad accent", with([](Json &j) { j["data"][0]["accent"] = "#zz7a74"; })},
        {"cut off", good.left(good.size() / 2)},
        {"no data", QByteArray("{\"ts\":1}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new service per case has nothing in memory, so a list could come from the file alone.
        second = makeService();
        writeCacheFile(c.bytes);
        EXPECT_FALSE(done(second->loadCachedCategories()).has_value());
    }
    // The good file reads.
    second = makeService();
    // The control case: the unchanged document loads, so the refusals above come from the changes
    // and not from the helper.
    writeCacheFile(good);
    EXPECT_TRUE(done(second->loadCachedCategories()).has_value());
}

TEST_F(QBankServiceTest, AnAnswerWithoutCategoriesIsAnErrorAndLeavesMemoryAlone)
{
    ASSERT_TRUE(call(catalogue->fetchCategories()).ok());
    // The answer is valid JSON with status 200, so the error must come from the missing categories
    // and not from the transport.
    scriptBoth("GET", QStringLiteral("/api/categories"), ScriptedAnswer{200, {}, "{\"banks\": []}"});
    const auto missing = call(catalogue->fetchCategories(true));
    EXPECT_FALSE(missing.ok());
    // The failed forced fetch has not replaced the earlier list with an empty one.
    const auto kept = done(catalogue->loadCachedCategories());
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(kept->isEmpty());
}

TEST_F(QBankServiceTest, SizesKeepOnlyDecimalKeysWithANumericBoxSize)
{
    scriptBoth("GET", QStringLiteral("/api/offline/sizes"),
               ScriptedAnswer{200,
                              {},
                              R"j({"3": {"box_size": 1048576.7, "file_count": 2}, "4": {"box_size": "9"},
                                  "x": {"box_size": 5}, "5": 7, "6": {"file_count": 1}})j"});
    const QMap<qint64, qint64> sizes = done(catalogue->getOfflineSizes());
    // Key 3 stays, its size cut from 1048576.7 to 1048576. Key 4 has its size as text, "x" is not
    // a decimal key, the value of 5 is not an object and 6 has no size.
    EXPECT_EQ(sizes, (QMap<qint64, qint64>{{3, 1048576}}));

    // A failed request gives an empty map, not an error and not the sizes of the earlier call.
    scriptBoth("GET", QStringLiteral("/api/offline/sizes"), ScriptedAnswer{500, {}, "{}"});
    EXPECT_TRUE(done(catalogue->getOfflineSizes()).isEmpty());
}

TEST_F(QBankServiceTest, WithoutLocalQuestionsTheServersMetaIsReturnedAsItIsAndNothingIsSaved)
{
    const auto meta = call(catalogue->getMeta(1));
    ASSERT_TRUE(meta.ok()) << meta.error->message.toStdString();
    EXPECT_GT(meta.data->total, 0);
    EXPECT_FALSE(meta.data->systemGroups.isEmpty());
    // A null value means that no file exists: the server's lists are not stored for a bank without
    // local questions.
    EXPECT_TRUE(readMetaFile(1).is_null());
    EXPECT_EQ(metaRequests(), 1);
}

TEST_F(QBankServiceTest, SavedListsGiveTheOrderAndMultiIdTagsCountOncePerPiece)
{
    addQuestion(1, 6, QStringLiteral("Anatomy"), 10, QStringLiteral("Cardiology (Adult)"), QStringLiteral(",6,10,"));
    addQuestion(2, 6, QStringLiteral("Anatomy"), 10, QStringLiteral("Cardiology (Adult)"));
    addQuestion(3, 7, QStringLiteral("Physiology"), 11, QStringLiteral("Renal"), QStringLiteral(",11,11,"));
    // The file mixes ids as text and as numbers, and both forms match the question rows. The
    // entries with id "x" and with no id are dropped, while id 0 is a valid id that happens to
    // have no questions.
    writeMetaFile(
        9, Json{{"systems",
                 Json::array({Json{{"id", "11"}, {"name", "Renal"}}, Json{{"id", 10}, {"name", "Cardiology (Adult)"}},
                              Json{{"id", 6}, {"name", "Six"}}, Json{{"id", "x"}, {"name", "Dropped"}},
                              Json{{"name", "No id"}}, Json{{"id", 0}, {"name", "Zero"}}})},
                {"subjects", Json::array({Json{{"id", 7}, {"name", "Physiology"}}})}});
    clearLogs();
    const auto meta = call(catalogue->getMeta(9));
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(meta.data->total, 3);
    // ",6,10," adds one to 6 and to 10, ",11,11," two to 11, and the single-id question one to 10.
    EXPECT_EQ(names(meta.data->systems), QStringLiteral("Renal=2,Cardiology (Adult)=2,Six=1,Zero=0"));
    // Two questions carry subject 6, but the saved list names only subject 7, so Anatomy is not
    // shown. The total above still counts all three questions.
    EXPECT_EQ(names(meta.data->subjects), QStringLiteral("Physiology=1"));
    // Saved lists for both systems and subjects, together with the local rows, are enough to
    // answer without the server.
    EXPECT_EQ(metaRequests(), 0);
}

TEST_F(QBankServiceTest, SavedListsWhoseIdsAllFailToParseFallBackToTheQuestionsColumns)
{
    addQuestion(1, 6, QStringLiteral("Anatomy"), 10, QStringLiteral("Cardiology (Adult)"));
    addQuestion(2, 6, QStringLiteral("Anatomy"), 12, QStringLiteral("Blood"));
    // The file exists and parses, yet "ten" is no id and the subject has none, so both lists end
    // up empty and count as absent.
    writeMetaFile(9, Json{{"systems", Json::array({Json{{"id", "ten"}, {"name", "Cardiology"}}})},
                          {"subjects", Json::array({Json{{"name", "Anatomy"}}})}});
    const auto meta = call(catalogue->getMeta(9));
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(meta.data->total, 2);
    // Without a saved order the names decide: Blood comes first although its id is higher and its
    // question was added later.
    EXPECT_EQ(names(meta.data->systems), QStringLiteral("Blood=1,Cardiology (Adult)=1"));
    EXPECT_EQ(names(meta.data->subjects), QStringLiteral("Anatomy=2"));
}

TEST_F(QBankServiceTest, SubjectsWithoutSystemsAskTheServerWithItsOwnTimeLimitAndSaveItsLists)
{
    // Both rows have a subject but no system, the gap that makes getMeta() ask the server although
    // the bank is stored locally.
    addQuestion(1, 6, QStringLiteral("Anatomy"), std::nullopt, std::nullopt);
    addQuestion(2, 6, QStringLiteral("Anatomy"), std::nullopt, std::nullopt);
    scriptBoth("GET", QStringLiteral("/api/meta"),
               ScriptedAnswer{200,
                              {},
                              R"j({"total": 999, "subjects": [{"id": 6, "name": "Anatomy", "count": 500}],
                                  "systems": [{"id": 10, "name": "Cardiology (Adult)", "count": 300}],
                                  "system_groups": [{"group": "Cardiology", "total": 300,
                                    "items": [{"id": 10, "name": "Cardiology (Adult)", "count": 300}]}]})j"});
    const auto meta = call(catalogue->getMeta(9));
    ASSERT_TRUE(meta.ok());
    // The total stays that of the two local rows, not the server's 999, while the lists below keep
    // the server's own counts.
    EXPECT_EQ(meta.data->total, 2);
    EXPECT_EQ(names(meta.data->subjects), QStringLiteral("Anatomy=500"));
    EXPECT_EQ(names(meta.data->systems), QStringLiteral("Cardiology (Adult)=300"));
    ASSERT_EQ(meta.data->systemGroups.size(), 1);
    ASSERT_TRUE(waitUntil([this] { return catalogue->backgroundWork() == 0; }));
    const Json saved = readMetaFile(9);
    ASSERT_TRUE(saved.is_object());
    // The saved lists hold id and name but no count. The comparison is of the exact text, so the
    // order of the keys matters too.
    EXPECT_EQ(saved.dump(),
              R"j({"systems":[{"id":10,"name":"Cardiology (Adult)"}],"subjects":[{"id":6,"name":"Anatomy"}]})j");
}

TEST_F(QBankServiceTest, TheServersListsFailingGiveTheLocalMeta)
{
    // Replaces the service from SetUp with one whose limit is far below the 2 s given to the
    // scripted answer.
    catalogue = makeService(300ms);
    addQuestion(1, 6, QStringLiteral("Anatomy"), std::nullopt, std::nullopt);
    scriptBoth("GET", QStringLiteral("/api/meta"), ScriptedAnswer{200, {}, "{}", 2s});
    const auto meta = call(catalogue->getMeta(9));
    ASSERT_TRUE(meta.ok());
    EXPECT_EQ(meta.data->total, 1);
    EXPECT_EQ(names(meta.data->subjects), QStringLiteral("Anatomy=1"));
    EXPECT_TRUE(meta.data->systems.isEmpty());
    // A failed request leaves no file behind, so an empty answer cannot later pass for saved
    // lists.
    EXPECT_TRUE(readMetaFile(9).is_null());
}

TEST(QBankSystemGroups, TitlesAreCutBeforeTheFirstParenthesisAndSortedByCodeUnits)
{
    const QList<MetaSystem> systems{{1, QStringLiteral("Cardiology (Adult)"), 3},
                                    {2, QStringLiteral("cardiology (x)"), 4},
                                    {3, QStringLiteral("Cardiology (Pediatric)"), 5},
                                    {4, QStringLiteral("(Misc)"), 1},
                                    {5, QStringLiteral(" Renal "), 2},
                                    {6, QStringLiteral("Blood(Adult)"), 6}};
    // The text before the first parenthesis is the title, without the space left at the cut.
    // "(Misc)" would leave nothing and keeps its whole name, and " Renal " has no parenthesis and
    // keeps its spaces. The two Cardiology entries add up to 3 + 5 = 8.
    const QList<MetaSystemGroup> groups = QBankService::_synthesizeSystemGroups(systems);
    QStringList shown;
    // The brackets make leading and trailing spaces of a title visible. The expected order follows
    // the code units: space, "(", "B", "C", then "c", so upper and lower case form separate
    // groups.
    for (const MetaSystemGroup &group : groups)
        shown.append(u'[' + group.group + u"]=" + QString::number(group.total) + u'/' +
                     QString::number(group.items.size()));
    EXPECT_EQ(shown.join(u' '),
              QStringLiteral("[ Renal ]=2/1 [(Misc)]=1/1 [Blood]=6/1 [Cardiology]=8/2 [cardiology]=4/1"));
}

TEST(QBankMetaReading, AnUnparsableIdFailsTheWholeReading)
{
    const Json good = Json::parse(R"j({"total": 2, "subjects": [{"id": "6", "name": "A", "count": 1}],
                                      "systems": [], "system_groups": []})j");
    ASSERT_TRUE(QBankMeta::fromJson(good).has_value());
    EXPECT_EQ(QBankMeta::fromJson(good)->subjects.first().id, 6);
    // "6" is accepted as a number but "six" makes the whole reading fail, unlike the saved lists,
    // where a bad entry is just dropped.
    Json bad = good;
    bad["subjects"][0]["id"] = "six";
    EXPECT_FALSE(QBankMeta::fromJson(bad).has_value());
}

// ---- reset

TEST_F(QBankServiceTest, AResetSucceedsOnlyWithOkTrueAndNeverLogsThePassword)
{
    // Capturing starts before the first reset, so the checks at the end cover successful, refused
    // and failed attempts alike.
    LogCapture logs;
    struct Case {
        const char *name;
        ScriptedAnswer answer;
        QbankReset::Outcome outcome;
        const char *error;
    };
    // A 200 answer without ok set to true is a refusal, while a 503 is a failure. The error text
    // is the server's own, or empty when the body has none.
    const QList<Case> cases{
        {"wrong password (the service's own answer)", {}, QbankReset::Outcome::refused, "Incorrect password."},
        {"200 without ok", ScriptedAnswer{200, {}, "{\"done\": true}"}, QbankReset::Outcome::refused, ""},
        {"503 with an error", ScriptedAnswer{503, {}, "{\"error\": \"Maintenance\"}"}, QbankReset::Outcome::failed,
         "Maintenance"},
        {"503 without a body", ScriptedAnswer{503, {}, ""}, QbankReset::Outcome::failed, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts of the previous case would otherwise still answer this one.
        primary.clearScripts();
        fallback.clearScripts();
        // An answer left at its defaults means "no script", so the first case reaches the real
        // handler with a wrong password.
        if (c.answer.status != 200 || !c.answer.body.isEmpty())
            scriptBoth("POST", QStringLiteral("/api/account/reset-qbank"), c.answer);
        const QbankReset reset = done(catalogue->resetQbank(QStringLiteral("step1"), QStringLiteral("s3cret-pw")));
        EXPECT_EQ(reset.outcome, c.outcome);
        EXPECT_EQ(reset.error, QString::fromUtf8(c.error));
    }
    primary.clearScripts();
    fallback.clearScripts();
    const QbankReset ok = done(catalogue->resetQbank(QStringLiteral("step1"), demoPassword));
    EXPECT_EQ(ok.outcome, QbankReset::Outcome::done);

    setFault(StudyFault::RefuseConnections);
    const QbankReset refused = done(catalogue->resetQbank(QStringLiteral("step1"), QStringLiteral("s3cret-pw")));
    EXPECT_EQ(refused.outcome, QbankReset::Outcome::failed);
    // A connection failure brings no server text, so the error stays empty and the caller has to
    // supply its own wording.
    EXPECT_TRUE(refused.error.isEmpty());

    EXPECT_FALSE(logs.all().contains(QStringLiteral("s3cret-pw")));
    EXPECT_FALSE(logs.all().contains(demoPassword));
}
// ---- bookmarks of a downloaded bank without a connection

TEST_F(QBankServiceTest, OfflineTheBookmarksComeFromTheDownloadAndAnOpeningQueuesItsBlock)
{
    download(kStep1, 1, 3);
    goOffline();
    // Just one of the downloaded questions is marked, so the single row expected below shows that
    // the list is filtered.
    value(db->upsertFavorite(kStep1, questionId(kStep1, 1), true));
    QuizRepositoryImpl repository(*service);
    DialogHost dialogs;
    Navigator navigator(&dialogs);
    SnackbarHost snackbars;
    // The screens are registered with empty URLs, since the test checks the name of the current
    // screen and not its content.
    for (const QString &name : {QStringLiteral("MainShell"), QStringLiteral("QuizScreen"), quizRouteName()})
        navigator.registerScreen(name, QUrl());
    navigator.replaceAll(QStringLiteral("MainShell"));
    // The services hold plain pointers to the local objects above. Those are declared before the
    // controller and so outlive it.
    AppServices services;
    services.quiz = Lazy<QuizRepository>(&repository);
    services.navigator = &navigator;
    services.dialogs = &dialogs;
    services.snackbars = &snackbars;
    QbankBookmarksController bookmarks(services);
    bookmarks.setBank(QBankModel{1, kStep1, QStringLiteral("Step 1"), 60});
    clearLogs();
    bookmarks.start();
    ASSERT_TRUE(waitUntil([&] { return bookmarks.hasData() && bookmarks.runningCount() == 0; }));
    ASSERT_EQ(bookmarks.rowModel().rows().size(), 1);
    EXPECT_EQ(qint64(bookmarks.rowModel().at(0).questionId), questionId(kStep1, 1));
    // A real preview shows that the text was read from the downloaded question.
    EXPECT_NE(bookmarks.rowModel().at(0).previewText, QStringLiteral("(No preview)"));

    bookmarks.open(0);
    ASSERT_TRUE(waitUntil([&] { return navigator.currentScreen() == quizRouteName(); }));
    const auto started = ops("block_start");
    // Without a connection the start of the block waits in the queue as one operation.
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(payloadOf(started[0])["label"], "Bookmarked");
    EXPECT_EQ(payloadOf(started[0])["question_ids"], Json::array({questionId(kStep1, 1)}));
    navigator.pop();
    // Leaving the quiz can set the list working again; the controller must be idle before it goes
    // out of scope.
    ASSERT_TRUE(waitUntil([&] { return bookmarks.runningCount() == 0; }));
    // The log was cleared before start(), so listing, opening and returning together sent no API
    // request.
    EXPECT_EQ(requestsMentioning(QStringLiteral("/api/")), 0);
}
} // namespace
