#pragma once

#include <QString>

// Plain text of question and answer HTML, for prompts, labels and comparing an answer with an option.
// Results are memoised process-wide: a quiz screen converts the same fragments again and again while it rebuilds.
// Safe to call from any thread (the search-index worker converts on its own thread).
class HtmlText {
public:
    HtmlText() = delete;

    // Images become "[image]".
    static QString toPlain(const QString &html);
    // Images are dropped, so a stored answer text matches the option it was taken from.
    static QString toComparable(const QString &html);

    static int cacheSizeForTesting();
    static void clearCacheForTesting();

private:
    static QString _run(const QString &html, const QString &placeholder);
};
