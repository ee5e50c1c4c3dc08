pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// A question's page (its stem or its explanation) as a web page that takes exactly the height of its content: the
// enclosing column scrolls, the page never does. Its state (`markTarget`) builds and loads the page, swaps content
// in place on a move to another question, follows the content's height, and makes and removes highlight marks.
Item {
    id: view
    objectName: "quizHtmlWebView"

    property string html
    // "question" or "explanation".
    property string zone: "question"
    property var highlights: []
    property int mediaStep: 0
    property bool isDark: false
    property real fontScale: 1
    property real maxImageHeight: 400
    // A QuizTapHandler: gets tapped links and images, refused addresses and images to save.
    property QtObject tapHandler: null

    readonly property QuizHtmlWebViewState markTarget: QuizHtmlWebViewState {
        surface: web.surface
        item: view
        tapHandler: view.tapHandler
        html: view.html
        zone: view.zone
        highlights: view.highlights
        mediaStep: view.mediaStep
        isDark: view.isDark
        fontScale: view.fontScale
        maxImageHeight: view.maxImageHeight
        onTextSelected: (text, start, end) => view.textSelected(text, start, end)
        onSelectionCleared: view.selectionCleared()
        onHighlightTap: (id, color) => view.highlightTap(id, color)
        onTapUrl: url => view.tapUrl(url)
        onSaveMedia: source => view.saveMedia(source)
        onImageTapped: source => view.imageTapped(source)
    }

    signal textSelected(string text, int start, int end)
    signal selectionCleared()
    signal highlightTap(string id, string colour)
    signal tapUrl(string url)
    signal saveMedia(string source)
    // A figure clicked: shown large by the screen.
    signal imageTapped(url source)

    implicitHeight: view.markTarget.height

    AppWebView {
        id: web
        objectName: "quizZonePage"
        anchors.fill: parent
        rule: WebSurface.Custom
    }
}
