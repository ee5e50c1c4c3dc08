#pragma once

#include "core/offline/media/tar_reader.h"
#include "core/offline/transfer/ranged_download.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// Turns a downloaded media archive (12-byte IV, AES-256-GCM ciphertext of a gzip-compressed tar, 16-byte tag) back
// into the plain tar. Only the counter mode of GCM is applied: the archive's SHA-256, checked before, is its integrity
// check, so the tag is never read. The archive is read where the download left it (one file, or its part files in
// order). Decryption runs in 1 MiB steps on the calling thread, or in 2 MiB chunks read and decrypted on a small
// thread pool whose results are inflated in archive order; the plain tar streams to its sink in chunks.
class BoxArchiveDecryptor {
public:
    static constexpr qint64 kSequentialChunk = 1024 * 1024;
    static constexpr qint64 kParallelChunk = 2 * 1024 * 1024;
    static constexpr qint64 kMinArchive = 28;
    // The plain tar is handed on in pieces of at most this size, views of buffers of kTarBuffer.
    static constexpr qint64 kTarChunk = 32 * 1024;
    static constexpr qint64 kTarBuffer = 1024 * 1024;

    using Progress = std::function<void(qint64 decrypted, qint64 total)>;
    using ArchiveFiles = std::vector<RangedDownload::PartFile>;

    // Throws BoxInstallException("bad box key length") for an odd length and std::invalid_argument for a pair that
    // is not hexadecimal.
    static QByteArray hexToBytes(const QString &hex);
    // The first data counter of GCM for a 96-bit IV: IV || 00 00 00 02.
    static QByteArray initialCounter(const QByteArray &iv);
    // AES-256 in counter mode from counterBlock; chunk may end inside a block.
    static QByteArray decryptChunk(const QByteArray &chunk, const QByteArray &counterBlock, const QByteArray &key);
    // 1 with at most 2 processors, otherwise processors - 1 kept within 2..6.
    static int decryptWorkers(int processors);

    // The archive made of files (joined in order) into sink. workers < 0: decryptWorkers(ideal thread count); fewer
    // than 2: sequential. A failure of the parallel decryption other than the file system's or the sink's own
    // (BoxInstallException) is logged and the decryption starts again sequentially, after sink.restart(). Failures:
    // BoxInstallException ("box too small (<n> bytes)", "bad box key length", the storage text on ENOSPC, the
    // sink's), RawFileError, and the cipher's and the gzip decoder's errors as std::runtime_error.
    static void decryptAndInflate(const ArchiveFiles &files, const QString &boxKeyHex, const Progress &progress,
                                  TarSink &sink, int workers = -1);
    // The same from one archive file into a tar file.
    static void decryptAndInflate(const QString &archivePath, const QString &tarPath, const QString &boxKeyHex,
                                  const Progress &progress, int workers = -1);
};
