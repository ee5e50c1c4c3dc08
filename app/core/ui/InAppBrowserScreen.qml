pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtWebEngine
import Torvane

// A web page shown inside the application, in the application's one off-the-record web profile: a top bar with a
// close button and the page's title, a progress bar while the page loads. Escape closes it too.
FocusScope {
    id: screen
    focus: true
    objectName: "InAppBrowserScreen"
    property url url
    property bool autoStart: true
    // Closing pops this route once, however often Escape or the button is pressed while the page leaves.
    property bool closing: false

    function close() {
        if (screen.closing)
            return
        screen.closing = true
        App.navigator.pop()
    }

    Keys.onEscapePressed: screen.close()
    // The web view keeps the keys it is given: Escape is also taken before it, while this page is on top (or coming
    // on top).
    Shortcut {
        sequence: "Escape"
        enabled: screen.StackView.status === StackView.Active || screen.StackView.status === StackView.Activating
        onActivated: screen.close()
    }

    Rectangle {
        anchors.fill: parent
        color: App.themeX.bgColor
    }

    ToolBar {
        id: bar
        width: parent.width
        Material.background: App.themeX.titleBarBackground
        Material.foreground: "white"
        RowLayout {
            anchors.fill: parent
            spacing: 4
            ToolButton {
                objectName: "browserCloseButton"
                focusPolicy: Qt.NoFocus
                Accessible.name: "Close"
                onClicked: screen.close()
                // A drawn cross: no font needs to have the glyph.
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Repeater {
                        model: [45, -45]
                        delegate: Rectangle {
                            required property int modelData
                            anchors.centerIn: parent
                            width: 18
                            height: 2
                            radius: 1
                            rotation: modelData
                            color: "white"
                        }
                    }
                }
            }
            AppText {
                objectName: "browserTitle"
                Layout.fillWidth: true
                Layout.rightMargin: 16
                text: view.title.length > 0 ? view.title : view.url.toString()
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }
    }

    WebEngineView {
        id: view
        objectName: "browserView"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        focus: true
        profile: App.webProfile
        url: screen.autoStart ? screen.url : "about:blank"
        // A link that asks for a new window opens here: the page has no windows of its own.
        onNewWindowRequested: request => request.openIn(view)
    }

    ProgressBar {
        objectName: "browserProgress"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: view.loading
        from: 0
        to: 100
        value: view.loadProgress
        Material.accent: App.themeX.primaryColor
    }
}
