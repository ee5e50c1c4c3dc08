#include "core/ui/images/media_image_provider.h"

#include "core/api/api_client.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/offline/media/media_file_writer.h"
#include "core/offline/media/offline_media_reader.h"
#include "core/saved_media/saved_media_key_manager.h"
#include "core/saved_media/saved_media_thumbnail_cache.h"
#include "core/saved_media/saved_media_vault.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickImageResponse>
#include <QQuickItem>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include "demo_box_archive.h"
#include "support/fake_secure_store.h"
#include "support/qml_rig.h"
#include "support/sync_study_fixture.h"
#include "support/test_environment.h"
#include "support/wait_for.h"

namespace {
using namespace std::chrono_literals;
// The step whose folder and addresses the tests use. The QML snippets and the expected service
// paths spell it out as 4, so a change here must be made there too.
constexpr int kStep = 4;

// Saves through a memory buffer, so the format has to be named: there is no file suffix to take it
// from. A failed save is reported, and the caller still gets whatever bytes were written.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// A picture in two colours, left and right, so that a decoded image can be told apart from another.
QByteArray picture(QColor left, QColor right, QSize size = QSize(320, 200), const char *format = "PNG")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is encoded. At the default width of 320, columns 0 to 159 get the left colour and 160
    // to 319 keep the right one.
    QPainter(&image).fillRect(0, 0, size.width() / 2, size.height(), left);
    return encoded(image, format);
}

// Twice as wide as high, with a red and a blue half, so both the proportions and the orientation
// of the drawn result can be checked.
const QByteArray kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<rect x="0" y="0" width="100" height="100" fill="#ff0000"/><rect x="100" y="0" width="100" height="100" fill="#0000ff"/>
</svg>)";

// Counts what the provider asks the store for.
class CountingReader : public OfflineMediaReader {
public:
    explicit CountingReader(OfflineMediaReader &inner)
        : m_inner(inner)
    {
    }
    // Not a coroutine itself: the name is recorded at the moment of the call, before the inner
    // reader's task is awaited. A read that finds nothing is therefore counted too.
    QCoro::Task<std::optional<QByteArray>> getOfflineMedia(int stepInt, QString name) override
    {
        // Must come before the next line, which moves the name away.
        reads.append(name);
        return m_inner.getOfflineMedia(stepInt, std::move(name));
    }
    // The names in the order they were asked for, repeats included. A picture served from the
    // provider's memory leaves this list as it was.
    QStringList reads;

private:
    // Not owned, so the inner reader has to outlive this one. The fixture ensures that by
    // declaring it earlier.
    OfflineMediaReader &m_inner;
};

// The provider over the real media store, vault and thumbnail cache (keys in a fake keychain) and the real client of
// the local study service on two loopback hosts, signed in.
class MediaImageProviderTest : public SyncStudyFixture {
protected:
    void SetUp() override
    {
        SyncStudyFixture::SetUp();
        makeRig();
    }

    // Can be called again within a test to start over with another cache limit. The stores, the
    // vault and the recorded reads belong to the fixture and survive the change.
    void makeRig(qint64 cacheBytes = 32 * 1024 * 1024)
    {
        // Ends the old rig before the new one is built. The assignment below alone would construct
        // the second while the first still existed.
        rig.reset();
        MediaImageSources sources;
        // The counting wrapper goes in, not the store itself, so that the provider's reads from
        // the store are recorded.
        sources.installed = &counting;
        sources.savedItem = [this](QString id) { return vault.read(std::move(id)); };
        sources.savedThumbnail = [this](QString id) { return thumbnails.get(id); };
        // Looks the client up at each call instead of fixing the pointer when the rig is made.
        sources.service = [this] { return api.get(); };
        sources.cacheBytes = cacheBytes;
        rig = std::make_unique<QmlRig>(QSize(480, 720), std::move(sources));
        rig->start();
    }

    // Installs media as a bank download does: a tar of the files, unpacked by the media writer under the device key.
    void install(const QList<DemoBoxArchive::TarMember> &members)
    {
        // The same stable key that the reading side gets from the key manager. Files sealed under
        // another key could not be decrypted by the provider.
        const std::optional<QByteArray> key = *waitFor(keys.getOrCreateStableMediaKey());
        ASSERT_TRUE(key);
        const QString tar = AppPaths::temp() + QStringLiteral("/box.tar");
        QFile file(tar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DemoBoxArchive::makeTar(members));
        // Closing flushes the buffered bytes, so the writer that opens the tar by its path sees
        // the whole archive.
        file.close();
        const QString dir = AppPaths::documents() + QStringLiteral("/offline_media/") + QString::number(kStep);
        ASSERT_TRUE(AppPaths::ensurePrivateDir(dir));
        MediaFileWriter writer(*key, dir);
        // The writer returns how many files it extracted, so a skipped member shows up here and
        // not later as a missing picture.
        EXPECT_EQ(writer.extract(tar, {}), members.size());
        // The tar holds the pictures unencrypted, and one test searches the files on disk for
        // exactly such bytes.
        QFile::remove(tar);
    }

    // Encrypts the bytes into the vault under a fresh id and returns that id, from which
    // savedSource() builds the address.
    QString savedItem(const QByteArray &bytes)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_EQ(waitFor(vault.save(bytes, id, QStringLiteral("image"))), true);
        return id;
    }

    // Asks the provider of the address as the engine does: from a thread of its own with an event loop (the
    // engine's image thread), or from this one.
    QImage request(const QUrl &address, QSize size = QSize(), bool fromAnotherThread = false)
    {
        auto *provider = dynamic_cast<QQuickAsyncImageProvider *>(rig->engine.imageProvider(address.host()));
        EXPECT_TRUE(provider) << qPrintable(address.toString());
        if (!provider)
            return {};
        const QString id = address.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
        QThread thread;
        // Decides where the request runs: work invoked on this object runs in the thread it is
        // moved to. The object below stays in the test's thread and receives the finished signal
        // there.
        QObject inThread;
        QObject here;
        if (fromAnotherThread) {
            inThread.moveToThread(&thread);
            thread.start();
        }
        QQuickImageResponse *response = nullptr;
        int finished = 0;
        // Connects in the same call and the same thread as the request, so that thread's event
        // loop cannot run in between. The queued connection delivers to the test's thread, so the
        // counter is changed and read in one thread and needs no lock.
        const auto ask = [&] {
            response = provider->requestImageResponse(id, size);
            QObject::connect(
                response, &QQuickImageResponse::finished, &here, [&] { ++finished; }, Qt::QueuedConnection);
        };
        // The blocking call returns once the request has been made, so the response pointer is set
        // for the lines below. Blocking on the current thread would deadlock, hence the plain call
        // otherwise.
        if (fromAnotherThread)
            QMetaObject::invokeMethod(&inThread, ask, Qt::BlockingQueuedConnection);
        else
            ask();
        EXPECT_TRUE(waitUntil([&] { return finished > 0; })) << qPrintable(address.toString());
        // The condition never holds, so this just keeps events running for 20 ms. A second
        // finished signal would arrive in that time and make the count 2.
        waitUntil([] { return false; }, 20ms);
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(response->errorString().isEmpty()) << qPrintable(response->errorString());
        // The caller owns the factory. A response may give none, which becomes a null image here
        // and stands for "nothing to show".
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        QImage image = factory ? factory->image() : QImage();
        if (fromAnotherThread) {
            // The response lives in the other thread, so it is deleted there: the deferred
            // deletion is carried out at the latest when that thread ends. The thread must have
            // stopped before its QThread object goes out of scope.
            response->deleteLater();
            thread.quit();
            thread.wait();
        } else {
            delete response;
        }
        return image;
    }

    // Takes the position as fractions from 0 to 1, where 1 is the last pixel and not one past it.
    // On a 400 by 300 image, (0.1, 0.5) reads pixel (39, 149).
    static QColor at(const QImage &image, double x, double y)
    {
        return image.pixelColor(int(x * (image.width() - 1)), int(y * (image.height() - 1)));
    }

    // Stays at 0 as long as the store or the memory cache has answered without the service.
    int mediaRequests() const { return requestsTo(QStringLiteral("/media/"), true); }

    // The order of these members matters. Later ones hold references to earlier ones, and
    // destruction runs backwards, so the rig goes first, while the sources it reads from still
    // exist.
    FakeSecureStore keychain;
    SecureStore store{keychain};
    HardwareKeyManager keys{store};
    EncryptedMediaManager installed{keys, [] { return QString(); }};
    CountingReader counting{installed};
    SavedMediaKeyManager vaultKeys{store};
    SavedMediaVault vault{vaultKeys};
    SavedMediaThumbnailCache thumbnails{[this](QString id) { return vault.readThumbnail(std::move(id)); }};
    std::unique_ptr<QmlRig> rig;
};

// The file is installed under media/ but addressed under Images/, so the folder in the address
// does not have to match the one in the archive.
TEST_F(MediaImageProviderTest, AnInstalledImageShowsDecryptedInQml)
{
    install({{"media/Heart.PNG", picture(Qt::red, Qt::blue)}});
    QQuickItem *page = rig->loadQml(R"(
import QtQuick
import Torvane
Item {
    MediaImage { objectName: "media"; width: 320; source: "image://media/4/Images/Heart.PNG" }
}
)");
    ASSERT_TRUE(page);
    QQuickItem *item = QmlRig::findIn(page, QStringLiteral("media"));
    QQuickItem *image = QmlRig::findIn(item, QStringLiteral("mediaImagePicture"));
    // A spinner stands in while it loads; the image has its own height once there.
    EXPECT_DOUBLE_EQ(item->implicitHeight(), 120);
    ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == 1; })); // Image.Ready
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(320, 200));
    // The item is 320 wide, as is the picture, so the height is the picture's own 200 without
    // scaling.
    EXPECT_DOUBLE_EQ(item->implicitHeight(), 200);
    QImage shot;
    // Grabs again until the colours are there, since Ready says the picture is loaded and not that
    // a frame with it has been drawn. Column 40 lies in the red half, 280 in the blue one.
    ASSERT_TRUE(waitUntil([&] {
        shot = rig->window.grabWindow();
        return shot.pixelColor(40, 100) == QColor(Qt::red) && shot.pixelColor(280, 100) == QColor(Qt::blue);
    }));
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

// The store has the name in lower case, while the first address differs in folder and in case. The
// later addresses use the stored name and vary the requested size.
TEST_F(MediaImageProviderTest, TheSpellingsOfTheStoreAreTriedAndTheRequestedSizeIsKept)
{
    install({{"media/heart.png", picture(Qt::green, Qt::yellow, QSize(400, 300))}});
    const QImage full = request(MediaImageProvider::mediaSource(kStep, QStringLiteral("Images/Heart.PNG")));
    EXPECT_EQ(full.size(), QSize(400, 300));
    EXPECT_EQ(at(full, 0.1, 0.5), QColor(Qt::green));
    EXPECT_EQ(at(full, 0.9, 0.5), QColor(Qt::yellow));
    // Scaled down inside the size asked for, never up.
    EXPECT_EQ(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("heart.png")), QSize(100, 100)).size(),
              QSize(100, 75));
    // A zero leaves that side free. The height alone decides here: 30 / 300 = 0.1, and 0.1 of 400
    // is 40.
    EXPECT_EQ(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("heart.png")), QSize(0, 30)).size(),
              QSize(40, 30));
    // The box would allow a factor of 2, but the picture keeps its own size.
    EXPECT_EQ(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("heart.png")), QSize(800, 800)).size(),
              QSize(400, 300));
    EXPECT_EQ(mediaRequests(), 0) << "the store had it: the service is not asked";
}

TEST_F(MediaImageProviderTest, AVaultItemAndItsThumbnailShowDecrypted)
{
    const QString id = savedItem(picture(Qt::magenta, Qt::cyan, QSize(640, 480), "JPEG"));
    const QImage thumbnail = request(MediaImageProvider::savedSource(id, true));
    EXPECT_EQ(thumbnail.width(), SavedMediaVault::kThumbnailWidth);
    // The picture is 4 to 3, so 165 high means 220 wide. This number has to follow if
    // kThumbnailWidth or the test picture's proportions change.
    EXPECT_EQ(thumbnail.height(), 165);
    const QImage item = request(MediaImageProvider::savedSource(id));
    EXPECT_EQ(item.size(), QSize(640, 480));
    const QColor left = at(item, 0.1, 0.5);
    // JPEG is lossy, so magenta comes back only approximately. Cyan, the other half, has red 0 and
    // green 255, so a tolerance of 12 still tells the halves apart.
    EXPECT_NEAR(left.red(), 255, 12);
    EXPECT_NEAR(left.green(), 0, 12);

    // In QML too.
    QQuickItem *tile = rig->loadQml(QByteArray(R"(
import QtQuick
Image { objectName: "tile"; source: "image://saved/thumb/)") +
                                    id.toLatin1() + R"(" }
)");
    ASSERT_TRUE(tile);
    ASSERT_TRUE(waitUntil([&] { return tile->property("status").toInt() == 1; }));
    EXPECT_EQ(tile->property("sourceSize").toSize().width(), SavedMediaVault::kThumbnailWidth);
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

// The cases cover both providers: names and ids that do not exist, an id that is no UUID, and a
// step that is no number. Each must give the same error image at the requested size.
TEST_F(MediaImageProviderTest, WhatIsNotAvailableGivesTheErrorImageWithoutAWarning)
{
    struct Case {
        const char *name;
        QUrl address;
    } const cases[] = {
        {"noSuchMedium", MediaImageProvider::mediaSource(kStep, QStringLiteral("nothing.png"))},
        {"noSuchSavedItem", MediaImageProvider::savedSource(QUuid::createUuid().toString(QUuid::WithoutBraces))},
        {"noSuchThumbnail", MediaImageProvider::savedSource(QUuid::createUuid().toString(QUuid::WithoutBraces), true)},
        {"notAnId", MediaImageProvider::savedSource(QStringLiteral("../../etc/passwd"))},
        {"notAStep", QUrl(QStringLiteral("image://media/abc/x.png"))},
    };
    // The service answers nothing for these: every host refuses.
    primary.setFault(StudyFault::RefuseConnections);
    // Both hosts have to refuse. With one still up, an unknown medium would get a real answer,
    // whose body is handled differently from no answer.
    fallback.setFault(StudyFault::RefuseConnections);
    const QSize size(300, 120);
    const QImage expected = MediaImageProvider::errorImage(size);
    ASSERT_EQ(expected.size(), size);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole images. request() also checks that the error text is empty, because the
        // engine would report a response with an error text as a failed load.
        EXPECT_EQ(request(c.address, size), expected);
    }
    // The mark keeps its own size on a larger image, with room around it.
    const QImage large = MediaImageProvider::errorImage(QSize(800, 600));
    EXPECT_EQ(large.size(), QSize(800, 600));
    // A transparent corner shows that the mark was not stretched over the whole image.
    EXPECT_EQ(large.pixelColor(5, 5).alpha(), 0);
    // Without a requested size the error image falls back to 240 by 80.
    EXPECT_EQ(MediaImageProvider::errorImage(QSize()).size(), QSize(240, 80));

    QQuickItem *item = rig->loadQml(R"(
import QtQuick
Image { source: "image://media/4/nothing.png"; sourceSize.width: 240 }
)");
    ASSERT_TRUE(item);
    // 1 is Image.Ready: to QML the error image is an ordinary picture that loaded.
    ASSERT_TRUE(waitUntil([&] { return item->property("status").toInt() == 1; }));
    EXPECT_EQ(QSizeF(item->implicitWidth(), item->implicitHeight()), QSizeF(240, 80));
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

TEST_F(MediaImageProviderTest, AnEmptyCopyInTheStoreIsFinalAndTheServiceIsNotAsked)
{
    // Writes the file by hand instead of through install(): an empty content sealed under the
    // store's key, which decrypts properly to zero bytes.
    const std::optional<QByteArray> key = *waitFor(keys.getOrCreateStableMediaKey());
    ASSERT_TRUE(key);
    const QString dir = AppPaths::documents() + QStringLiteral("/offline_media/") + QString::number(kStep);
    ASSERT_TRUE(AppPaths::ensurePrivateDir(dir));
    MediaFileWriter::writeFileAtomically(QFile::encodeName(dir + QStringLiteral("/empty.png")),
                                         MediaFileCipher::seal(*key, QByteArray()));
    // The service does have a picture under this name. If the provider fell through to it, both
    // the red result and the counted request would show it.
    routes.addMedia(kStep, QStringLiteral("empty.png"), picture(Qt::red, Qt::red));
    EXPECT_EQ(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("empty.png")), QSize(240, 80)),
              MediaImageProvider::errorImage(QSize(240, 80)));
    EXPECT_EQ(mediaRequests(), 0);
}

TEST_F(MediaImageProviderTest, TheServiceAnswersForMediaTheStoreHasNotWhateverItsStatus)
{
    // The space in the name checks that it comes through the address and the request unharmed.
    routes.addMedia(kStep, QStringLiteral("fig 1.png"), picture(Qt::red, Qt::green));
    const QImage served = request(MediaImageProvider::mediaSource(kStep, QStringLiteral("fig 1.png")));
    EXPECT_EQ(served.size(), QSize(320, 200));
    EXPECT_EQ(at(served, 0.9, 0.5), QColor(Qt::green));
    // Has to stop the test on failure, since the next line takes the last received request and
    // needs one to exist.
    ASSERT_EQ(mediaRequests(), 1);
    const ReceivedRequest sent = primary.received().constLast();
    EXPECT_EQ(sent.path, QStringLiteral("/media/4/fig 1.png"));
    // With the session of the signed-in client.
    EXPECT_FALSE(sent.cookie(StudyBackend::sessionCookie).isEmpty());
    EXPECT_EQ(counting.reads, QStringList{QStringLiteral("fig 1.png")}) << "the store was asked first";

    // A 404 with a body is the medium all the same.
    ScriptedAnswer missing;
    missing.status = 404;
    missing.body = picture(Qt::blue, Qt::blue);
    primary.script("GET", QStringLiteral("/media/4/moved.png"), missing);
    EXPECT_EQ(at(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("moved.png"))), 0.5, 0.5),
              QColor(Qt::blue));

    // A body that is no image shows nothing; an SVG is drawn at the size asked for.
    EXPECT_TRUE(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("gone.png"))).isNull());
    // The drawing is 200 by 100, so fitting it into 100 by 100 halves it to 100 by 50.
    routes.addMedia(kStep, QStringLiteral("chart.svg"), kSvg);
    const QImage svg = request(MediaImageProvider::mediaSource(kStep, QStringLiteral("chart.svg")), QSize(100, 100));
    EXPECT_EQ(svg.size(), QSize(100, 50));
    EXPECT_EQ(at(svg, 0.1, 0.5), QColor(Qt::red));
    EXPECT_EQ(at(svg, 0.9, 0.5), QColor(Qt::blue));

    // No answer at all: the error image; and the next request asks again.
    routes.addMedia(kStep, QStringLiteral("later.png"), picture(Qt::yellow, Qt::yellow));
    // The picture stays registered while the hosts refuse. That it appears once they answer again
    // shows that the error image was not kept in the cache.
    primary.setFault(StudyFault::RefuseConnections);
    fallback.setFault(StudyFault::RefuseConnections);
    EXPECT_EQ(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("later.png")), QSize(240, 80)),
              MediaImageProvider::errorImage(QSize(240, 80)));
    primary.setFault(StudyFault::None);
    fallback.setFault(StudyFault::None);
    EXPECT_EQ(at(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("later.png"))), 0.5, 0.5),
              QColor(Qt::yellow));
}

TEST_F(MediaImageProviderTest, BytesThatAreNoImageShowNothingAndNoWarning)
{
    // The service's 404 answer for an unknown medium is a JSON body.
    QQuickItem *item = rig->loadQml(R"(
import QtQuick
Image { source: "image://media/4/gone.png" }
)");
    ASSERT_TRUE(item);
    // Status 2 is Image.Loading. Waiting for the request as well keeps the check from passing
    // before the load has begun.
    ASSERT_TRUE(waitUntil([&] { return mediaRequests() == 1 && item->property("status").toInt() != 2; }));
    // Leaves time for a late warning or change of status, which the checks below would then catch.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(item->property("status").toInt(), 1); // Image.Ready
    // Ready with no size is how "nothing to show" looks in QML, unlike the error image, which has
    // a size of its own.
    EXPECT_EQ(item->implicitWidth(), 0);
    EXPECT_EQ(item->implicitHeight(), 0);
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

TEST_F(MediaImageProviderTest, DecryptedMediaStayInAMemoryCacheBoundedInBytes)
{
    QList<DemoBoxArchive::TarMember> members;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (int i = 0; i < 5; ++i)
        members.append({"media/m" + QByteArray::number(i) + ".png", picture(colours[i], colours[i])});
    install(members);
    // The limit is four and a half times the largest file. With files of 1000 bytes it would be
    // 4500: four take 4000 and fit, a fifth makes 5000 and pushes one out.
    qint64 largest = 0;
    for (const auto &m : members)
        largest = std::max<qint64>(largest, m.data.size());
    // Room for four of them.
    makeRig(largest * 4 + largest / 2);
    const auto name = [](int i) { return QStringLiteral("m%1.png").arg(i); };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(at(request(MediaImageProvider::mediaSource(kStep, name(i))), 0.5, 0.5), colours[i]);
    // One read for each picture. The rebuilt rig started with an empty cache, and install() does
    // not go through the counting reader.
    ASSERT_EQ(counting.reads.size(), 5);
    // The newest four come from memory; the oldest was let go and is read again.
    for (int i : {4, 3, 2, 1})
        request(MediaImageProvider::mediaSource(kStep, name(i)));
    EXPECT_EQ(counting.reads.size(), 5);
    // Asked for last on purpose: reading the oldest again puts it back into the cache and would
    // push out one of the others.
    request(MediaImageProvider::mediaSource(kStep, name(0)));
    EXPECT_EQ(counting.reads.size(), 6);
    EXPECT_EQ(counting.reads.constLast(), name(0));
}

TEST_F(MediaImageProviderTest, NoDecryptedByteIsWrittenToDisk)
{
    const QByteArray plain = picture(Qt::red, Qt::blue);
    install({{"media/secret.png", plain}});
    const QString id = savedItem(plain);
    // Lists hidden files and subfolders too. The iterator promises no order, so the list is sorted
    // to make two listings comparable.
    const auto files = [] {
        QStringList all;
        QDirIterator it(TestEnvironment::root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            all.append(it.next());
        all.sort();
        return all;
    };
    // Taken after installing and saving, so a difference can come only from the requests below.
    const QStringList before = files();
    request(MediaImageProvider::mediaSource(kStep, QStringLiteral("secret.png")));
    request(MediaImageProvider::savedSource(id));
    request(MediaImageProvider::savedSource(id, true));
    EXPECT_EQ(files(), before);
    // Equal lists show that no file was added. Reading the contents also covers plain bytes put
    // into a file that was already there.
    for (const QString &path : files()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(plain)) << qPrintable(path);
    }
}

TEST_F(MediaImageProviderTest, ARequestFromAnotherThreadOrACancelledOneFinishesOnce)
{
    install({{"media/a.png", picture(Qt::red, Qt::red)}});
    EXPECT_EQ(at(request(MediaImageProvider::mediaSource(kStep, QStringLiteral("a.png")), QSize(), true), 0.5, 0.5),
              QColor(Qt::red));

    // Goes to the provider directly, because request() waits for the end and offers no way to
    // cancel or to delete early.
    auto *provider = dynamic_cast<QQuickAsyncImageProvider *>(rig->engine.imageProvider(QStringLiteral("media")));
    ASSERT_TRUE(provider);
    QQuickImageResponse *response = provider->requestImageResponse(QStringLiteral("4/a.png"), QSize());
    // Attached before cancel(), so a finished signal sent from within that call is counted as
    // well.
    QSignalSpy finished(response, &QQuickImageResponse::finished);
    response->cancel();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // The work that was under way ends without finishing it again.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(finished.count(), 1);
    delete response;
    // A response that the engine deletes before the work is done is left alone.
    QQuickImageResponse *dropped = provider->requestImageResponse(QStringLiteral("4/a.png"), QSize());
    // Deleted without waiting for finished. The pause below gives the pending work time to end,
    // and a use of the deleted response could show up there as a crash.
    delete dropped;
    waitUntil([] { return false; }, 300ms);
}
} // namespace
