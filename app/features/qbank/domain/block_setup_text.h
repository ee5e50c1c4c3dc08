#pragma once

#include <QList>
#include <QString>

// Texts and readings of the block setup screen that depend on nothing else.
namespace BlockSetupText {

// Seconds with one decimal when fractional, else whole, then "s": 90 "90s", 37.5 "37.5s".
QString fmtSeconds(double seconds);

// Rounded to the half second (halves away from zero), as " h", " min" and " sec" parts; the seconds show when
// above 0 or when no other part did: 3600 "1 h", 90 "1 min 30 sec", 136.5 "2 min 16.5 sec", 0 "0 sec".
QString fmtDuration(double seconds);

// "<seconds> per Q  (<duration> total)", two spaces before the parenthesis.
QString timePerQuestionLabel(double seconds, qint64 numQuestions);

// "<all>" when nothing (or everything) is chosen, the one name, else "<n> selected".
QString selectionLabel(const QString &allLabel, const QList<QString> &names, bool allSelected);

// The question ids typed by the user: pieces split at every run of white space and commas, each an integer with
// an optional sign, decimal (a leading 0 stays decimal) or hexadecimal after "0x"; pieces that do not read are
// dropped, and a repeated id is kept at its first place.
QList<qint64> parseQids(const QString &text);

// A piece of a shown text, highlighted where it matches the query.
struct Span {
    QString text;
    bool match = false;
    friend bool operator==(const Span &, const Span &) = default;
};
// The text cut at every match of the query, case-insensitive and non-overlapping, searched on the text as shown
// (so letters whose lower case is longer never shift a match).
QList<Span> highlightSpans(const QString &text, const QString &query);

// A system's label under its group: the rest of the name after the group title, without leading blanks and "(",
// trailing ")" and blanks, trimmed; the full name when it does not begin with the title or is not longer.
QString childLabel(const QString &name, const QString &groupTitle);

} // namespace BlockSetupText

using BlockSetupText::parseQids;
