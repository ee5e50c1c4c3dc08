pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// A centred spinner in the accent colour, with an optional line under it.
Item {
    id: view
    property string text

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(view.width - 48, 420)
        spacing: 12
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: view.visible
            Material.accent: App.themeX.primaryColor
        }
        AppText {
            Layout.fillWidth: true
            visible: view.text.length > 0
            horizontalAlignment: Text.AlignHCenter
            text: view.text
            color: App.themeX.textSecondary
        }
    }
}
