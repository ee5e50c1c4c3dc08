#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// One lecture: its id, its number within its chapter, its title and, when known, the size of its file in bytes.
struct LectureItem {
    Q_GADGET
    Q_PROPERTY(qint64 lectureId MEMBER lectureId)
    Q_PROPERTY(qint64 n MEMBER n)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QVariant sizeBytes READ sizeBytesValue)
public:
    qint64 lectureId = 0;
    qint64 n = 0;
    QString title;
    std::optional<qint64> sizeBytes;

    QVariant sizeBytesValue() const { return sizeBytes ? QVariant(*sizeBytes) : QVariant(); }

    // The lecture a screen was given: a LectureItem, or a map with lectureId, n, title and sizeBytes. None when it
    // names no lecture id.
    static std::optional<LectureItem> fromVariant(const QVariant &value);
};
Q_DECLARE_METATYPE(LectureItem)
