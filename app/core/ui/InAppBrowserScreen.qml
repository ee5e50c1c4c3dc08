pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// A web page shown inside the application, in the application's one off-the-record web profile: a top bar with a
// close button and the page's title, a progress bar while the page loads. Escape closes it too. The page may go to
// any https address; it opens no windows of its own (a link that asks for one opens here).
Screen {
    id: screen
    objectName: "InAppBrowserScreen"
    property url url
    // Closing pops this route once, however often Escape or the button is pressed while the page leaves.
    property bool closing: false

    function close() {
        if (screen.closing)
            return
        screen.closing = true
        App.navigator.pop()
    }

    header: AppBar {
        leading: "close"
        popOnBack: false
        title: view.title.length > 0 ? view.title : String(view.url)
        onBack: screen.close()
    }

    // The web view keeps the keys it is given: Escape is also taken before it, while this page is on top (or coming
    // on top).
    Shortcut {
        sequence: "Escape"
        enabled: screen.StackView.status === StackView.Active || screen.StackView.status === StackView.Activating
        onActivated: screen.close()
    }

    AppWebView {
        id: view
        objectName: "browserView"
        anchors.fill: parent
        focus: true
        // Any https page; a link the rule refuses (a plain http page, a local file) is not followed here.
        rule: WebSurface.AnyHttps
        Component.onCompleted: {
            if (screen.autoStart)
                view.surface.loadUrl(screen.url)
        }
    }

    ProgressBar {
        objectName: "browserProgress"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        visible: view.loading
        from: 0
        to: 100
        value: view.loadProgress
        Material.accent: App.themeX.primaryColor
    }
}
