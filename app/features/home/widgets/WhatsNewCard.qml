pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The Home tab's card naming the running version's new features in one line, until the user closes it for that
// version: a tap (or Space/Enter) opens the what's-new sheet, the cross hides the card. It takes no space while it
// loads, when the version has no notes or after it was closed.
Item {
    id: card
    objectName: "whatsNewCard"

    implicitWidth: 360
    implicitHeight: notes.shown ? frame.implicitHeight : 0
    visible: notes.shown

    WhatsNewCardController {
        id: notes
        objectName: "whatsNewCardController"
        app: App
    }
    Component.onCompleted: notes.start()

    AbstractButton {
        id: frame
        objectName: "whatsNewCardOpen"
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: content.implicitHeight + 24
        focusPolicy: Qt.TabFocus
        Accessible.name: "What's new in this update"
        onClicked: notes.open()
        Keys.onReturnPressed: notes.open()
        Keys.onEnterPressed: notes.open()

        background: Rectangle {
            radius: 14
            color: App.themeX.accentTint
            border.width: frame.visualFocus ? 2 : 1
            border.color: frame.visualFocus ? App.themeX.accent : App.themeX.accentOutline
        }

        contentItem: Item {
            RowLayout {
                id: content
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 6
                spacing: 12
                AppIcon {
                    Layout.alignment: Qt.AlignVCenter
                    name: "sparkle"
                    color: App.themeX.accent
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        Layout.fillWidth: true
                        text: "What's new in this update"
                        color: App.themeX.textPrimary
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    AppText {
                        objectName: "whatsNewCardTitles"
                        Layout.fillWidth: true
                        text: notes.titles
                        color: App.themeX.textSecondary
                        font.pixelSize: 13
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                ToolButton {
                    objectName: "whatsNewDismiss"
                    Layout.alignment: Qt.AlignVCenter
                    focusPolicy: Qt.TabFocus
                    icon.source: "qrc:/assets/icons/close.svg"
                    icon.color: App.themeX.textSecondary
                    icon.width: 18
                    icon.height: 18
                    Accessible.name: "Dismiss"
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: "Dismiss"
                    onClicked: notes.dismiss()
                    Keys.onReturnPressed: notes.dismiss()
                    Keys.onEnterPressed: notes.dismiss()
                }
            }
        }
    }
}
