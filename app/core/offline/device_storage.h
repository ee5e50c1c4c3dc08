#pragma once

#include <QString>

#include <optional>

// Free space as the platform's storage channel reports it, and the byte texts of the download's messages.
class DeviceStorage {
public:
    static constexpr char kChannel[] = "com.halvetic.halvetic/storage";

    // The free bytes of the volume holding path, from the channel's "freeBytes" ({"path": path}): a whole number
    // (a real is truncated), none for a negative one, another answer, no handler or a platform error.
    static std::optional<qint64> freeBytes(const QString &path);

    // From 2^30 bytes up: GB with one decimal; below 2^20: whole KB; otherwise whole MB.
    static QString formatBytes(qint64 bytes);
};
