pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// A list that refreshes: dragged down past its top (and let go), by F5 while it is shown, or by its optional
// refresh button. Refreshing calls the controller's refresh() and refreshRequested(); the indicator at the top
// spins while `refreshing` (by default: while the controller loads), and no second refresh starts meanwhile.
//
//     RefreshableList {
//         anchors.fill: parent
//         controller: history
//         model: history.blocks
//         delegate: BlockCard { required property var modelData }
//     }
//
// F5 is a window shortcut: where two such lists are shown at once (the pages of a SwipeView), bind
// `shortcutActive` to the page being current, or neither list gets it.
ListView {
    id: list
    objectName: "refreshableList"

    // A ScreenController, or null when the screen handles refreshRequested() itself.
    property ScreenController controller: null
    property bool refreshing: list.controller ? list.controller.loading : false
    property bool refreshEnabled: true
    property bool shortcutActive: true
    property bool showRefreshButton: false
    // How far the list must be pulled past its top.
    property real pullThreshold: 72
    // How far it is pulled now.
    readonly property real pulled: Math.max(0, -list.verticalOvershoot)

    signal refreshRequested()

    function refresh() {
        if (!list.refreshEnabled || list.refreshing)
            return
        list.refreshRequested()
        if (list.controller)
            list.controller.refresh()
    }

    clip: true
    boundsBehavior: Flickable.DragOverBounds
    ScrollBar.vertical: ScrollBar {}

    onDraggingChanged: {
        if (!list.dragging && list.pulled >= list.pullThreshold)
            list.refresh()
    }

    Shortcut {
        sequence: "F5"
        enabled: list.visible && list.shortcutActive && list.refreshEnabled
        onActivated: list.refresh()
    }

    // The pull indicator: it comes down with the pull, turns as it nears the threshold and spins while refreshing.
    Pane {
        id: indicator
        objectName: "refreshIndicator"
        parent: list
        z: 2
        width: 40
        height: 40
        padding: 0
        anchors.horizontalCenter: parent.horizontalCenter
        y: list.refreshing ? 12 : Math.min(list.pulled, list.pullThreshold) - height
        visible: list.refreshing || list.pulled > 0
        background: Rectangle {
            radius: width / 2
            color: App.themeX.surfaceColor
            border.width: 1
            border.color: App.themeX.borderColor
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            running: list.refreshing
            visible: list.refreshing
            Material.accent: App.themeX.primaryColor
        }
        AppIcon {
            anchors.centerIn: parent
            visible: !list.refreshing
            name: "refresh"
            color: App.themeX.primaryColor
            rotation: 270 * Math.min(1, list.pulled / list.pullThreshold)
            opacity: list.pulled >= list.pullThreshold ? 1 : 0.6
        }
    }

    RefreshButton {
        parent: list
        z: 2
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        visible: list.showRefreshButton
        refreshing: list.refreshing
        enabled: list.refreshEnabled && !list.refreshing
        onRefreshRequested: list.refresh()
    }
}
