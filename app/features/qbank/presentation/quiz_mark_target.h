#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// A saved highlight as a question page shows it: its id, the selected text and its colour name ("yellow" when
// none was given).
struct PageHighlight {
    QString id;
    QString text;
    QString color;

    friend bool operator==(const PageHighlight &, const PageHighlight &) = default;
};

// The text offsets a mark covers (UTF-16 units of the page's text, end exclusive).
struct MarkRange {
    int start = 0;
    int end = 0;

    friend bool operator==(const MarkRange &, const MarkRange &) = default;
};

// What the question screen's highlights need of a question page (the stem's or the explanation's): marks shown,
// made, removed and renamed in the page, now or as soon as the page is ready.
class QuizMarkTarget : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shows these saved highlights in the page (replacing the marks shown before).
    virtual QCoro::Task<> restoreHighlights(QList<PageHighlight> highlights) = 0;
    // Marks the offsets as highlight id in colour; the offsets marked, or none when no mark could be made.
    virtual QCoro::Task<std::optional<MarkRange>> applyMark(QString id, int start, int end, QString color) = 0;
    // Removes the marks of highlight id.
    virtual QCoro::Task<> deleteMark(QString id) = 0;
    // Gives the marks of highlight fromId the id toId.
    virtual QCoro::Task<> renameMark(QString fromId, QString toId) = 0;
};
