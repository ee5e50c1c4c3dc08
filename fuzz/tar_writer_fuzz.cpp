// Feeds arbitrary bytes to the tar reader and the per-file media writer. Every write must land directly inside the
// bank's media folder under a usable base name; anything else aborts.
#include "core/offline/box_file.h"
#include "core/offline/media_file_writer.h"
#include "core/offline/tar_reader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir &root()
{
    static QTemporaryDir dir;
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "tar_writer_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QString tarPath = root().path() + QStringLiteral("/box.tar");
    const QString mediaDir = root().path() + QStringLiteral("/media/1");
    const QByteArray nativeDir = QFile::encodeName(mediaDir);
    {
        BoxFile tar(tarPath, BoxFile::Mode::Truncate);
        tar.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
        tar.close();
    }
    MediaFileWriter::Options options;
    options.sink = [&nativeDir](const QByteArray &path, const QByteArray &bytes) {
        if (!path.startsWith(QByteArray(nativeDir + '/')))
            std::abort();
        const QByteArray base = path.mid(nativeDir.size() + 1);
        if (base.contains('/') || !TarReader::isUsableBaseName(base))
            std::abort();
        if (bytes.size() < 28)
            std::abort();
    };
    MediaFileWriter writer(QByteArray(32, '\x11'), mediaDir, options);
    try {
        writer.extract(tarPath, {});
    } catch (const std::exception &) {
    }
    return 0;
}
