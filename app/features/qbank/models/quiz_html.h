#pragma once

#include <QString>

// The HTML preparation of questions for display: the hint block cut out of the stem, media links made absolute on
// the active base address, and colours stripped from answer options so that the theme decides them.
class QuizHtml {
public:
    struct StemAndHint {
        QString stem;
        QString hint;
    };

    // The first "Show Hint" button with its hint div: the div's content (trimmed) and the stem without the block.
    static StemAndHint extractHint(const QString &html);
    // Relative src/href values become <base>/media/<step>/<value>; values starting "/media/" get the base.
    static QString processHtml(const QString &html, qint64 step, const QString &baseUrl);
    // Colour and background declarations out of style attributes, color attributes out of tags.
    static QString sanitizeAnswerHtml(const QString &html);
};
