#pragma once

#include "core/offline/media/box_install_message.h"
#include "core/offline/media/media_file_writer.h"
#include "core/offline/transfer/ranged_download.h"
#include "core/offline/transfer/worker_call.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>

// What the UI thread hands to the install worker; copied into the worker.
struct BoxInstallStart {
    int stepInt = 0;
    QString boxUrl;
    QString boxKeyHex;
    QString boxSha256;
    qint64 boxSize = 0;
    QByteArray deviceKey;
    QString tmpDirPath;
    QString mediaDirPath;
    QList<QSslCertificate> extraCaCertificates;
    int decryptWorkers = -1;
    MediaFileWriter::FileHooks mediaHooks;
    // Appends a received piece of the archive to its file; empty: the real write.
    RangedDownload::PieceWriter partWriter;
};

// The pipeline of one media-archive install (download, digest, decryption, extraction), run on the install's worker
// thread by WorkerCall. It reports its progress through its port and reads the stop flag at the stop points; its
// failures are exceptions, which the worker call turns into its outcome.
class BoxInstallWorker {
public:
    BoxInstallWorker(BoxInstallStart start, WorkerPort<BoxInstallMessage> port);

    // The number of media files written, or nothing when it stopped at a stop point.
    std::optional<int> installCore();

private:
    bool stopRequested() const { return m_port.stopRequested(); }
    void send(BoxInstallMessage::Kind kind, qint64 a, qint64 b, qint64 c = 0);

    const BoxInstallStart m_start;
    const WorkerPort<BoxInstallMessage> m_port;
};
