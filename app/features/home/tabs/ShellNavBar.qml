pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The shell's navigation bar: 64 high, the five tabs with their labels always shown; the chosen one in the accent
// colour over a pale accent indicator. Each tab is reached with Tab and chosen with Space or Enter.
Rectangle {
    id: bar
    objectName: "shellNavBar"

    property int index: 0
    signal chosen(int at)

    readonly property var tabs: [
        {title: "Home", icon: "home_outline", selectedIcon: "home_filled"},
        {title: "QBank", icon: "quiz_outline", selectedIcon: "quiz_filled"},
        {title: "Learn", icon: "school_outline", selectedIcon: "school_filled"},
        {title: "Stats", icon: "bar_chart_outline", selectedIcon: "bar_chart_filled"},
        {title: "More", icon: "more_horiz", selectedIcon: "more_horiz"}
    ]

    implicitHeight: 64
    color: App.themeX.navigationBarBackground

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: App.themeX.dividerColor
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: bar.tabs
            delegate: AbstractButton {
                id: tab
                required property int index
                required property var modelData
                readonly property bool selected: bar.index === tab.index
                objectName: "navTab" + tab.index
                Layout.fillWidth: true
                Layout.fillHeight: true
                focusPolicy: Qt.TabFocus
                Accessible.name: tab.modelData.title
                onClicked: bar.chosen(tab.index)
                Keys.onReturnPressed: bar.chosen(tab.index)
                Keys.onEnterPressed: bar.chosen(tab.index)

                contentItem: Item {
                    Rectangle {
                        id: indicator
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 8
                        width: 56
                        height: 30
                        radius: 15
                        color: tab.selected ? App.themeX.shellIndicator : App.themeX.noFill
                        border.width: tab.visualFocus ? 2 : 0
                        border.color: App.themeX.accent
                        AppIcon {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            name: tab.selected ? tab.modelData.selectedIcon : tab.modelData.icon
                            color: tab.selected ? App.themeX.accent : App.themeX.textSecondary
                        }
                    }
                    AppText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: indicator.bottom
                        anchors.topMargin: 4
                        text: tab.modelData.title
                        font.pixelSize: 12
                        font.weight: tab.selected ? Font.DemiBold : Font.Normal
                        color: tab.selected ? App.themeX.accent : App.themeX.textSecondary
                    }
                }
                background: Item {}
            }
        }
    }
}
