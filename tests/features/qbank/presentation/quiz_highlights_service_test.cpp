// The question screen's highlights over the real question service: the local study service over TLS, and offline a
// downloaded bank in a real SQLCipher file with the sync queue.
#include "features/qbank/presentation/quiz_highlights.h"

#include "features/qbank/data/repositories/quiz_repository_impl.h"

#include <gtest/gtest.h>

#include "support/fake_mark_target.h"
#include "support/quiz_service_fixture.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
class QuizHighlightsServiceTest : public QuizServiceFixture {
protected:
    void SetUp() override
    {
        QuizServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        repository = std::make_unique<QuizRepositoryImpl>(*service);
        qid = questionId(kStep1, 0);
    }

    void TearDown() override
    {
        screens.clear();
        repository.reset();
        QuizServiceFixture::TearDown();
    }

    // A question screen's highlights on question qid of bank step1, its stem page attached, fetched.
    QuizHighlights &openScreen()
    {
        QuizHighlights::Hooks hooks;
        hooks.repository = [this]() -> QuizRepository * { return repository.get(); };
        hooks.bankKey = [] { return kStep1; };
        hooks.currentQid = [this] { return std::optional<qint64>(qid); };
        screens.push_back(std::make_unique<QuizHighlights>(std::move(hooks)));
        QuizHighlights &h = *screens.back();
        h.attachZone(u"question"_s, &page);
        h._fetchHighlightsIfNeeded(qid);
        EXPECT_TRUE(settled(h));
        return h;
    }

    static bool settled(QuizHighlights &h)
    {
        return waitUntil([&] { return h.running() == 0; }, std::chrono::seconds(30));
    }

    // Selects and colours a text of the stem; the id it ends with.
    QString highlight(QuizHighlights &h, const QString &text, const QString &colour)
    {
        h.textSelected(qid, u"question"_s, text, 0, int(text.size()));
        h.commitColour(colour);
        EXPECT_TRUE(settled(h));
        EXPECT_EQ(h._hlsOf(qid).size(), 1u);
        return h._hlsOf(qid).empty() ? QString() : QuizHighlightRules::idOf(h._hlsOf(qid).back());
    }

    std::unique_ptr<QuizRepositoryImpl> repository;
    std::vector<std::unique_ptr<QuizHighlights>> screens;
    FakeMarkTarget page;
    qint64 qid = 0;
};

TEST_F(QuizHighlightsServiceTest, OnlineTheServiceIdMarksItAndTheNextScreenShowsIt)
{
    QuizHighlights &first = openScreen();
    EXPECT_TRUE(first._hlsOf(qid).empty());
    const QString id = highlight(first, u"renal\u00A0artery"_s, u"blue"_s);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(id.startsWith(u"tmp_"_s));
    ASSERT_EQ(page.callsOf("renameMark").size(), 1);
    EXPECT_EQ(page.callsOf("renameMark")[0].arguments[1], id);
    EXPECT_EQ(requestsMentioning(u"/api/highlight"_s), 2); // the fetch and the save

    // The next screen fetches it, with its colour, and restores it into the page.
    QuizHighlights &second = openScreen();
    ASSERT_EQ(second._hlsOf(qid).size(), 1u);
    EXPECT_EQ(second._hlsOf(qid)[0]["selected_text"], "renal artery");
    EXPECT_EQ(second._hlsOf(qid)[0]["color"], "blue");
    ASSERT_FALSE(page.restored.isEmpty());
    EXPECT_EQ(page.restored.constLast(), (QList<PageHighlight>{{id, u"renal artery"_s, u"blue"_s}}));

    // Removed: DELETE on the service, and a third screen finds nothing.
    second.markTapped(qid, id);
    ASSERT_TRUE(second.pillRemoveMode());
    second.removeFromBar();
    ASSERT_TRUE(settled(second));
    EXPECT_EQ(requestsMentioning(u"/api/highlight/"_s + id), 1);
    EXPECT_TRUE(openScreen()._hlsOf(qid).empty());
}

TEST_F(QuizHighlightsServiceTest, OfflineOnADownloadedBankTheHighlightIsQueued)
{
    download(kStep1, 1, 3);
    goOffline();
    clearLogs();
    QuizHighlights &h = openScreen();
    const QString id = highlight(h, u"\u201Cproteinuria\u201D"_s, u"pink"_s);
    // A local id, kept in the file and queued for the sync service; nothing reached a host.
    EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
    const auto adds = ops("highlight_add");
    ASSERT_EQ(adds.size(), 1u);
    const auto payload = payloadOf(adds[0]);
    EXPECT_EQ(payload["selected_text"], "\"proteinuria\"");
    EXPECT_EQ(payload["zone"], "question");
    EXPECT_EQ(payload["color"], "pink");
    EXPECT_EQ(requestsMentioning(u"/api/highlight"_s), 0);

    // Another screen reads it from the file.
    QuizHighlights &next = openScreen();
    ASSERT_EQ(next._hlsOf(qid).size(), 1u);
    EXPECT_EQ(QuizHighlightRules::idOf(next._hlsOf(qid)[0]), id);

    // Removed offline: the delete is queued too.
    next.removeFromPanel(qid, id);
    ASSERT_TRUE(settled(next));
    const auto deletes = ops("highlight_delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(payloadOf(deletes[0])["highlight_id"], id.toStdString());
    EXPECT_TRUE(openScreen()._hlsOf(qid).empty());
}
} // namespace
