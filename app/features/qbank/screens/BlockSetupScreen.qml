pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The block setup page of a bank, pushed from the QBank tab with the bank and its category.
// TODO(the block setup issue): the setup itself; until then the bar, the bookmarks row and the reset.
Screen {
    id: screen
    objectName: "BlockSetupScreen"
    handlesState: false

    // A QBankModel and a QBankCategory, handed on to the controller.
    property var bank
    property var category

    controller: BlockSetupController {
        id: setup
        app: App
        bank: screen.bank
        category: screen.category
    }

    header: AppBar {
        title: setup.bankName
        Label {
            objectName: "countPill"
            text: setup.countText
            color: App.themeX.titleBarForeground
            font.pixelSize: 13
            font.weight: Font.DemiBold
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            Layout.rightMargin: 8
            background: Rectangle {
                radius: height / 2
                color: App.themeX.titleBarForeground
                opacity: 0.18
            }
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 12

        AppText {
            Layout.fillWidth: true
            text: "Block setup for this bank comes here."
            color: App.themeX.textSecondary
        }

        ItemDelegate {
            id: bookmarksRow
            objectName: "bookmarksRow"
            Layout.fillWidth: true
            focus: true
            activeFocusOnTab: true
            Accessible.name: "Bookmarked Questions"
            Keys.onReturnPressed: bookmarksRow.clicked()
            Keys.onEnterPressed: bookmarksRow.clicked()
            onClicked: setup.openBookmarks()
            background: Rectangle {
                radius: 12
                color: bookmarksRow.visualFocus || bookmarksRow.hovered ? App.themeX.accentTint : App.themeX.cardColor
                border.width: 1
                border.color: App.themeX.borderColor
            }
            contentItem: RowLayout {
                spacing: 12
                AppIcon {
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    name: "bookmark_filled"
                    color: App.themeX.primaryColor
                }
                AppText {
                    Layout.fillWidth: true
                    text: "Bookmarked Questions"
                    color: App.themeX.textPrimary
                    font.weight: Font.DemiBold
                }
                AppText {
                    text: "View saved"
                    color: App.themeX.primaryColor
                }
                AppIcon {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    name: "chevron_right"
                    color: App.themeX.textSecondary
                }
            }
        }

        Button {
            id: resetButton
            objectName: "resetQbankButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            flat: true
            activeFocusOnTab: true
            text: "Reset this QBank"
            icon.source: "qrc:/assets/icons/restart.svg"
            icon.color: App.themeX.errorText
            Material.foreground: App.themeX.errorText
            Keys.onReturnPressed: resetButton.clicked()
            Keys.onEnterPressed: resetButton.clicked()
            onClicked: setup.showResetDialog()
        }
    }
}
