pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The bookmarked questions of one bank; a card opens its question as a new one-question block in tutor mode.
Screen {
    id: screen
    objectName: "QbankBookmarksScreen"

    // A QBankModel and a QBankCategory; the category is not shown.
    property var bank
    property var category

    controller: QbankBookmarksController {
        id: bookmarks
        app: App
        bank: screen.bank
    }
    keepsContentWithData: true
    empty: bookmarks.hasData && bookmarks.bookmarks.count === 0
    emptyIcon: "bookmark_border"
    emptyTitle: "No bookmarked questions yet"
    emptyMessage: "Tap the bookmark icon on any question while practising to save it here."
    errorIcon: "cloud_off"
    retryText: "Try again"

    header: AppBar {
        title: "Bookmarked Questions"
        subtitle: bookmarks.bankName
    }

    RefreshableList {
        id: list
        objectName: "bookmarkList"
        anchors.fill: parent
        focus: true
        controller: bookmarks
        spacing: 8
        topMargin: 12
        bottomMargin: 12
        activeFocusOnTab: false
        keyNavigationEnabled: false
        model: bookmarks.bookmarks
        delegate: ItemDelegate {
            id: card
            required property int index
            required property string previewText
            required property bool opening
            objectName: "bookmarkCard_" + card.index
            width: ListView.view.width - 24
            x: 12
            activeFocusOnTab: true
            focus: card.index === 0
            Accessible.name: card.previewText
            topPadding: 14
            bottomPadding: 14
            leftPadding: 14
            rightPadding: 10
            Keys.onReturnPressed: card.clicked()
            Keys.onEnterPressed: card.clicked()
            onClicked: bookmarks.open(card.index)
            background: Rectangle {
                radius: 12
                color: card.visualFocus || card.hovered ? App.themeX.accentTint : App.themeX.cardColor
                border.width: 1
                border.color: card.visualFocus ? App.themeX.primaryColor : App.themeX.borderColor
            }
            contentItem: RowLayout {
                spacing: 12
                AppIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                    name: "bookmark"
                    color: App.themeX.primaryColor
                }
                AppText {
                    objectName: "bookmarkPreview"
                    Layout.fillWidth: true
                    text: card.previewText
                    color: App.themeX.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Item {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    AppIcon {
                        anchors.fill: parent
                        visible: !card.opening
                        name: "chevron_right"
                        color: App.themeX.textSecondary
                    }
                    BusyIndicator {
                        objectName: "bookmarkOpening"
                        anchors.fill: parent
                        visible: card.opening
                        running: card.opening
                    }
                }
            }
        }
    }
}
