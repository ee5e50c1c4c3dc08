// Installed media through the image provider as QML asks for them: 100 encrypted JPEGs of about 200 KB, read,
// decrypted and decoded off the UI thread, asked for from an image thread of their own as the engine does. Reported:
// the time from the request to the image per picture, and the longest time the UI thread was kept from its events
// meanwhile (a 1 ms timer on it notes every gap).
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/media/hardware_key_manager.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/offline/media/media_file_writer.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "core/ui/images/media_image_provider.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/memory_secure_store.h"

namespace {
constexpr int kImages = 100;
constexpr int kStep = 9;

// A photograph-like picture (gradients under noise) as a JPEG of about 200 KB.
QByteArray photo(int seed)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    QRandomGenerator random(quint32(seed) + 1);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(48));
            line[x] = qRgb((x / 4 + seed * 7 + noise) % 256, (y / 3 + noise) % 256, ((x + y) / 8 + noise) % 256);
        }
    }
    QByteArray best;
    for (int quality = 30; quality <= 95; quality += 5) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        best = bytes;
        if (bytes.size() >= 200 * 1024)
            break;
    }
    return best;
}

// The installed bank, the store and the provider, made once.
struct Fixture {
    QTemporaryDir root;
    MemorySecureStore backend;
    SecureStore store{backend};
    HardwareKeyManager keys{store};
    EncryptedMediaManager installed{keys, [] { return QString(); }};
    QQmlEngine engine;
    QQuickAsyncImageProvider *provider = nullptr;
    qint64 totalBytes = 0;

    Fixture()
    {
        AppPaths::setRootForTesting(root.path());
        const QByteArray key(32, '\x42');
        // The memory store answers at once: the key is there when this returns.
        [[maybe_unused]] auto written =
            backend.write(QString::fromLatin1(HardwareKeyManager::kStableKeyName), QString::fromLatin1(key.toBase64()));
        const QString dir = AppPaths::documents() + QStringLiteral("/offline_media/") + QString::number(kStep);
        AppPaths::ensurePrivateDir(dir);
        for (int i = 0; i < kImages; ++i) {
            const QByteArray bytes = photo(i);
            totalBytes += bytes.size();
            MediaFileWriter::writeFileAtomically(QFile::encodeName(dir + QStringLiteral("/p%1.jpg").arg(i)),
                                                 MediaFileCipher::seal(key, bytes));
        }
        MediaImageSources sources;
        sources.installed = &installed;
        // No memory cache: every request reads, decrypts and decodes.
        sources.cacheBytes = 0;
        MediaImageProvider::install(engine, std::move(sources));
        provider = dynamic_cast<QQuickAsyncImageProvider *>(engine.imageProvider(QStringLiteral("media")));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Notes the longest gap between the UI thread's turns while it runs.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    StallMeter()
    {
        timer.setInterval(1);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    double longestMs() const { return double(longest) / 1e6; }
};

// Requests pictures from an image thread of their own and gives, per picture, the time to its image.
std::vector<double> load(const std::vector<int> &pictures, const QSize &size)
{
    Fixture &f = fixture();
    QThread imageThread;
    QObject inThread;
    inThread.moveToThread(&imageThread);
    imageThread.start();
    QObject here;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> took(pictures.size(), 0);
    int done = 0;
    QEventLoop loop;
    std::vector<QQuickImageResponse *> responses(pictures.size(), nullptr);
    QMetaObject::invokeMethod(
        &inThread,
        [&] {
            for (size_t i = 0; i < pictures.size(); ++i) {
                const qint64 start = clock.nsecsElapsed();
                responses[i] =
                    f.provider->requestImageResponse(QStringLiteral("%1/p%2.jpg").arg(kStep).arg(pictures[i]), size);
                QObject::connect(responses[i], &QQuickImageResponse::finished, &here, [&, i, start] {
                    took[i] = double(clock.nsecsElapsed() - start) / 1e6;
                    if (++done == int(pictures.size()))
                        loop.quit();
                });
            }
        },
        Qt::BlockingQueuedConnection);
    if (done < int(pictures.size()))
        loop.exec();
    for (QQuickImageResponse *r : responses) {
        std::unique_ptr<QQuickTextureFactory> factory(r->textureFactory());
        if (!factory || factory->image().isNull())
            qFatal("a picture did not decode");
        r->deleteLater();
    }
    imageThread.quit();
    imageThread.wait();
    return took;
}

void report(benchmark::State &state, std::vector<double> took, double stall)
{
    std::sort(took.begin(), took.end());
    double sum = 0;
    for (double t : took)
        sum += t;
    state.counters["ms_per_image_mean"] = sum / double(took.size());
    state.counters["ms_per_image_median"] = took[took.size() / 2];
    state.counters["ms_per_image_max"] = took.back();
    state.counters["ui_thread_longest_block_ms"] = stall;
}

// One picture at a time, as a page that shows one image: the latency of each.
void BM_OneAtATime(benchmark::State &state)
{
    const QSize size = state.range(0) > 0 ? QSize(int(state.range(0)), 0) : QSize();
    fixture();
    std::vector<double> took;
    double stall = 0;
    for (auto _ : state) {
        StallMeter meter;
        for (int i = 0; i < kImages; ++i) {
            const std::vector<double> one = load({i}, size);
            took.push_back(one.front());
        }
        stall = std::max(stall, meter.longestMs());
    }
    report(state, took, stall);
    state.counters["images"] = kImages;
    state.counters["kb_per_image"] = double(fixture().totalBytes) / kImages / 1024.0;
}
BENCHMARK(BM_OneAtATime)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1);

// All 100 asked for at once, as a grid that comes into view: the time each waits for its image, and the UI thread.
void BM_HundredTogether(benchmark::State &state)
{
    const QSize size = state.range(0) > 0 ? QSize(int(state.range(0)), 0) : QSize();
    fixture();
    std::vector<int> all(kImages);
    for (int i = 0; i < kImages; ++i)
        all[size_t(i)] = i;
    std::vector<double> took;
    double stall = 0;
    QElapsedTimer wall;
    double wallMs = 0;
    for (auto _ : state) {
        StallMeter meter;
        wall.start();
        took = load(all, size);
        wallMs = double(wall.nsecsElapsed()) / 1e6;
        stall = std::max(stall, meter.longestMs());
    }
    report(state, took, stall);
    state.counters["ms_all"] = wallMs;
    state.counters["ms_per_image_throughput"] = wallMs / kImages;
}
BENCHMARK(BM_HundredTogether)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(3);
// The floor under the numbers above: decoding one of the pictures alone, on this thread.
void BM_DecodeAlone(benchmark::State &state)
{
    const QSize size = state.range(0) > 0 ? QSize(int(state.range(0)), 0) : QSize();
    const QByteArray bytes = photo(7);
    for (auto _ : state) {
        const QImage image = MediaImageProvider::decode(bytes, false, size);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_DecodeAlone)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
