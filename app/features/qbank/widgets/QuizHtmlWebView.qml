pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// A question's page (its stem or its explanation) with the inputs and callbacks of the zone page that will replace
// it: until then the zone's HTML is shown through the rich-text layer. Selections, highlights and media saving
// come with the zone page; link taps are passed on.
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

    signal textSelected(string text, int start, int end)
    signal selectionCleared()
    signal highlightTap(string id, string colour)
    signal tapUrl(string url)
    signal saveMedia(string source)
    // A figure clicked: shown large by the screen.
    signal imageTapped(url source)

    implicitHeight: page.implicitHeight

    RichText {
        id: page
        width: view.width
        html: view.html
        color: App.themeX.textPrimary
        mediaStep: view.mediaStep
        fontPixelSize: 15.5 * view.fontScale
        lineHeight: 1.5
        maxImageHeight: view.maxImageHeight
        onLinkTapped: url => view.tapUrl(url)
        onImageTapped: source => view.imageTapped(source)
    }
}
