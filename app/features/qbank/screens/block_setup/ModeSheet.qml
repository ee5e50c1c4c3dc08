pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// "Tutor" or "Timed": a click chooses and closes.
SheetContent {
    id: sheet
    objectName: "modeSheet"
    property MultiSelectModel model: null
    title: "Test Mode"

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        Repeater {
            model: sheet.model ? sheet.model.options : []
            delegate: ItemDelegate {
                id: option
                required property string modelData
                required property int index
                objectName: "mode_" + option.modelData
                Layout.fillWidth: true
                text: option.modelData
                focus: option.index === 0
                icon.source: sheet.model.isChecked(option.modelData) ? "qrc:/assets/icons/check.svg" : ""
                icon.color: App.themeX.accent
                font.bold: sheet.model.isChecked(option.modelData)
                Keys.onReturnPressed: option.clicked()
                Keys.onEnterPressed: option.clicked()
                onClicked: sheet.finished(option.modelData)
            }
        }
    }
}
