/*
 * Checks the release notes from the lookup by version, through the decision to show them once, to
 * the card on Home. The sheet and the card each remember a version under a key of their own, and
 * neither may write the other's. A fake store underneath holds the values, counts reads and writes
 * and fails on request, so the tests can see what was kept and in which order. Card tests pin the
 * version with a static override, which has to be cleared after each test.
 */
#include "features/home/presentation/whats_new_controllers.h"
#include "features/home/services/whats_new_service.h"

#include "core/storage/secure_store.h"
#include "core/ui/dialog_host.h"

#include <gtest/gtest.h>

#include "support/case_table.h"
#include "support/fake_secure_store.h"
#include "support/wait_for.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// The first key belongs to the sheet shown by maybeShow, the second to the closed Home card.
// Several tests check that work on one leaves the other alone.
const QString lastShown = QString::fromLatin1(WhatsNewService::kLastShownKey);
const QString dismissedKey = QString::fromLatin1(WhatsNewService::kHomeDismissedKey);

// The newer entry repeats the older three notes word for word and adds two, so a reader who
// skipped the older version misses nothing.
TEST(WhatsNewNotesTable, TheBuildsVersionHasFiveNotesThatBeginWithTheThreeOfTheOlderOne)
{
    const std::optional<WhatsNewEntry> older = WhatsNewService::entryFor(u"1.0.10"_s);
    const std::optional<WhatsNewEntry> current = WhatsNewService::entryFor(u"1.0.12"_s);
    ASSERT_TRUE(older && current);
    ASSERT_EQ(older->items.size(), 3);
    ASSERT_EQ(current->items.size(), 5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(current->items.at(i).title, older->items.at(i).title);
        EXPECT_EQ(current->items.at(i).body, older->items.at(i).body);
    }
    EXPECT_EQ(current->items.at(3).title, u"Pick Up Where You Left Off"_s);
    EXPECT_EQ(current->items.at(4).title, u"Highlights, All in One Place"_s);
    // The dashes are em dashes.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(current->items.at(i).body.contains(QChar(0x2014))) << i;
    EXPECT_FALSE(current->items.at(4).body.contains(u'-'));
    // The build itself is 1.0.12, so its notes are the ones that show.
    EXPECT_EQ(WhatsNewService::currentVersion(), u"1.0.12"_s);
}

TEST(WhatsNewNotesTable, OnlyTheExactVersionTextMatches)
{
    // The lookup compares plain text: nothing is trimmed, no build suffix is cut off and no part
    // is read as a number, so "01.0.12" does not find the notes of "1.0.12".
    for (const QString &version : {u"1.0.11"_s, u"1.0.12+4"_s, u"1.0.12.0"_s, u"01.0.12"_s, u" 1.0.12"_s, QString()})
        EXPECT_FALSE(WhatsNewService::entryFor(version)) << qPrintable(version);
}

// One call of maybeShow: what the store holds and how it fails, then what is expected. No value in
// stored means that the key is absent before the call.
struct MaybeShowCase {
    const char *name;
    QString version;
    std::optional<QString> stored;
    bool failRead;
    bool failWrite;
    bool mounted;
    // What the call leaves under the key, and how many items the sheet got (-1: no sheet).
    std::optional<QString> storedAfter;
    int shownItems;
};

// After the name the columns are version, stored value, failing read, failing write, mounted,
// value afterwards and item count. A version without notes and a shell that has gone are still
// recorded, so they do not ask again. A failed read or write leaves no record and shows no sheet.
const MaybeShowCase kMaybeShowCases[] = {
    {"FreshInstallShowsTheFiveNotes", u"1.0.12"_s, std::nullopt, false, false, true, u"1.0.12"_s, 5},
    {"AnUpdateFromTheOlderVersionShows", u"1.0.12"_s, u"1.0.10"_s, false, false, true, u"1.0.12"_s, 5},
    {"AlreadyShownForThisVersion", u"1.0.12"_s, u"1.0.12"_s, false, false, true, u"1.0.12"_s, -1},
    {"AVersionWithoutNotesIsRecordedOnly", u"1.0.11"_s, std::nullopt, false, false, true, u"1.0.11"_s, -1},
    {"ASuffixedVersionIsRecordedOnly", u"1.0.12-beta"_s, std::nullopt, false, false, true, u"1.0.12-beta"_s, -1},
    {"AFailedReadShowsNothing", u"1.0.12"_s, std::nullopt, true, false, true, std::nullopt, -1},
    {"AFailedWriteShowsNothing", u"1.0.12"_s, std::nullopt, false, true, true, std::nullopt, -1},
    {"AShellThatWentShowsNothingButRecords", u"1.0.12"_s, std::nullopt, false, false, false, u"1.0.12"_s, -1},
};

class MaybeShowTest : public ::testing::TestWithParam<MaybeShowCase> {};

TEST_P(MaybeShowTest, RecordsTheVersionBeforeItShowsItsNotes)
{
    const MaybeShowCase &c = GetParam();
    FakeSecureStore backend;
    SecureStore store(backend);
    // Put straight into the backend before any failure is switched on, so the failures only meet
    // the reads and writes of the call under test.
    if (c.stored)
        backend.values().insert(lastShown, *c.stored);
    if (c.failRead)
        backend.failEveryRead(SecureStoreError::Kind::Locked);
    if (c.failWrite)
        backend.failWrites(SecureStoreError::Kind::Denied);

    // Stays at -1 unless the sheet callback runs, which is how the table writes "no sheet".
    int shownItems = -1;
    std::optional<QString> storedWhenShown;
    const bool mounted = c.mounted;
    WhatsNewService::Mounted isMounted = [mounted] { return mounted; };
    WhatsNewService::ShowSheet show = [&](WhatsNewEntry entry) -> QCoro::Task<> {
        shownItems = static_cast<int>(entry.items.size());
        // The store is looked at from inside the callback. After the call has ended, a version
        // written before the sheet and one written after it would look the same.
        if (backend.values().contains(lastShown))
            storedWhenShown = backend.values().value(lastShown);
        co_return;
    };
    waitFor(WhatsNewService::maybeShow(&store, c.version, std::move(isMounted), std::move(show)));

    EXPECT_EQ(shownItems, c.shownItems);
    if (c.storedAfter) {
        EXPECT_EQ(backend.values().value(lastShown), *c.storedAfter);
    } else {
        // The absence of the key is checked, because value() on a key that is not there would just
        // return an empty string.
        EXPECT_FALSE(backend.values().contains(lastShown));
    }
    if (c.shownItems >= 0) {
        // An empty optional is not equal to any string, so this also fails when the key was not
        // there at the moment the sheet was shown.
        EXPECT_EQ(storedWhenShown, c.version) << "the version is written before the sheet shows";
    }
    EXPECT_FALSE(backend.values().contains(dismissedKey));
}

INSTANTIATE_TEST_SUITE_P(Cases, MaybeShowTest, ::testing::ValuesIn(kMaybeShowCases), caseName);

// The Home card over a fake store, with the dialog host that its tap opens the sheet in.
class WhatsNewCardTest : public ::testing::Test {
protected:
    void SetUp() override { WhatsNewService::setVersionForTesting(u"1.0.12"_s); }
    // The override is static and would otherwise reach later tests, among them the one that checks
    // the build's own version.
    void TearDown() override { WhatsNewService::setVersionForTesting(std::nullopt); }

    std::unique_ptr<WhatsNewCardController> loadedCard()
    {
        AppServices services;
        services.store = &store;
        services.dialogs = &dialogs;
        auto card = std::make_unique<WhatsNewCardController>(services);
        card->start();
        // A running count of 0 could also mean that the work had not begun, so at least one read
        // of the store is asked for as well.
        waitUntil([&] { return backend.readCount() > 0 && card->runningCount() == 0; });
        return card;
    }

    // The store is constructed on the backend, so the backend has to be declared first; it is then
    // also destroyed last.
    FakeSecureStore backend;
    SecureStore store{backend};
    DialogHost dialogs;
};

TEST_F(WhatsNewCardTest, ListsTheTitlesUntilClosedForThisVersion)
{
    std::unique_ptr<WhatsNewCardController> card = loadedCard();
    ASSERT_TRUE(card->shown());
    EXPECT_EQ(card->titles(), u"Unlock with Fingerprint or Face \u00B7 Search Questions Instantly \u00B7 Save Images, "
                              u"Video & Audio \u00B7 Pick Up Where You Left Off \u00B7 Highlights, All in One Place"_s);

    card->dismiss();
    EXPECT_FALSE(card->shown()) << "hidden at once, before the write";
    // The card is hidden at once but the key is written in a coroutine, so the value is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return backend.values().contains(dismissedKey); }));
    EXPECT_EQ(backend.values().value(dismissedKey), u"1.0.12"_s);

    // A second controller on the same store shows that the card stays closed because of the stored
    // version and not because of a flag in the first controller.
    std::unique_ptr<WhatsNewCardController> next = loadedCard();
    EXPECT_FALSE(next->shown()) << "closed for this version";
}

TEST_F(WhatsNewCardTest, ClosedUnderAnOlderVersionShowsAgain)
{
    // Only a dismissal stored for the current version hides the card: "1.0.10" is not "1.0.12", so
    // it shows again.
    backend.values().insert(dismissedKey, u"1.0.10"_s);
    EXPECT_TRUE(loadedCard()->shown());
}

TEST_F(WhatsNewCardTest, HiddenWhenTheStoreCannotBeReadOrTheVersionHasNoNotes)
{
    backend.failEveryRead(SecureStoreError::Kind::Locked);
    EXPECT_FALSE(loadedCard()->shown());

    // Lifts the read failure, so that in the second half only the version can be the reason for
    // hiding.
    backend.failEveryRead(std::nullopt);
    WhatsNewService::setVersionForTesting(u"1.0.11"_s);
    AppServices services;
    services.store = &store;
    WhatsNewCardController card(services);
    card.start();
    ASSERT_TRUE(waitUntil([&] { return card.runningCount() == 0; }));
    EXPECT_FALSE(card.shown());
}

TEST_F(WhatsNewCardTest, ATapOpensTheSheetAndTouchesNeitherKey)
{
    std::unique_ptr<WhatsNewCardController> card = loadedCard();
    // Counted after the card has loaded, so the comparison at the end covers just the opening and
    // closing of the sheet.
    const int writes = backend.writeCount();
    card->open();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    const DialogRequest sheet = dialogs.openRequests().first();
    EXPECT_EQ(sheet.kind, DialogRequest::Kind::Sheet);
    EXPECT_TRUE(sheet.content.toString().endsWith(u"WhatsNewSheet.qml"_s));
    EXPECT_EQ(sheet.properties.value(u"version"_s).toString(), u"1.0.12"_s);
    // open() keeps running while its sheet is up; dismissing the sheet lets it finish and brings
    // the running count back to 0.
    dialogs.dismiss(dialogs.lastId());
    ASSERT_TRUE(waitUntil([&] { return card->runningCount() == 0; }));
    EXPECT_EQ(backend.writeCount(), writes);
    EXPECT_TRUE(card->shown());
}

TEST_F(WhatsNewCardTest, AFailedDismissalStillHidesTheCard)
{
    std::unique_ptr<WhatsNewCardController> card = loadedCard();
    backend.failWrites(SecureStoreError::Kind::Denied);
    card->dismiss();
    EXPECT_FALSE(card->shown());
    ASSERT_TRUE(waitUntil([&] { return card->runningCount() == 0; }));
    // With no key written, the dismissal holds for this controller only, and the next one will
    // show the card again.
    EXPECT_FALSE(backend.values().contains(dismissedKey));
}
} // namespace
