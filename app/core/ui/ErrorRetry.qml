pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// A failed load: an icon, an optional title, the error text and a button that tries again: the controller's
// retry() when a controller is set, and retryRequested() in any case. The button takes the keyboard focus, so
// Return retries.
FocusScope {
    id: view

    // A ScreenController, or null when the screen handles retryRequested() itself.
    property ScreenController controller: null
    property string icon: "cloud_off"
    property string title
    property string text: view.controller ? view.controller.error : ""
    property string retryText: "Retry"

    signal retryRequested()

    function retry() {
        view.retryRequested()
        if (view.controller)
            view.controller.retry()
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(view.width - 48, 420)
        spacing: 12

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            visible: view.icon.length > 0
            name: view.icon
            color: App.themeX.textSecondary
        }
        AppText {
            objectName: "errorTitle"
            Layout.fillWidth: true
            visible: view.title.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            color: App.themeX.textPrimary
            font.pixelSize: 16
            font.bold: true
        }
        AppText {
            objectName: "errorText"
            Layout.fillWidth: true
            visible: view.text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: view.text
            color: App.themeX.textSecondary
        }
        Button {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: view.retryText
            icon.source: "qrc:/assets/icons/refresh.svg"
            icon.width: 18
            icon.height: 18
            highlighted: true
            focus: true
            Keys.onReturnPressed: view.retry()
            Keys.onEnterPressed: view.retry()
            onClicked: view.retry()
        }
    }
}
