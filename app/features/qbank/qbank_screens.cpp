#include "features/qbank/qbank_screens.h"

#include "core/ui/navigator.h"
#include "features/qbank/presentation/dev_quiz_opener.h"
#include "features/qbank/presentation/quiz_highlights.h"
#include "features/qbank/presentation/quiz_route.h"

#include <QVariantList>
#include <QVariantMap>

void registerQbankScreens(Navigator &navigator)
{
    navigator.registerScreen(QStringLiteral("QuizScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/QuizScreen.qml")));
    navigator.registerScreen(QStringLiteral("BlockHistoryScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/BlockHistoryScreen.qml")));
    navigator.registerScreen(QStringLiteral("BlockSummaryScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/BlockSummaryScreen.qml")));
    // The quiz's sheets, for the self-test (the navigator drawer comes with the screen).
    const QString widgets = QStringLiteral("features/qbank/widgets/");
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("QuizNoteSheet.qml")),
                              {{QStringLiteral("title"), QStringLiteral("Note — Q 1")}});
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("DictionarySheet.qml")));
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("TextSizeSheet.qml")));
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("BlockOptionsSheet.qml")));
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("RenameBlockSheet.qml")),
                              {{QStringLiteral("defaultName"), QStringLiteral("Block")}});
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("LabValuesSheet.qml")),
                              {{QStringLiteral("bankKey"), QStringLiteral("NBME")}});
    navigator.registerPreview(
        Navigator::moduleUrl(widgets + QStringLiteral("SaveMediaSheet.qml")),
        {{QStringLiteral("mediaType"), QStringLiteral("image")}, {QStringLiteral("initialNote"), QStringLiteral("x")}});
    // The highlight pill and panel over highlights of their own.
    QObject *highlights = QuizHighlights::makePreview(&navigator);
    for (const QString &file : {QStringLiteral("QuizHighlightPill.qml"), QStringLiteral("QuizHighlightsSheet.qml")})
        navigator.registerPreview(Navigator::moduleUrl(widgets + file),
                                  {{QStringLiteral("highlights"), QVariant::fromValue(highlights)}});
    // The question media's viewers: a figure, the exhibit carousel, the table pop-up and the two players.
    const QString figure = QStringLiteral("image://media/1/fig_100001.png");
    navigator.registerPreview(
        Navigator::moduleUrl(widgets + QStringLiteral("QuizImageViewer.qml")),
        {{QStringLiteral("sources"), QStringList{figure}},
         {QStringLiteral("saveUrl"), QStringLiteral("https://localhost/media/1/fig_100001.png")}});
    navigator.registerPreview(
        Navigator::moduleUrl(widgets + QStringLiteral("QuizImageViewer.qml")),
        {{QStringLiteral("sources"), QStringList{figure, QStringLiteral("image://media/1/exhibit_100013a.png")}},
         {QStringLiteral("currentIndex"), 1}});
    navigator.registerPreview(
        Navigator::moduleUrl(widgets + QStringLiteral("QuizTablePopup.qml")),
        {{QStringLiteral("html"), QStringLiteral("<table><tr><th>Test</th><th>Result</th></tr>"
                                                 "<tr><td>Sodium</td><td>138</td></tr></table>")}});
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("QuizAudioDialog.qml")));
    navigator.registerPreview(Navigator::moduleUrl(widgets + QStringLiteral("QuizVideoDialog.qml")));
    // A question page with a figure, a table and a highlight.
    navigator.registerPreview(
        Navigator::moduleUrl(widgets + QStringLiteral("QuizHtmlWebView.qml")),
        {{QStringLiteral("html"), QStringLiteral("<p>A 54-year-old man has chest pain.</p><img src=\"figure1.png\">"
                                                 "<table><tr><th>Test</th><td>Result</td></tr></table>")},
         {QStringLiteral("mediaStep"), 1},
         {QStringLiteral("highlights"),
          QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("1")},
                                   {QStringLiteral("selected_text"), QStringLiteral("chest pain")}}}}});
    // The quiz route slides in and out by itself.
    ScreenOptions route;
    route.runsOwnTransition = true;
    navigator.registerScreen(quizRouteName(), quizRouteUrl(), route);
    navigator.registerScreen(QStringLiteral("BlockSetupScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/BlockSetupScreen.qml")));
    navigator.registerScreen(QStringLiteral("QbankBookmarksScreen"),
                             Navigator::moduleUrl(QStringLiteral("features/qbank/screens/QbankBookmarksScreen.qml")));
    navigator.registerPopup(QStringLiteral("ResetQbankDialog"),
                            Navigator::moduleUrl(QStringLiteral("features/qbank/widgets/ResetQbankDialog.qml")));
    watchForDevQuiz(navigator);
}
