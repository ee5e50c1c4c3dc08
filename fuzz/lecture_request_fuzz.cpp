// Arbitrary bytes as requests to the playback server's parser and range rules: no crash, no hang, and never a
// byte range outside the resource or a body for a refused range.
#include "core/offline/lecture_http_parser.h"
#include "core/offline/lecture_request_rules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    // The first eight bytes choose the resource size (1 .. 2^62).
    quint64 raw = 0;
    std::memcpy(&raw, data, 8);
    const qint64 resourceSize = static_cast<qint64>(raw >> 2) % (qint64(1) << 62) + 1;
    QByteArrayView buffer(reinterpret_cast<const char *>(data + 8), static_cast<qsizetype>(size - 8));
    static const QByteArray token = "00112233445566778899aabbccddeeff";

    for (int requests = 0; requests < 64; ++requests) {
        const auto parsed = LectureHttpParser::parse(buffer);
        if (parsed.status != LectureHttpParser::Status::Complete)
            break;
        if (parsed.consumed <= 0 || parsed.consumed > buffer.size())
            std::abort();
        buffer = buffer.sliced(parsed.consumed);

        const auto id = LectureRequestRules::lectureIdFor(parsed.request.target, token);
        if (id && *id < 0)
            std::abort();
        const auto header = parsed.request.header("range");
        const auto range = LectureRequestRules::rangeFor(header, resourceSize);
        switch (range.status) {
        case 200:
            if (header)
                std::abort();
            [[fallthrough]];
        case 206:
            if (range.status == 206 && !header)
                std::abort();
            if (range.start < 0 || range.start > range.end || range.end >= resourceSize)
                std::abort();
            break;
        case 416:
            if (!header)
                std::abort();
            break;
        default:
            std::abort();
        }
    }
    return 0;
}
