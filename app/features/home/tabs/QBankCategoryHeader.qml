pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// A category's section header: its logo, its name and one line under it; a click, Enter or Space opens or closes
// the section.
ItemDelegate {
    id: header
    objectName: "qbankHeader_" + header.category

    property int category: -1
    property string name
    property string subtitle
    property string logoUrl
    property string abbr
    property bool expanded: false

    signal toggled()

    activeFocusOnTab: true
    Accessible.name: header.name
    Accessible.description: header.subtitle
    topPadding: 12
    bottomPadding: 12
    leftPadding: 16
    rightPadding: 12
    Keys.onReturnPressed: header.toggled()
    Keys.onEnterPressed: header.toggled()
    onClicked: header.toggled()

    background: Rectangle {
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
            logoUrl: header.logoUrl
            abbr: header.abbr
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                objectName: "headerName"
                Layout.fillWidth: true
                text: header.name
                color: App.themeX.textPrimary
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            AppText {
                objectName: "headerSubtitle"
                Layout.fillWidth: true
                text: header.subtitle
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
            rotation: header.expanded ? 180 : 0
            Behavior on rotation {
                NumberAnimation {
                    duration: 150
                }
            }
        }
    }
}
