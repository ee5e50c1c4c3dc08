pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The bar at the top of a screen (a Screen's header): a back or close button, the title with an optional second
// line, the screen's actions at its end (ToolButtons, a RefreshButton) and an optional row below (a TabBar).
//
//     header: AppBar {
//         title: "Saved item"
//         ToolButton { ... }
//     }
//
// The button, and Escape on the Screen, call goBack(): it emits back() and then, unless popOnBack is false, pops
// the screen. Screens whose controller decides set `popOnBack: false; onBack: controller.back()`.
ToolBar {
    id: bar
    objectName: "appBar"

    property string title
    property string subtitle
    // "back", "close" or "none".
    property string leading: "back"
    property bool popOnBack: true
    property color color: App.themeX.titleBarBackground
    property color foreground: App.themeX.titleBarForeground
    // The actions, right-aligned after the title.
    default property alias actions: actionRow.data
    // A row under the title row (a TabBar), as wide as the bar.
    property Item bottomItem: null

    signal back()

    function goBack() {
        bar.back()
        if (bar.popOnBack)
            App.navigator.pop()
    }

    Material.background: bar.color
    Material.foreground: bar.foreground

    onBottomItemChanged: {
        if (bar.bottomItem)
            bar.bottomItem.parent = bottomSlot
    }

    // Assigned to contentItem, not declared as children: those would go to `actions`.
    contentItem: ColumnLayout {
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 48
            spacing: 4

            ToolButton {
                objectName: "appBarLeading"
                visible: bar.leading !== "none"
                focusPolicy: Qt.NoFocus
                Accessible.name: bar.leading === "close" ? "Close" : "Back"
                icon.source: bar.leading === "close" ? "qrc:/assets/icons/close.svg" : "qrc:/assets/icons/arrow_back.svg"
                icon.color: bar.foreground
                onClicked: bar.goBack()
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: bar.leading === "none" ? 16 : 0
                Layout.rightMargin: actionRow.children.length > 0 ? 0 : 16
                spacing: 0
                AppText {
                    objectName: "appBarTitle"
                    Layout.fillWidth: true
                    text: bar.title
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    color: bar.foreground
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                AppText {
                    objectName: "appBarSubtitle"
                    Layout.fillWidth: true
                    visible: bar.subtitle.length > 0
                    text: bar.subtitle
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    color: bar.foreground
                    opacity: 0.8
                    font.pixelSize: 13
                }
            }

            RowLayout {
                id: actionRow
                spacing: 0
            }
        }

        Item {
            id: bottomSlot
            Layout.fillWidth: true
            Layout.preferredHeight: bar.bottomItem ? bar.bottomItem.implicitHeight : 0
            visible: bar.bottomItem !== null
            onWidthChanged: if (bar.bottomItem) bar.bottomItem.width = width
        }
    }
}
