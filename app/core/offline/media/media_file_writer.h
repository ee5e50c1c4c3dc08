#pragma once

#include "core/offline/media/tar_reader.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Unpacks a plain tar into one folder as it streams in, storing every regular member as its own AES-256-GCM file under
// the device media key (MediaFileCipher's format), named by the member's base name. Member bytes are never gathered:
// each chunk of the tar is encrypted and written where it lies, by one of two writing lanes, so that two threads at
// most make and name files in the folder. A file appears whole under its name or not at all (made without a name and
// linked, or written under a hidden name and renamed). The data waiting for the lanes is bounded (8 members, 12 MiB).
class MediaFileWriter : public TarSink, private TarReader::Listener {
public:
    using Progress = std::function<void(int files, qint64 position, qint64 tarLength)>;

    // Stand-ins for a failing file system (tests, the fuzzer): each runs before its step and may throw RawFileError,
    // which then counts as that step's own failure.
    struct FileHooks {
        std::function<void(const QByteArray &nativePath)> create;                // the file for this path is made
        std::function<void(const QByteArray &nativePath, qint64 bytes)> write;   // bytes are written to it
        std::function<void(const QByteArray &nativePath, qint64 length)> commit; // it is whole and takes its name
    };

    struct Options {
        FileHooks hooks;
        int maxPendingWrites = 8;
        qint64 maxPendingBytes = 12 * 1024 * 1024;
        qint64 progressStep = 4 * 1024 * 1024;
        int writers = 2;
        // Runs the writing lanes; must outlive the writer. Empty: a pool of the writer's own, whose threads end with
        // it (a caller that extracts many small archives keeps one pool instead).
        QThreadPool *pool = nullptr;
    };

    MediaFileWriter(QByteArray deviceKey, QString mediaDirPath, Options options);
    MediaFileWriter(QByteArray deviceKey, QString mediaDirPath);
    ~MediaFileWriter() override;

    // A whole tar file: the number of files written. Throws the first out-of-space failure (BoxInstallException)
    // once the pending writes have settled, and read errors of the tar (RawFileError).
    int extract(const QString &tarPath, const Progress &progress);

    // The same for a tar that streams in: begin(), take() each chunk, finish(). Progress is reported every
    // progressStep of tar passed only when tarLength is given (at least 0); the end is always reported, with the
    // length taken.
    void begin(const Progress &progress, qint64 tarLength = -1);
    void take(TarChunk chunk) override;
    void restart() override;
    int finish();

    // Writes to a hidden temporary name in the same folder and renames it over the target (mode 0600); not synced.
    static void writeFileAtomically(const QByteArray &nativePath, const QByteArray &bytes);

private:
    struct Op;
    struct Lane;
    struct OpenFile;

    void member(const TarReader::Member &member) override;
    void data(const TarChunk &chunk, qint64 offset, qint64 size, bool last) override;
    void memberEnd(qint64 missing) override;
    void passed(qint64 position) override;

    void push(int lane, Op op);
    void runLane(int lane);
    void process(Lane &lane, Op &op);
    void endFile(Lane &lane, qint64 missing);
    void failFile(Lane &lane, const std::exception &error, int osError);
    void closeFile(Lane &lane, bool written);
    void nameUnnamed(OpenFile &f);
    // Waits until the lanes have done everything pushed; with abandon, a member still open is dropped first.
    void settle(bool abandon);
    void stopLanes();
    enum class Wait { None, Members, Bytes, Idle };
    bool waitOver(Wait wait) const;
    void waitFor(std::unique_lock<std::mutex> &lock, Wait wait);
    void throwIfOutOfSpace();

    QByteArray m_key;
    QByteArray m_dir;
    Options m_options;
    std::unique_ptr<QThreadPool> m_ownPool;
    QThreadPool *m_pool = nullptr;
    TarReader m_reader;
    std::atomic<bool> m_unnamedFiles;
    Progress m_progress;
    qint64 m_tarLength = -1;
    qint64 m_taken = 0;
    qint64 m_lastReported = 0;

    // The member the reader is in: its lane, or none when it is not written.
    std::optional<int> m_currentLane;
    quint64 m_nextSerial = 0;
    // Base names of members still with a lane: the lane and the last serial, so that a later member of the same
    // name goes to the same lane and lands after it.
    QHash<QByteArray, std::pair<int, quint64>> m_laneOfName;
    int m_nextLane = 0;

    std::mutex m_mutex;
    std::condition_variable m_roomFreed;
    Wait m_waiting = Wait::None; // what the producer waits for
    std::vector<std::unique_ptr<Lane>> m_lanes;
    int m_pendingMembers = 0;
    qint64 m_pendingBytes = 0;
    int m_filesWritten = 0;
    std::optional<QString> m_outOfSpace;
    qint64 m_encryptMs = 0;
    qint64 m_writeMs = 0;
};
