pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Torvane

// An empty list or page: a large pale icon, a title and a line of help, centred.
Item {
    id: view
    property string icon: "inbox"
    property string title
    property string message

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(view.width - 48, 420)
        spacing: 8

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            Layout.bottomMargin: 4
            visible: view.icon.length > 0
            name: view.icon
            color: App.themeX.textSecondary
            opacity: 0.5
        }
        AppText {
            objectName: "emptyTitle"
            Layout.fillWidth: true
            visible: view.title.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            color: App.themeX.textPrimary
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        AppText {
            objectName: "emptyMessage"
            Layout.fillWidth: true
            visible: view.message.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: view.message
            color: App.themeX.textSecondary
            font.pixelSize: 14
        }
    }
}
