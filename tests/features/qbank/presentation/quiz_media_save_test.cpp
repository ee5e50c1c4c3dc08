/*
 * Runs the whole save of a question's medium, from the fetch through the save sheet to the row in
 * `local_saved_media`. SetUp builds two saving services over one vault, the second without a
 * database, and a test chooses one by passing it to `started()`. `saveFlow()` then starts the
 * save, answers or cancels the sheet and returns the message shown. Tests judge the outcome by
 * that message, the captured sheet request and the stored rows.
 */
#include "features/qbank/presentation/quiz_state_rig.h"

#include "core/saved_media/saved_media_key_manager.h"
#include "core/saved_media/saved_media_service.h"
#include "core/saved_media/saved_media_vault.h"
#include "features/qbank/presentation/quiz_media.h"

#include "support/fake_offline_media_reader.h"
#include "support/sync_db_fixture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Encodes a plain one-colour image in memory, so the tests have real PNG bytes of a chosen size
// without a file on disk.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Saving a question's medium: the quiz state over the local study service (real TLS), a real local database and
// vault, and the real saved-media service; the save sheet is answered by the test.
class QuizMediaSaveTest : public SyncDbFixture {
protected:
    void SetUp() override
    {
        SyncDbFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so this one has to stop by
        // itself before it builds on a fixture that is not ready.
        if (HasFatalFailure())
            return;
        service = std::make_unique<SavedMediaService>([this] { return db.get(); }, vault, connectivity, [] {},
                                                      [this] { return signedInEmail; });
        // Its database getter returns null, which makes the save itself fail while the fetch and
        // the sheet still work. That is how the `couldNotSave` message is reached.
        broken = std::make_unique<SavedMediaService>([] { return nullptr; }, vault, connectivity, [] {},
                                                     [this] { return signedInEmail; });
        rig.repository.bank.insert(11, makeQuestion(11));
        rig.repository.bank.insert(12, makeQuestion(12));
    }
    void TearDown() override
    {
        // The order matters: open dialogs are closed while the quiz state still exists, the state
        // goes before the services it holds by plain pointer, and the base fixture with the
        // database goes last.
        rig.dialogs.closeAll();
        rig.state.reset();
        service.reset();
        broken.reset();
        SyncDbFixture::TearDown();
    }

    // Builds a quiz on questions 11 and 12 that saves through the given service, and waits until
    // question 11 shows. Each call replaces the earlier state, so a QuizMedia reference from a
    // previous call must not be used afterwards.
    QuizMedia &started(SavedMediaService *saving)
    {
        AppServices s = rig.services();
        s.offlineDb = db.get();
        s.savedMedia = saving;
        rig.state = std::make_unique<QuizScreenState>(s);
        rig.state->setClock(&rig.clock);
        rig.state->setArgs(QuizStateRig::args({11, 12}));
        rig.state->start();
        EXPECT_TRUE(rig.shows(11));
        QuizMediaSources sources = QuizMediaSources::defaults();
        sources.installed = &installed;
        // Stands in for the default getter and sends the request through the fixture's own API
        // client. The body is asked for as bytes, since an image must arrive unchanged.
        sources.get = [this](QString url) -> QCoro::Task<ApiResult<ApiResponse>> {
            RequestOptions options;
            options.responseType = RequestOptions::ResponseType::Bytes;
            QCoro::Task<ApiResult<ApiResponse>> asked = api->get(std::move(url), std::move(options));
            co_return co_await std::move(asked);
        };
        sources.playbackFolder = QString();
        rig.state->media()->setSources(std::move(sources));
        return *rig.state->media();
    }

    // The 1 in the path is the bank step, the same one under which the tests register media in
    // `routes` and `installed`.
    QString address(const QString &name) const { return primaryUrl() + u"/media/1/"_s + name; }

    // Returns a copy of the first open sheet request, so its properties can still be read after
    // the sheet has closed.
    std::optional<DialogRequest> openSheet() const
    {
        for (const DialogRequest &r : rig.dialogs.openRequests()) {
            if (r.kind == DialogRequest::Kind::Sheet)
                return r;
        }
        return std::nullopt;
    }

    // Runs the save flow; the sheet, once it shows, is answered with the note (none: cancelled). The message shown
    // at the end, or "" when none.
    QString saveFlow(QuizMedia &media, const QString &url, const QString &type, std::optional<QString> note,
                     std::optional<QByteArray> preFetched = std::nullopt)
    {
        // A message left from an earlier run would end the wait below at once, before this run's
        // sheet appears.
        rig.snackbars.hide();
        sheet.reset();
        sawRing = false;
        // The ring may open and close between two polls, so it is recorded at the moment its row
        // is inserted. The watch has to be connected before the flow starts, because a QCoro task
        // begins running as soon as it is called.
        const QMetaObject::Connection watch =
            QObject::connect(&rig.dialogs, &QAbstractItemModel::rowsInserted, &rig.dialogs, [this] {
                const DialogRequest opened = rig.dialogs.openRequests().constLast();
                if (opened.kind == DialogRequest::Kind::Progress && !opened.dismissible)
                    sawRing = true;
            });
        QCoro::Task<> flow = media._promptAndSaveMedia(url, type, preFetched);
        // Either outcome ends the wait: a sheet, or a message when there is nothing to save. In
        // the second case `sheet` stays empty and the answering step is skipped.
        const bool sheetShown = waitUntil([&] {
            sheet = openSheet();
            return sheet.has_value() || rig.snackbars.isShown();
        });
        EXPECT_TRUE(sheetShown);
        if (sheet) {
            if (beforeAnswer)
                beforeAnswer();
            // Read after `beforeAnswer` has run, so that hook must not open a dialog of its own,
            // or the answer would go to the wrong one.
            const int id = rig.dialogs.lastId();
            if (note)
                rig.dialogs.answer(id, *note);
            else
                rig.dialogs.close(id);
        }
        // The flow must have finished before the message is read, since the result message comes
        // only after the sheet is answered.
        EXPECT_TRUE(waitFor(std::move(flow), 30s));
        QObject::disconnect(watch);
        return rig.snackbars.isShown() ? rig.snackbars.text() : QString();
    }

    std::vector<DbRow> savedRows() { return sql(u"SELECT * FROM local_saved_media ORDER BY rowid"_s); }

    QuizStateRig rig;
    // These four members build on one another, each taking the one before it by its constructor,
    // so their declaration order is also their required initialisation order.
    FakeSecureStore vaultKeys;
    SecureStore vaultStore{vaultKeys};
    SavedMediaKeyManager keyManager{vaultStore};
    SavedMediaVault vault{keyManager};
    FakeOfflineMediaReader installed;
    std::unique_ptr<SavedMediaService> service;
    std::unique_ptr<SavedMediaService> broken;
    std::optional<DialogRequest> sheet;
    bool sawRing = false;
    // Runs while the sheet is open, just before it is answered. It stays set between calls of
    // `saveFlow()`, so a test that needs it once has to clear it.
    std::function<void()> beforeAnswer;
};
} // namespace

TEST_F(QuizMediaSaveTest, AnImageIsFetchedBehindARingSavedForTheQuestionItStartedOnAndSavingAgainUpdatesTheNote)
{
    QuizMedia &media = started(service.get());
    routes.addMedia(1, u"fig_100001.png"_s, png(320, 240));
    // The user moves on while the sheet is open: the medium is still saved for the question it was started on.
    beforeAnswer = [this] { rig.state->next(); };
    EXPECT_EQ(saveFlow(media, address(u"fig_100001.png"_s), u"image"_s, u"first look"_s), QuizMedia::savedToLibrary);
    EXPECT_TRUE(sawRing);
    ASSERT_TRUE(sheet);
    const QByteArray fetched = sheet->properties.value(u"previewBytes"_s).toByteArray();
    // The PNG signature proves that the preview holds the image and not the body of an error
    // answer, which the fetch would also hand on as bytes.
    EXPECT_TRUE(fetched.startsWith("\x89PNG")) << fetched.left(40).toStdString();
    EXPECT_EQ(sheet->properties.value(u"initialNote"_s).toString(), QString());
    EXPECT_FALSE(sheet->properties.value(u"previewBytes"_s).toByteArray().isEmpty());
    EXPECT_TRUE(rig.dialogs.openRequests().isEmpty());
    auto rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    // The quiz already shows question 12 here, because `beforeAnswer` moved on, yet the row
    // belongs to question 11.
    EXPECT_EQ(rows[0]["question_id"], 11);
    EXPECT_EQ(rows[0]["filename"], "fig_100001.png");
    EXPECT_EQ(rows[0]["note"], "first look");
    EXPECT_EQ(rows[0]["media_type"], "image");

    // Back on that question, the same medium: the sheet starts with the saved note.
    beforeAnswer = nullptr;
    rig.state->previous();
    ASSERT_TRUE(rig.shows(11));
    EXPECT_EQ(saveFlow(media, address(u"fig_100001.png"_s), u"image"_s, u"second look"_s), QuizMedia::noteUpdated);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->properties.value(u"initialNote"_s).toString(), u"first look"_s);
    rows = savedRows();
    // Still one row: saving the same medium for the same question changes the existing row instead
    // of adding a second one.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["note"], "second look");
}

TEST_F(QuizMediaSaveTest, NothingToSaveAndAFailedSaveSayWhy)
{
    QuizMedia &media = started(service.get());
    // An answer with a body is the medium's bytes whatever its status; an installed empty copy is final: the
    // service is not asked.
    EXPECT_EQ(waitFor(media.fetchAuthedMediaBytes(address(u"missing.png"_s))),
              std::optional<QByteArray>(QByteArray(R"({"error":"not_found"})")));
    installed.add(1, u"fig_100001.png"_s, QByteArray());
    EXPECT_EQ(saveFlow(media, address(u"fig_100001.png"_s), u"image"_s, u"x"_s), QuizMedia::couldNotFetchForSave);
    EXPECT_FALSE(sheet);
    // A cancelled sheet saves nothing and says nothing.
    installed.add(1, u"fig_100001.png"_s, png(64, 48));
    EXPECT_EQ(saveFlow(media, address(u"fig_100001.png"_s), u"image"_s, std::nullopt), QString());
    EXPECT_TRUE(savedRows().empty());

    // This destroys the first quiz state together with its media layer, so `media` is no longer
    // valid from here on.
    QuizMedia &failing = started(broken.get());
    installed.add(1, u"fig_100001.png"_s, png(64, 48));
    EXPECT_EQ(saveFlow(failing, address(u"fig_100001.png"_s), u"image"_s, u""_s), QuizMedia::couldNotSave);
    EXPECT_TRUE(savedRows().empty());
}

TEST_F(QuizMediaSaveTest, AudioFromThePlayerIsSavedWithoutAPreviewAndWithoutAFetch)
{
    QuizMedia &media = started(service.get());
    const QByteArray clip("RIFF-audio-bytes");
    // The bytes are passed in as already fetched, as the player would do, so no ring needs to open
    // and the address serves only to identify the medium.
    EXPECT_EQ(saveFlow(media, address(u"heart_11.mp3"_s), u"audio"_s, u""_s, clip), QuizMedia::savedToLibrary);
    EXPECT_FALSE(sawRing);
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->properties.contains(u"previewBytes"_s));
    EXPECT_EQ(sheet->properties.value(u"mediaType"_s).toString(), u"audio"_s);
    const auto rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["media_type"], "audio");
    EXPECT_TRUE(rows[0]["note"].is_null());
}
