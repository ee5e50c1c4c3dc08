pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Torvane

// The refresh action of an app bar: disabled while the controller loads; a press calls its refresh().
ToolButton {
    id: button
    objectName: "refreshButton"
    property ScreenController controller: null
    property bool refreshing: button.controller ? button.controller.loading : false

    signal refreshRequested()

    enabled: !button.refreshing
    focusPolicy: Qt.NoFocus
    Accessible.name: "Refresh"
    ToolTip.visible: hovered
    ToolTip.text: "Refresh"
    ToolTip.delay: 600
    onClicked: {
        button.refreshRequested()
        if (button.controller)
            button.controller.refresh()
    }
    icon.source: "qrc:/assets/icons/refresh.svg"
}
