#include "core/saved_media/saved_media_service.h"

#include "core/offline/db/db_json.h"
#include "core/saved_media/saved_media_key_manager.h"
#include "core/saved_media/saved_media_sync_service.h"
#include "core/saved_media/saved_media_vault.h"
#include "core/storage/app_paths.h"

#include "support/fake_offline_media_reader.h"
#include "support/sync_db_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using Json = nlohmann::ordered_json;
using Result = SavedMediaSyncService::EnsureDownloadedResult;
using namespace std::chrono_literals;

namespace {
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SavedMediaServiceTest : public SyncDbFixture {
protected:
    void SetUp() override
    {
        SyncDbFixture::SetUp();
        if (HasFatalFailure())
            return;
        service =
            std::make_unique<SavedMediaService>([this] { return db.get(); }, vault, connectivity,
                                                [this] { sync->startProcessing(); }, [this] { return signedInEmail; });
        pull = std::make_unique<SavedMediaSyncService>([this] { return db.get(); }, *api, vault, reader);
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([this] { return !sync->isBusy(); }, 30s));
        pull.reset();
        service.reset();
        SyncDbFixture::TearDown();
    }

    QString save(const QByteArray &bytes, const QString &filename, std::optional<QString> note,
                 const char *type = "image")
    {
        SavedMediaService::SaveRequest request;
        request.bankName = QStringLiteral("Step 1");
        request.bytes = bytes;
        request.filename = filename;
        request.mediaType = QString::fromLatin1(type);
        request.note = std::move(note);
        request.questionId = 77;
        request.stepInt = 1;
        request.stepKey = QStringLiteral("step1");
        return ::waitFor(service->save(std::move(request))).value_or(std::nullopt).value_or(QString());
    }

    std::vector<DbRow> savedRows() { return sql(QStringLiteral("SELECT * FROM local_saved_media ORDER BY rowid")); }
    void drained()
    {
        ASSERT_TRUE(waitUntil([this] { return !sync->isBusy() && queue().empty(); }, 30s));
    }
    int mediaRequests() const { return requestsTo(QStringLiteral("/media/"), true); }

    FakeSecureStore vaultKeys;
    SecureStore vaultStore{vaultKeys};
    SavedMediaKeyManager keyManager{vaultStore};
    SavedMediaVault vault{keyManager};
    FakeOfflineMediaReader reader;
    std::unique_ptr<SavedMediaService> service;
    std::unique_ptr<SavedMediaSyncService> pull;
};
} // namespace

TEST_F(SavedMediaServiceTest, ASavedItemIsEncryptedQueuedAndDeliveredAndSavingItAgainKeepsItsIdentity)
{
    const QByteArray photo = jpeg(400, 300);
    const QString id = save(photo, QStringLiteral("heart.jpg"), QStringLiteral("first"));
    ASSERT_TRUE(SavedMediaVault::isValidLocalId(id));
    EXPECT_TRUE(QFileInfo::exists(SavedMediaVault::itemPath(id)));
    EXPECT_TRUE(QFileInfo::exists(SavedMediaVault::thumbnailPath(id)));
    drained();

    auto rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["sync_status"], "synced");
    const qint64 serverId = rows[0]["server_id"].get<qint64>();
    const std::string createdAt = rows[0]["created_at"].get<std::string>();
    EXPECT_TRUE(QString::fromStdString(createdAt).endsWith(u'Z'));
    const QByteArray sealed = fileBytes(SavedMediaVault::itemPath(id));

    // The same file of the same question: same row, id, date, server id and bytes; the new note goes out.
    EXPECT_EQ(save(jpeg(10, 10), QStringLiteral("heart.jpg"), QStringLiteral("second")), id);
    drained();
    rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["server_id"], serverId);
    EXPECT_EQ(rows[0]["created_at"], createdAt);
    EXPECT_EQ(rows[0]["note"], "second");
    EXPECT_EQ(fileBytes(SavedMediaVault::itemPath(id)), sealed);
    EXPECT_EQ(::waitFor(vault.read(id)).value(), photo);
    const Json onService = routes.savedMediaOf(demoEmail);
    ASSERT_EQ(onService.size(), 1u);
    EXPECT_EQ(onService[0]["id"], serverId);
    EXPECT_EQ(onService[0]["note"], "second");
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/saved-media")).size(), 2);
}

TEST_F(SavedMediaServiceTest, OfflineSavesWaitAndDeletesReachTheServiceBeforeTheRowGoes)
{
    connectivityBackend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([this] { return !connectivity.isOnline(); }));
    const QString id = save(QByteArray(500, 'a'), QStringLiteral("sound.mp3"), std::nullopt, "audio");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(SavedMediaVault::thumbnailPath(id)));
    EXPECT_EQ(queue().size(), 1u);
    EXPECT_FALSE(sync->isBusy());
    EXPECT_EQ(requestsTo(QStringLiteral("/api/saved-media")), 0);

    connectivityBackend.setTypes({ConnectionType::Ethernet});
    ASSERT_TRUE(waitUntil([this] { return connectivity.isOnline(); }));
    run();
    EXPECT_TRUE(::waitFor(service->editNote(id, QStringLiteral("edited"))).value_or(false));
    drained();
    EXPECT_EQ(routes.savedMediaOf(demoEmail).at(0)["note"], "edited");

    EXPECT_TRUE(::waitFor(service->remove(id)).value_or(false));
    EXPECT_FALSE(vault.hasFile(id));
    drained();
    EXPECT_TRUE(savedRows().empty());
    EXPECT_TRUE(routes.savedMediaOf(demoEmail).empty());
    EXPECT_EQ(routes.appliedTo(QStringLiteral("/api/saved-media/9001")).size(), 1);

    // Nothing left to delete: true, and nothing queued.
    EXPECT_TRUE(::waitFor(service->remove(id)).value_or(false));
    EXPECT_TRUE(queue().empty());
    EXPECT_FALSE(::waitFor(service->editNote(id, QStringLiteral("x"))).value_or(true));
}

TEST_F(SavedMediaServiceTest, AWriteWhoseOperationCannotBeQueuedLeavesNeitherTheRowNorTheOperation)
{
    const QString kept = save(jpeg(40, 30), QStringLiteral("kept.jpg"), QStringLiteral("first"));
    ASSERT_FALSE(kept.isEmpty());
    drained();
    const auto snapshot = [this] {
        std::string all;
        for (const DbRow &row : savedRows())
            all += row.dump() + '\n';
        for (const DbRow &row : queue())
            all += row.dump() + '\n';
        // The vault's files too: a new item whose row failed keeps no encrypted files behind.
        const QDir vaultDir(AppPaths::documents() + QStringLiteral("/saved_media"));
        for (const QString &file : vaultDir.entryList(QDir::Files, QDir::Name))
            all += file.toStdString() + '\n';
        return all;
    };
    const std::string before = snapshot();

    // Every write reaches its row first and fails when it queues the operation, as a full disk would make it.
    sql(QStringLiteral("CREATE TEMP TRIGGER injected_failure BEFORE INSERT ON sync_queue "
                       "BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    const struct {
        const char *name;
        std::function<bool()> write;
    } cases[] = {
        {"save a new item", [&] { return !save(jpeg(20, 20), QStringLiteral("new.jpg"), std::nullopt).isEmpty(); }},
        {"save the same item again",
         [&] { return !save(jpeg(20, 20), QStringLiteral("kept.jpg"), QStringLiteral("second")).isEmpty(); }},
        {"edit the note", [&] { return ::waitFor(service->editNote(kept, QStringLiteral("edited"))).value_or(true); }},
        {"delete", [&] { return ::waitFor(service->remove(kept)).value_or(true); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.write());
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_FALSE(sync->isBusy());

    // Without the fault the same writes keep row and operation together.
    sql(QStringLiteral("DROP TRIGGER injected_failure"));
    EXPECT_TRUE(::waitFor(service->editNote(kept, QStringLiteral("edited"))).value_or(false));
    drained();
    EXPECT_EQ(savedRows().at(0)["note"], "edited");
    EXPECT_EQ(routes.savedMediaOf(demoEmail).at(0)["note"], "edited");
}

TEST_F(SavedMediaServiceTest, APullFillsTheVaultFromInstalledMediaWithoutAskingTheService)
{
    const QByteArray heart = jpeg(640, 480);
    reader.add(1, QStringLiteral("Images/Heart.PNG"), heart);
    routes.addSavedMedia(demoEmail, {{"step", "step1"},
                                     {"question_id", 5},
                                     {"filename", "Images/Heart.PNG"},
                                     {"media_type", "image"},
                                     {"note", "from the service"},
                                     {"bank_name", "Step 1"},
                                     {"created_at", "2026-12-01T08:00:00Z"},
                                     {"updated_at", "2026-12-02T08:00:00Z"}});
    routes.addSavedMedia(
        demoEmail,
        {{"step", "step2"}, {"question_id", 6}, {"filename", "clip.mp4"}, {"media_type", "video"}, {"note", nullptr}});
    routes.addSavedMedia(demoEmail, {{"step", "step1"}, {"question_id", "not an id"}, {"filename", "bad.png"}});

    ASSERT_TRUE(::waitFor(pull->pullAll()));

    EXPECT_EQ(mediaRequests(), 0);
    const auto rows = savedRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["filename"], "Images/Heart.PNG");
    EXPECT_EQ(rows[0]["step_int"], 1);
    EXPECT_EQ(rows[0]["sync_status"], "synced");
    EXPECT_EQ(rows[0]["created_at"], "2026-12-01T08:00:00Z");
    const QString heartId = QString::fromStdString(rows[0]["local_id"].get<std::string>());
    EXPECT_EQ(::waitFor(vault.read(heartId)).value(), heart);
    EXPECT_EQ(QImage::fromData(::waitFor(vault.readThumbnail(heartId)).value().value_or(QByteArray())).width(), 220);
    // A video is fetched when the viewer asks for it.
    EXPECT_EQ(rows[1]["media_type"], "video");
    EXPECT_EQ(rows[1]["step_int"], 2);
    EXPECT_FALSE(vault.hasFile(QString::fromStdString(rows[1]["local_id"].get<std::string>())));
}

TEST_F(SavedMediaServiceTest, IdsAboveTheSixtyFourBitRangeAreNoIds)
{
    // A saved item the service answers with such an id gets no server id: it is not read as a negative one.
    ScriptedAnswer added;
    added.body = R"({"ok":true,"id":9223372036854775808})";
    primary.script("POST", QStringLiteral("/api/saved-media"), added, 1);
    const QString id = save(QByteArray(100, 'a'), QStringLiteral("a.mp3"), std::nullopt, "audio");
    ASSERT_FALSE(id.isEmpty());
    drained();
    auto rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["server_id"].is_null());

    // A pulled item with such an id or question id is skipped.
    ScriptedAnswer listed;
    listed.body = R"([{"id":9223372036854775808,"step":"step1","question_id":5,"filename":"x.mp3"},)"
                  R"({"id":7,"step":"step1","question_id":9223372036854775808,"filename":"y.mp3"}])";
    primary.script("GET", QStringLiteral("/api/saved-media"), listed, 1);
    ASSERT_TRUE(::waitFor(pull->pullForStep(1, QStringLiteral("step1"))));
    rows = savedRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["local_id"], id.toStdString());
}

TEST_F(SavedMediaServiceTest, APullKeepsLocalEditsAndPendingDeletes)
{
    const QString edited = save(QByteArray(100, 'e'), QStringLiteral("e.mp3"), QStringLiteral("mine"), "audio");
    const QString deleted = save(QByteArray(100, 'd'), QStringLiteral("d.mp3"), std::nullopt, "audio");
    drained();
    // Offline now: the edit and the delete wait in the queue.
    connectivityBackend.setTypes({ConnectionType::None});
    ASSERT_TRUE(waitUntil([this] { return !connectivity.isOnline(); }));
    ASSERT_TRUE(::waitFor(service->editNote(edited, QStringLiteral("mine, edited"))).value_or(false));
    ASSERT_TRUE(::waitFor(service->remove(deleted)).value_or(false));
    // The service still holds the old note and the deleted item; its catalogue is a bare list this time.
    routes.setCategories(Json::array({Json{{"banks", Json::array({Json{{"key", "step1"}, {"step", 1}}})}}}));

    ASSERT_TRUE(::waitFor(pull->pullForStep(1, QStringLiteral("step1"))));

    const auto rows = savedRows();
    ASSERT_EQ(rows.size(), 2u);
    for (const DbRow &row : rows) {
        if (row["local_id"] == edited.toStdString()) {
            EXPECT_EQ(row["note"], "mine, edited");
            EXPECT_EQ(row["sync_status"], "pending");
            EXPECT_EQ(row["step_int"], 1);
        } else {
            EXPECT_EQ(row["local_id"], deleted.toStdString());
            EXPECT_EQ(row["deleted"], 1);
        }
    }
}

TEST_F(SavedMediaServiceTest, EnsureDownloadedFetchesByEncodedNameAndTellsWhyItCannot)
{
    const QByteArray bytes = jpeg(50, 50);
    routes.addMedia(1, QStringLiteral("Images/Heart 1.PNG"), bytes);
    const auto rowFor = [](const char *filename, Json stepInt, const char *stepKey) {
        return Json{{"local_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                    {"server_id", 1},
                    {"step_key", stepKey},
                    {"step_int", stepInt},
                    {"question_id", 1},
                    {"filename", filename},
                    {"media_type", "image"},
                    {"bank_name", nullptr},
                    {"note", nullptr},
                    {"created_at", "x"},
                    {"updated_at", "x"},
                    {"sync_status", "synced"},
                    {"deleted", 0}};
    };

    const Json found = rowFor("Images/Heart 1.PNG", nullptr, "step1");
    EXPECT_EQ(::waitFor(pull->ensureDownloaded(found)).value(), Result::ok);
    EXPECT_EQ(::waitFor(vault.read(QString::fromStdString(found["local_id"].get<std::string>()))).value(), bytes);
    bool encoded = false;
    for (const ReceivedRequest &r : primary.received())
        encoded |= r.rawTarget == "/media/1/Images/Heart%201.PNG";
    EXPECT_TRUE(encoded);

    primary.script("GET", QStringLiteral("/media/1/busy.png"), {429, {}, "{}"});
    struct Case {
        const char *name;
        Json row;
        Result expected;
    };
    const Case cases[] = {
        {"404", rowFor("missing.png", 1, "step1"), Result::notAvailable},
        {"429", rowFor("busy.png", 1, "step1"), Result::rateLimited},
        {"dot segments", rowFor("../../api/me", 1, "step1"), Result::notAvailable},
        {"bank not held", rowFor("a.png", nullptr, "step9"), Result::notAvailable},
        {"no bank at all", rowFor("a.png", nullptr, ""), Result::networkError},
    };
    const int mediaBefore = mediaRequests();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(::waitFor(pull->ensureDownloaded(c.row)).value(), c.expected);
        EXPECT_FALSE(vault.hasFile(QString::fromStdString(c.row["local_id"].get<std::string>())));
    }
    EXPECT_EQ(mediaRequests(), mediaBefore + 2);

    // A bank whose step is a number outside the integers names no step: its items are not available and nothing is
    // fetched for them.
    primary.script(
        "GET", QStringLiteral("/api/categories"),
        {200, {}, R"({"categories":[{"banks":[{"key":"step7","step":1e300},{"key":"step8","step":-1e300}]}]})"});
    for (const char *key : {"step7", "step8"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(::waitFor(pull->ensureDownloaded(rowFor("a.png", nullptr, key))).value(), Result::notAvailable);
    }
    EXPECT_EQ(mediaRequests(), mediaBefore + 2);

    primary.setFault(StudyFault::RefuseConnections);
    fallback.setFault(StudyFault::RefuseConnections);
    EXPECT_EQ(::waitFor(pull->ensureDownloaded(rowFor("a.png", nullptr, "step9"))).value(), Result::networkError);
}
