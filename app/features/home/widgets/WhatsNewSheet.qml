pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The release notes of one version: the handle, the sparkle header "What's New", one row per note (its icon in a
// tinted square, the title over the body) and the full-width "Got it". Up to 85 % of the window high, scrolling
// beyond; Escape, a click outside or a drag down close it too.
SheetContent {
    id: sheet
    objectName: "WhatsNewSheet"

    property string version

    WhatsNewNotes {
        id: notes
        version: sheet.version
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        spacing: 12
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 10
            color: App.themeX.accentTint
            AppIcon {
                anchors.centerIn: parent
                name: "sparkle"
                color: App.themeX.accent
            }
        }
        AppText {
            objectName: "whatsNewTitle"
            Layout.fillWidth: true
            text: "What's New"
            color: App.themeX.textPrimary
            font.pixelSize: 20
            font.bold: true
        }
    }

    Repeater {
        model: notes.items
        delegate: RowLayout {
            id: row
            required property string icon
            required property string title
            required property string body
            objectName: "whatsNewItem"
            Layout.fillWidth: true
            Layout.topMargin: 6
            spacing: 14
            Rectangle {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 38
                Layout.preferredHeight: 38
                radius: 10
                color: App.themeX.accentTint
                AppIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: row.icon
                    color: App.themeX.accent
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    text: row.title
                    wrapMode: Text.WordWrap
                    color: App.themeX.textPrimary
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                AppText {
                    Layout.fillWidth: true
                    text: row.body
                    wrapMode: Text.WordWrap
                    color: App.themeX.textSecondary
                    font.pixelSize: 13
                }
            }
        }
    }

    footer: Button {
        objectName: "whatsNewGotIt"
        text: "Got it"
        font.pixelSize: 15
        font.bold: true
        highlighted: true
        focus: true
        onClicked: sheet.finished(true)
        Keys.onReturnPressed: sheet.finished(true)
        Keys.onEnterPressed: sheet.finished(true)
    }
}
