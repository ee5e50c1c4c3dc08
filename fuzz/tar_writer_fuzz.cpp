// Feeds arbitrary bytes to the tar reader and the per-file media writer, writing real files. Every write must land
// directly inside the bank's media folder under a usable base name, and after each run the folder tree must hold
// nothing else (no stray temporary file, nothing beside the folder); anything else aborts.
#include "core/offline/transfer/raw_file.h"
#include "core/offline/media/media_file_cipher.h"
#include "core/offline/media/media_file_writer.h"
#include "core/offline/media/tar_reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>

namespace {
void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

[[noreturn]] void fail(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "tar_writer_fuzz: %s: %s\n", what, detail.constData());
    std::abort();
}

// Names in a folder, without "." and "..".
QList<QByteArray> entriesOf(const QByteArray &dir)
{
    QList<QByteArray> names;
    DIR *d = opendir(dir.constData());
    if (!d)
        fail("cannot list", dir);
    while (const dirent *e = readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    closedir(d);
    return names;
}

struct Harness {
    QTemporaryDir root;
    QByteArray rootNative;
    QString tarPath;
    QString mediaDir;
    QByteArray mediaNative;
    QByteArray key = QByteArray(32, '\x11');
    // One pool for every run: starting and joining writer threads on each run would cost more than the run.
    QThreadPool pool;

    Harness()
        // A memory-backed folder when there is one: the target writes real files on every run.
        : root(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tar_writer_fuzz-XXXXXX")
                                                         : QDir::tempPath() + QStringLiteral("/tar_writer_fuzz-XXXXXX"))
    {
        if (!root.isValid())
            fail("no temporary folder", {});
        rootNative = QFile::encodeName(root.path());
        tarPath = root.path() + QStringLiteral("/box.tar");
        mediaDir = root.path() + QStringLiteral("/media/1");
        mediaNative = QFile::encodeName(mediaDir);
        pool.setMaxThreadCount(std::max(1, std::min(8, QThread::idealThreadCount())));
        pool.setExpiryTimeout(-1);
        warmUpPool();
    }

    // OpenSSL keeps per-thread state (its random generator) from the first use on a thread; the threads live for the
    // whole run, so that state is made here once rather than looking like a leak of the first input on each thread.
    // The jobs are awaited through a latch: QThreadPool::waitForDone() would end the threads it waits for.
    void warmUpPool()
    {
        const int threads = pool.maxThreadCount();
        // Shared with the jobs, which may still be leaving count_down() when the wait below returns.
        const auto allStarted = std::make_shared<std::latch>(threads);
        const auto allDone = std::make_shared<std::latch>(threads);
        for (int i = 0; i < threads; ++i) {
            pool.start([this, allStarted, allDone] {
                MediaFileCipher::seal(key, "warm-up");
                allStarted->arrive_and_wait();
                allDone->count_down();
            });
        }
        allDone->wait();
    }

    // The media folder holds only the regular files that the writer stored; the root holds the tar and the media
    // tree only. Empties the media folder for the next run.
    void checkAndClear(const QSet<QByteArray> &written) const
    {
        for (const QByteArray &name : entriesOf(rootNative)) {
            if (name != "box.tar" && name != "media")
                fail("stray entry beside the media folder", name);
        }
        for (const QByteArray &name : entriesOf(rootNative + "/media")) {
            if (name != "1")
                fail("stray entry beside the media folder", name);
        }
        for (const QByteArray &name : entriesOf(mediaNative)) {
            const QByteArray path = mediaNative + '/' + name;
            struct stat st {};
            if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                fail("not a regular file in the media folder", name);
            if (!written.contains(name))
                fail("file in the media folder that the writer did not store", name);
            if (st.st_size < 28)
                fail("media file shorter than its nonce and tag", name);
            unlink(path.constData());
        }
    }
};

// The writer stores files from several threads.
QMutex &writtenMutex()
{
    static QMutex mutex;
    return mutex;
}

Harness &harness()
{
    static int argc = 1;
    static char name[] = "tar_writer_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Harness h;
    return h;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Harness &h = harness();
    {
        RawFile tar(h.tarPath, RawFile::Mode::Truncate);
        tar.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
        tar.close();
    }
    const QByteArray prefix = h.mediaNative + '/';
    MediaFileWriter::Options options;
    options.pool = &h.pool;
    QSet<QByteArray> written;
    options.hooks.create = [&prefix](const QByteArray &path) {
        if (!path.startsWith(prefix))
            fail("write outside the media folder", path);
        const QByteArray base = path.mid(prefix.size());
        if (base.contains('/') || !TarReader::isUsableBaseName(base))
            fail("write under an unusable name", path);
    };
    options.hooks.commit = [&prefix, &written](const QByteArray &path, qint64 length) {
        if (length < 28)
            fail("sealed file shorter than its nonce and tag", path);
        const QMutexLocker lock(&writtenMutex());
        written.insert(path.mid(prefix.size()));
    };
    MediaFileWriter writer(h.key, h.mediaDir, options);
    try {
        writer.extract(h.tarPath, {});
    } catch (const std::exception &) {
    }
    h.checkAndClear(written);
    return 0;
}
