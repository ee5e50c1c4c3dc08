pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// A bank's card, in an open section and in the search results: the category's logo, the bank's name, its question
// count and offline size, its download control (a focus stop of its own that takes its own clicks) and an arrow.
// A click elsewhere, Enter or Space opens the bank.
ItemDelegate {
    id: card
    objectName: "qbankCard_" + card.bankKey

    required property QBankController controller
    // Set by a list of RowListModel rows through their required properties, or by the section's loader.
    property int category: -1
    property int bank: -1
    property string name
    property string subtitle
    property string sizeText
    property string logoUrl
    property string abbr
    property string bankKey
    property real step: 0

    // Tab from the download control and Shift+Tab from the card: the neighbouring rows (a list's delegates are
    // not in its visual order in the focus chain).
    signal nextRequested()
    signal previousRequested()

    activeFocusOnTab: true
    Keys.onBacktabPressed: card.previousRequested()
    Accessible.name: card.name
    Accessible.description: card.subtitle + (card.sizeText.length > 0 ? ", " + card.sizeText : "")
    topPadding: 10
    bottomPadding: 10
    leftPadding: 28
    rightPadding: 12
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    onClicked: card.controller.openBank(card.category, card.bank)

    background: Rectangle {
        border.width: card.visualFocus ? 2 : 0
        border.color: App.themeX.primaryColor
        color: card.visualFocus || card.hovered ? App.themeX.accentTint : App.themeX.cardColor
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 28
            height: 1
            color: App.themeX.dividerColor
        }
    }

    contentItem: RowLayout {
        spacing: 14
        QBankLogo {
            logoUrl: card.logoUrl
            abbr: card.abbr
            size: 40
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "cardName"
                Layout.fillWidth: true
                text: card.name
                color: App.themeX.textPrimary
                font.pixelSize: 15
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            RowLayout {
                spacing: 10
                AppText {
                    objectName: "cardCount"
                    text: card.subtitle
                    color: App.themeX.textSecondary
                    font.pixelSize: 13
                }
                AppText {
                    objectName: "cardSize"
                    visible: card.sizeText.length > 0
                    text: card.sizeText
                    color: App.themeX.primaryColor
                    font.pixelSize: 13
                }
            }
        }
        DownloadButton {
            Keys.onTabPressed: card.nextRequested()
            // The card, not its control, is what its row gives the focus to next time.
            onActiveFocusChanged: {
                if (!activeFocus)
                    card.focus = true
            }
            step: card.step
            bankKey: card.bankKey
            bankName: card.name
        }
        AppIcon {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: "chevron_right"
            color: App.themeX.textSecondary
        }
    }
}
