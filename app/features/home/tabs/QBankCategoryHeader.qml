pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// A category's section header: its logo, its name and one line under it; a click, Enter or Space opens or closes
// the section.
ItemDelegate {
    id: header
    objectName: "qbankHeader_" + header.categoryIndex

    property int categoryIndex: -1
    property string title
    property string line
    property string logo
    property string letters
    property bool open: false

    signal toggled()
    // Tab and Shift+Tab: the neighbouring rows (a list's delegates are not in its visual order in the focus chain).
    signal nextRequested()
    signal previousRequested()

    activeFocusOnTab: true
    Accessible.name: header.title + (header.open ? ", expanded" : ", collapsed")
    Accessible.description: header.line
    topPadding: 12
    bottomPadding: 12
    leftPadding: 16
    rightPadding: 12
    Keys.onTabPressed: header.nextRequested()
    Keys.onBacktabPressed: header.previousRequested()
    Keys.onReturnPressed: header.toggled()
    Keys.onEnterPressed: header.toggled()
    onClicked: header.toggled()

    background: Rectangle {
        border.width: header.visualFocus ? 2 : 0
        border.color: App.themeX.primaryColor
        color: header.visualFocus || header.hovered ? App.themeX.accentTint : App.themeX.surfaceColor
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: App.themeX.dividerColor
        }
    }

    contentItem: RowLayout {
        spacing: 14
        QBankLogo {
            logoUrl: header.logo
            abbr: header.letters
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "headerName"
                Layout.fillWidth: true
                text: header.title
                color: App.themeX.textPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                objectName: "headerSubtitle"
                Layout.fillWidth: true
                text: header.line
                color: App.themeX.textSecondary
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
                wrapMode: Text.NoWrap
            }
        }
        AppIcon {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            name: "expand_more"
            color: App.themeX.textSecondary
            rotation: header.open ? 180 : 0
            Behavior on rotation {
                NumberAnimation {
                    duration: 150
                }
            }
        }
    }
}
