pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// Several options of one filter, with a row for all of them; "Done" hands the working set back.
SheetContent {
    id: sheet
    objectName: "multiSelectSheet"
    property MultiSelectModel model: null
    title: sheet.model ? sheet.model.title : ""

    Keys.onReturnPressed: sheet.finished(sheet.model.selected)
    Keys.onEnterPressed: sheet.finished(sheet.model.selected)

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        CheckDelegate {
            objectName: "allRow"
            Layout.fillWidth: true
            text: sheet.model ? sheet.model.allLabel : ""
            checked: sheet.model ? sheet.model.allChecked : false
            focus: true
            onClicked: sheet.model.clearAll()
        }
        Repeater {
            model: sheet.model ? sheet.model.options : []
            delegate: CheckDelegate {
                id: option
                required property string modelData
                objectName: "option_" + option.modelData
                Layout.fillWidth: true
                text: option.modelData
                checked: sheet.model.selected.length >= 0 && sheet.model.isChecked(option.modelData)
                onClicked: sheet.model.toggle(option.modelData)
            }
        }
    }

    footer: RowLayout {
        Button {
            objectName: "clearAllButton"
            text: "Clear All"
            flat: true
            onClicked: sheet.model.clearAll()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "doneButton"
            text: "Done"
            highlighted: true
            onClicked: sheet.finished(sheet.model.selected)
        }
    }
}
