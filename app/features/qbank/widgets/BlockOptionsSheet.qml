pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// A block's options: resume (or review) it, or delete it. Finishes with "open" or "delete".
SheetContent {
    id: sheet
    objectName: "blockOptionsSheet"
    property bool completed: false

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 0
        ItemDelegate {
            objectName: "blockOptionOpen"
            Layout.fillWidth: true
            focus: true
            text: sheet.completed ? "Review Block" : "Resume Block"
            icon.source: "qrc:/assets/icons/play_circle_outline.svg"
            onClicked: sheet.finished("open")
            Keys.onReturnPressed: clicked()
        }
        ItemDelegate {
            objectName: "blockOptionDelete"
            Layout.fillWidth: true
            text: "Delete Block"
            icon.source: "qrc:/assets/icons/delete.svg"
            icon.color: App.themeX.destructive
            palette.text: App.themeX.destructive
            onClicked: sheet.finished("delete")
            Keys.onReturnPressed: clicked()
        }
    }
}
