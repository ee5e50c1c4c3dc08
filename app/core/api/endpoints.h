#pragma once

#include <QString>

#include <concepts>

// The server paths that carry an identifier, relative to the active base address. Identifiers are percent-encoded
// as a path segment or a query value, so outside input never changes which path is requested; ordinary ids and keys
// come out unchanged. Paths without an identifier are literals at their call sites.
class Endpoints {
public:
    // An id the service may hand out as a number or as a text: 42 and "42" give the same path.
    class PlainId {
    public:
        template<std::integral T>
        PlainId(T value)
            : m_text(QString::number(value))
        {
        }
        PlainId(const QString &text)
            : m_text(text)
        {
        }
        const QString &text() const { return m_text; }

    private:
        QString m_text;
    };

    static QString offlineUserData(const QString &stepKey);
    static QString offlineQuestions(qint64 step);
    static QString offlineBox(qint64 step);
    static QString question(qint64 id);
    static QString note(qint64 questionId);
    static QString highlights(qint64 questionId);
    static QString highlight(const PlainId &id);
    static QString blockDetail(const PlainId &blockId);
    static QString savedMediaItem(qint64 id);
    static QString lectureStream(qint64 id);
    static QString lectureInfo(qint64 id);
    static QString lectureHeartbeat(qint64 id);
    static QString lectureOffline(qint64 id);
    static QString bookToc(const QString &bookKey);
    static QString bookDoc(const QString &bookKey, const PlainId &docId);
    static QString bookDocHighlights(const QString &bookKey, const PlainId &docId);
    static QString bookHighlight(const QString &id);
    static QString bookmark(const QString &id);
    static QString ankingRate(qint64 cardId);
    static QString cdCourse(qint64 id);
    static QString cdUnit(qint64 id);
    static QString cdQuiz(qint64 id);
    static QString cdQuizPrevBlock(qint64 id);
    static QString lexiItems(qint64 categoryId);
    static QString lexiSections(qint64 categoryId);
    static QString lexiMonograph(qint64 id);
    static QString lexiItemDocs(qint64 itemId);
    static QString mmxMonograph(qint64 id);

    // A text as one path segment or one query value: everything but the unreserved characters is percent-encoded.
    static QString encoded(const QString &text);
};
