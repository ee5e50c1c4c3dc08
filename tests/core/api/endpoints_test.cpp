#include "core/api/endpoints.h"

#include <gtest/gtest.h>

namespace {
TEST(Endpoints, BuildsEveryPath)
{
    const struct {
        QString path;
        const char *expected;
    } cases[] = {
        {Endpoints::offlineUserData(QStringLiteral("step1")), "/api/offline/user-data?step_key=step1"},
        {Endpoints::offlineQuestions(3), "/api/offline/questions?step=3"},
        {Endpoints::offlineBox(3), "/api/offline/box?step=3"},
        {Endpoints::question(42), "/api/question/42"},
        {Endpoints::note(7), "/api/note/7"},
        {Endpoints::highlights(7), "/api/highlights/7"},
        {Endpoints::highlight(9), "/api/highlight/9"},
        {Endpoints::blockDetail(42), "/api/block/42/detail"},
        {Endpoints::savedMediaItem(5), "/api/saved-media/5"},
        {Endpoints::lectureStream(11), "/lecture/11/stream"},
        {Endpoints::lectureInfo(11), "/api/lecture/11/info"},
        {Endpoints::lectureHeartbeat(11), "/api/lecture/11/heartbeat"},
        {Endpoints::lectureOffline(11), "/api/lecture/11/offline"},
        {Endpoints::bookToc(QStringLiteral("first-aid")), "/api/library/first-aid/toc"},
        {Endpoints::bookDoc(QStringLiteral("first-aid"), 12), "/api/library/first-aid/doc/12"},
        {Endpoints::bookDocHighlights(QStringLiteral("fa"), QStringLiteral("d1")), "/api/library/fa/doc/d1/highlights"},
        {Endpoints::bookHighlight(QStringLiteral("h_1")), "/api/library/highlight/h_1"},
        {Endpoints::bookmark(QStringLiteral("b.2")), "/api/bookmarks/b.2"},
        {Endpoints::ankingRate(100), "/api/anking/100/rate"},
        {Endpoints::cdCourse(1), "/api/cd/course/1"},
        {Endpoints::cdUnit(2), "/api/cd/unit/2"},
        {Endpoints::cdQuiz(3), "/api/cd/quiz/3"},
        {Endpoints::cdQuizPrevBlock(3), "/api/cd/quiz/3/prev-block"},
        {Endpoints::lexiItems(4), "/api/drugs/lexi/category/4/items"},
        {Endpoints::lexiSections(4), "/api/drugs/lexi/category/4/sections"},
        {Endpoints::lexiMonograph(5), "/api/drugs/lexi/5"},
        {Endpoints::lexiItemDocs(6), "/api/drugs/lexi/item/6/docs"},
        {Endpoints::mmxMonograph(8), "/api/drugs/mmx/mono/8"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.path, QString::fromLatin1(c.expected));
}

TEST(Endpoints, PlainIdsAsNumberOrTextAreTheSame)
{
    EXPECT_EQ(Endpoints::blockDetail(42), Endpoints::blockDetail(QStringLiteral("42")));
    EXPECT_EQ(Endpoints::highlight(qint64(9000000000)), Endpoints::highlight(QStringLiteral("9000000000")));
    EXPECT_EQ(Endpoints::blockDetail(QStringLiteral("0b6f2c1e-8a1d-4c3e-9f00-2a1b3c4d5e6f")),
              QStringLiteral("/api/block/0b6f2c1e-8a1d-4c3e-9f00-2a1b3c4d5e6f/detail"));
}

TEST(Endpoints, OutsideInputCannotChangeThePath)
{
    const struct {
        QString path;
        const char *expected;
    } cases[] = {
        {Endpoints::offlineUserData(QStringLiteral("a+b&user=1#x")),
         "/api/offline/user-data?step_key=a%2Bb%26user%3D1%23x"},
        {Endpoints::offlineUserData(QStringLiteral("step 1/é")), "/api/offline/user-data?step_key=step%201%2F%C3%A9"},
        {Endpoints::blockDetail(QStringLiteral("../../auth/logout")), "/api/block/..%2F..%2Fauth%2Flogout/detail"},
        {Endpoints::bookDoc(QStringLiteral("a?b"), QStringLiteral("c/d")), "/api/library/a%3Fb/doc/c%2Fd"},
        {Endpoints::bookmark(QStringLiteral("%2e")), "/api/bookmarks/%252e"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.path, QString::fromLatin1(c.expected));
}
} // namespace
