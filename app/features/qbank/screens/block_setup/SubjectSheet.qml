pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The bank's subjects with their counts; none ticked means all.
SheetContent {
    id: sheet
    objectName: "subjectSheet"
    property SubjectChecklistModel model: null
    title: "Subjects"
    maximumHeight: sheet.windowHeight * 0.55 + 140

    Keys.onReturnPressed: sheet.finished(sheet.model.selectedIds())
    Keys.onEnterPressed: sheet.finished(sheet.model.selectedIds())

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        Repeater {
            model: sheet.model ? sheet.model.rows : null
            delegate: CheckDelegate {
                id: row
                required property int index
                required property var subjectId
                required property string name
                required property string countText
                required property bool ticked
                Layout.fillWidth: true
                focus: row.index === 0
                checkState: row.ticked ? Qt.Checked : Qt.Unchecked
                onClicked: sheet.model.toggle(row.subjectId)
                contentItem: ColumnLayout {
                    spacing: 0
                    AppText { text: row.name; color: App.themeX.textPrimary }
                    AppText { text: row.countText; color: App.themeX.textSecondary; font.pixelSize: 12 }
                }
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
            onClicked: sheet.finished(sheet.model.selectedIds())
        }
    }
}
