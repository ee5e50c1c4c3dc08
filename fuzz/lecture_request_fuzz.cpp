// Arbitrary bytes as requests to the playback server's parser and range rules: no crash, no hang, the range each
// request gets equals an independent reading of its "range" header, and no body for a refused range. For small
// resources the decrypting body writer runs on a real encrypted file and must produce exactly the plain bytes of the
// range: none before it, none after it, none from elsewhere in the file.
#include "core/offline/lectures/server/lecture_http_parser.h"
#include "core/offline/lectures/server/lecture_range_job.h"
#include "core/offline/lectures/server/lecture_request_rules.h"
#include "corpus_folder.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <random>

namespace {
using U128 = unsigned __int128;

constexpr qint64 kPlainBytes = 4096;

[[noreturn]] void fail(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "lecture_request_fuzz: %s %s\n", what, detail.constData());
    std::abort();
}

struct Expected {
    int status = 200;
    qint64 start = 0;
    qint64 end = -1;
};

// The decimal value of ASCII digits, saturated at 2^64 (every value from there on is too large for any use here).
U128 decimal(const QString &digits)
{
    const U128 cap = U128(1) << 64;
    U128 value = 0;
    for (const QChar c : digits) {
        value = value * 10 + U128(c.unicode() - u'0');
        if (value > cap)
            value = cap;
    }
    return value;
}

// The range rules read anew from their description, with a regular expression and wide numbers instead of the
// server's scanner and overflow checks.
Expected reference(const std::optional<QByteArray> &header, qint64 size)
{
    if (!header)
        return {200, 0, size - 1};
    static const QRegularExpression pattern(QStringLiteral("bytes=([0-9]*)-([0-9]*)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(*header));
    if (!m.hasMatch())
        return {206, 0, size - 1};
    const QString first = m.captured(1);
    const QString second = m.captured(2);
    const U128 n = U128(size);
    U128 start = 0;
    U128 end = n - 1;
    if (first.isEmpty() && !second.isEmpty()) {
        const U128 suffix = decimal(second);
        start = suffix >= n ? 0 : n - suffix;
    } else if (!first.isEmpty()) {
        start = decimal(first);
        if (start > U128(std::numeric_limits<qint64>::max()))
            return {416, 0, -1};
        if (!second.isEmpty()) {
            const U128 last = decimal(second);
            end = last >= n ? n - 1 : last;
        }
    }
    if (end < start)
        return {416, 0, -1};
    return {206, static_cast<qint64>(start), static_cast<qint64>(end)};
}

// An encrypted lecture file of kPlainBytes known plain bytes, encrypted in one pass by OpenSSL's own counter mode
// from a first counter block close to the wrap, so that ranges deep in the file cross the carry.
struct LectureFile {
    QTemporaryDir dir;
    QString path;
    QByteArray key = QByteArray(32, '\x5a');
    QByteArray plain;

    LectureFile()
    {
        if (!dir.isValid())
            fail("no temporary folder");
        path = dir.filePath(QStringLiteral("1.enc"));
        std::mt19937 rng(7);
        plain.resize(kPlainBytes);
        for (char &c : plain)
            c = static_cast<char>(rng());
        QByteArray counter0(16, '\xff');
        counter0[15] = '\xf0';
        QByteArray cipher(plain.size(), Qt::Uninitialized);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int outLength = 0;
        if (!ctx ||
            EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr,
                               reinterpret_cast<const unsigned char *>(key.constData()),
                               reinterpret_cast<const unsigned char *>(counter0.constData())) != 1 ||
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(cipher.data()), &outLength,
                              reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1 ||
            outLength != plain.size())
            fail("cannot encrypt the lecture file");
        EVP_CIPHER_CTX_free(ctx);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(counter0 + cipher) != 16 + plain.size())
            fail("cannot write the lecture file");
    }
};

// Runs the body writer over [start, end] and gives every plain byte it produced, in order. The selector picks the
// writer's piece size (pieces end in the middle of cipher blocks) and queue bound; at most about 32 pieces a range,
// since each piece costs a thread hand-over.
QByteArray bodyOf(const LectureFile &lecture, qint64 start, qint64 end, quint64 selector)
{
    static constexpr qint64 kChunks[] = {1, 5, 16, 33, 100, 512, 1000, LectureRangeJob::kChunk};
    static constexpr qint64 kCapacities[] = {1, 2000, LectureRangeJob::kCapacity};
    const qint64 length = end - start + 1;
    const qint64 chunk = std::max(kChunks[selector % 8], (length + 31) / 32);
    std::mutex mutex;
    std::condition_variable woken;
    bool signalled = false;
    LectureRangeJob::Setup setup;
    setup.path = lecture.path;
    setup.key = lecture.key;
    setup.start = start;
    setup.end = end;
    setup.chunk = chunk;
    setup.capacity = kCapacities[(selector / 8) % 3];
    LectureRangeJob job(setup, [&] {
        std::lock_guard lock(mutex);
        signalled = true;
        woken.notify_one();
    });
    job.start();
    QByteArray produced;
    while (true) {
        {
            std::lock_guard lock(mutex);
            signalled = false;
        }
        std::optional<LectureRangeJob::Piece> piece = job.take();
        if (!piece) {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&] { return signalled; });
            continue;
        }
        if (!piece->error.isEmpty())
            fail("the body writer failed:", piece->error.toUtf8());
        if (piece->end)
            return produced;
        if (piece->bytes.isEmpty())
            fail("the body writer sent an empty piece");
        if (piece->bytes.size() > chunk)
            fail("a piece larger than the chunk");
        produced += piece->bytes;
        if (produced.size() > length)
            fail("bytes beyond the end of the range");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzCorpus::keepSeedsUnwritten(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    // The first eight bytes choose the resource: odd values a small one (1 .. kPlainBytes) whose body is also
    // produced and checked for the first request, even values any size from 1 to 2^62; higher bits choose how the
    // body writer cuts its pieces.
    quint64 raw = 0;
    std::memcpy(&raw, data, 8);
    const bool small = raw & 1;
    const qint64 resourceSize = small ? static_cast<qint64>((raw >> 1) % kPlainBytes) + 1
                                      : static_cast<qint64>(raw >> 2) % (qint64(1) << 62) + 1;
    const quint64 writerSelector = raw >> 13;
    QByteArrayView buffer(reinterpret_cast<const char *>(data + 8), static_cast<qsizetype>(size - 8));
    static const QByteArray token = "00112233445566778899aabbccddeeff";
    static const LectureFile lecture;

    for (int requests = 0; requests < 64; ++requests) {
        const auto parsed = LectureHttpParser::parse(buffer);
        if (parsed.status != LectureHttpParser::Status::Complete)
            break;
        if (parsed.consumed <= 0 || parsed.consumed > buffer.size())
            fail("the parser consumed nothing or more than it was given");
        buffer = buffer.sliced(parsed.consumed);

        const auto id = LectureRequestRules::lectureIdFor(parsed.request.target, token);
        if (id && *id < 0)
            fail("a negative lecture id");
        const auto header = parsed.request.header("range");
        const auto range = LectureRequestRules::rangeFor(header, resourceSize);
        const Expected expected = reference(header, resourceSize);
        if (range.status != expected.status)
            fail("status differs from the reading of the header:", header.value_or("(none)"));
        if (range.status == 416)
            continue;
        if (range.start != expected.start || range.end != expected.end)
            fail("range differs from the reading of the header:", header.value_or("(none)"));
        if (range.start < 0 || range.start > range.end || range.end >= resourceSize)
            fail("range outside the resource");
        if (small && requests == 0) {
            const QByteArray body = bodyOf(lecture, range.start, range.end, writerSelector);
            if (body != lecture.plain.mid(range.start, range.end - range.start + 1))
                fail("the body is not the plain bytes of the range:", header.value_or("(none)"));
        }
    }
    return 0;
}
