/*
 * Runs a quiz state against scripted answers of the study service and checks which stored
 * reflections it takes over when a block starts. The fixture starts the hosts, then the client,
 * and hands the client's API to the state, while the questions come from the rig's own bank. A
 * test scripts the answer, starts the state and then waits, because the answer arrives only while
 * events are processed.
 */
#include "features/qbank/presentation/quiz_state_rig.h"

#include "core/api/api_client.h"

#include "support/case_table.h"
#include "support/study_rig.h"
#include "support/sync_client_rig.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// The reflections a resumed block already has come from the study service over TLS; only integer keys with text
// values count, and any other answer counts as none.
class QuizReflectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        study.startHosts();
        client.startClient();
        for (qint64 id : {11, 12, 13})
            quiz.repository.bank.insert(id, makeQuestion(id));
    }

    // Built by hand because the state needs the client's API among its services. A second call
    // replaces the state, so a reference from an earlier call no longer holds.
    QuizScreenState &start()
    {
        AppServices services = quiz.services();
        services.api = client.api.get();
        quiz.state = std::make_unique<QuizScreenState>(services);
        quiz.state->setClock(&quiz.clock);
        quiz.state->setArgs(QuizStateRig::args({11, 12, 13}));
        quiz.state->start();
        return *quiz.state;
    }

    void answerWith(const char *body, int status = 200)
    {
        study.primary.script("GET", u"/api/reflections/for-block"_s, ScriptedAnswer{status, {}, QByteArray(body)});
    }

    int reflectionRequests() const { return client.requestsTo(u"/api/reflections/for-block"_s); }

    // Destroyed from last to first: the quiz state goes before the client whose API it holds as a
    // bare pointer, and the client before the hosts.
    StudyRig study;
    SyncClientRig client{study};
    QuizStateRig quiz;
};

TEST_F(QuizReflectionsTest, AsksForTheBlocksQuestionsAndKeepsOnlyIntegerKeysWithTextValues)
{
    // Only "11" survives: 5 and null are not text, "x" and "1.5" are not integers, and the
    // twenty-digit key exceeds the qint64 maximum.
    answerWith(R"({"reflections": {"11": "misread", "12": 5, "x": "memory_lapse", "13": null, "1.5": "a",
                   "12345678901234567890": "self_doubt"}})");
    QuizScreenState &s = start();
    ASSERT_TRUE(waitUntil([&] { return !s._reflections().isEmpty(); }));
    EXPECT_EQ(s._reflections().size(), 1);
    EXPECT_EQ(s._reflections().value(11), u"misread"_s);
    const QList<ReceivedRequest> received = study.primary.received();
    const auto asked = std::find_if(received.cbegin(), received.cend(),
                                    [](const ReceivedRequest &r) { return r.path == u"/api/reflections/for-block"_s; });
    ASSERT_NE(asked, received.cend());
    EXPECT_TRUE(asked->rawTarget.contains("qbank_id=step1")) << asked->rawTarget.toStdString();
    EXPECT_TRUE(asked->rawTarget.contains("question_ids=11%2C12%2C13") ||
                asked->rawTarget.contains("question_ids=11,12,13"))
        << asked->rawTarget.toStdString();
}

struct ShapeCase {
    const char *name;
    const char *body;
    int status;
};
// The body of ServerError would give one reflection with status 200, so that row shows that the
// status alone rules it out.
const ShapeCase kShapeCases[] = {
    {"AList", R"([{"11": "misread"}])", 200},
    {"ReflectionsNotAnObject", R"({"reflections": ["misread"]})", 200},
    {"NotJson", "<html>busy</html>", 200},
    {"ServerError", R"({"reflections": {"11": "misread"}})", 500},
};

TEST_F(QuizReflectionsTest, AnyOtherAnswerCountsAsNoReflectionsAndTheBlockGoesOn)
{
    forEachCase(kShapeCases, [&](const ShapeCase &c) {
        // Requests add up over the cases, so each case waits for one more than it found.
        const int before = reflectionRequests();
        answerWith(c.body, c.status);
        QuizScreenState &s = start();
        ASSERT_TRUE(quiz.shows(11));
        ASSERT_TRUE(waitUntil([&] { return reflectionRequests() > before; }));
        // One more turn for the answer to land.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_TRUE(s._reflections().isEmpty());
        s.tapOption(1);
        EXPECT_TRUE(s.showsReflections());
    });
}
} // namespace
