#pragma once

#include <QString>
#include <QtQml/qqmlregistration.h>

// What the quiz screen lists, row by row, each decided by the quiz state (QuizScreenState); QML only draws them.

// One answer option of the question on screen.
struct QuizOptionRow {
    Q_GADGET
    Q_PROPERTY(qint64 answerId MEMBER answerId)
    Q_PROPERTY(QString letter MEMBER letter)
    Q_PROPERTY(QString plain MEMBER plain)
    Q_PROPERTY(QString html MEMBER html)
    Q_PROPERTY(bool rich MEMBER rich)
    Q_PROPERTY(QString look MEMBER look)
    Q_PROPERTY(QString mark MEMBER mark)
    Q_PROPERTY(bool crossedOut MEMBER crossedOut)
    Q_PROPERTY(bool selected MEMBER selected)

public:
    qint64 answerId = 0;
    QString letter;
    // The plain text ("—" for an empty option) when the option is not rich.
    QString plain;
    // The option's HTML for the rich-text layer when it holds an image, a table, a list, media or only markup.
    QString html;
    bool rich = false;
    // The box by the option state table: "correctSelected", "correct", "wrongSelected", "revealed", "selected",
    // "crossed", "plain".
    QString look;
    // The mark at the end: "check_circle", "check_circle_outline", "cancel" or "".
    QString mark;
    // Grey and struck through, whatever the box.
    bool crossedOut = false;
    bool selected = false;

    friend bool operator==(const QuizOptionRow &, const QuizOptionRow &) = default;
};

// One cell of the question navigator.
struct QuizNavigatorCell {
    Q_GADGET
    Q_PROPERTY(int index MEMBER index)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(QString look MEMBER look)
    Q_PROPERTY(bool current MEMBER current)

public:
    int index = 0;
    int number = 1;
    // "flagged", "correct", "incorrect", "hidden" (answered, result not shown) or "unanswered".
    QString look;
    bool current = false;

    friend bool operator==(const QuizNavigatorCell &, const QuizNavigatorCell &) = default;
};

// One chip of "WHY DID YOU GET THIS WRONG?".
struct QuizReflectionChip {
    Q_GADGET
    Q_PROPERTY(QString code MEMBER code)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(bool selected MEMBER selected)

public:
    QString code;
    QString label;
    bool selected = false;

    friend bool operator==(const QuizReflectionChip &, const QuizReflectionChip &) = default;
};

// One line of the references card.
struct QuizReferenceRow {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString link MEMBER link)
    Q_PROPERTY(QString html MEMBER html)

public:
    QString title;
    QString link;
    // A link's one anchor for the rich-text layer; empty without a link.
    QString html;

    friend bool operator==(const QuizReferenceRow &, const QuizReferenceRow &) = default;
};
