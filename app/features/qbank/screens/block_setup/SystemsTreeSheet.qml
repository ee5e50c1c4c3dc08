pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The bank's systems under their group titles, a search over their names and "All Systems"; "DONE" hands the
// chosen ids back.
SheetContent {
    id: sheet
    objectName: "systemsTreeSheet"
    property SystemsTreeModel model: null
    maximumHeight: sheet.windowHeight * 0.85
    // The handle resizes it between half the window and nearly all of it.
    minimumHeight: sheet.windowHeight * 0.5
    largestHeight: sheet.windowHeight * 0.95

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        AppTextField {
            id: search
            objectName: "systemsSearch"
            Layout.fillWidth: true
            placeholderText: "Search systems…"
            focus: true
            onTextChanged: sheet.model.query = text
            Keys.onReturnPressed: sheet.finished(sheet.model.selectedIds())
            Keys.onEnterPressed: sheet.finished(sheet.model.selectedIds())
        }
        CheckDelegate {
            objectName: "allSystemsRow"
            visible: !sheet.model.searching
            Layout.fillWidth: true
            text: "All Systems"
            checked: sheet.model.allSelected
            onClicked: sheet.model.toggleAll()
        }
        AppText {
            visible: sheet.model.noMatches
            Layout.fillWidth: true
            Layout.topMargin: 16
            horizontalAlignment: Text.AlignHCenter
            text: "No systems match your search."
            color: App.themeX.textSecondary
        }
        Repeater {
            model: sheet.model ? sheet.model.rows : null
            delegate: ItemDelegate {
                id: row
                required property string kind
                required property var systemId
                required property string key
                required property string label
                required property string countText
                required property int checkState
                required property bool expanded
                required property int indent
                Layout.fillWidth: true
                leftPadding: 8 + row.indent
                focusPolicy: Qt.StrongFocus
                Keys.onSpacePressed: box.clicked()
                Keys.onReturnPressed: row.clicked()
                Keys.onEnterPressed: row.clicked()
                onClicked: row.kind === "group" ? sheet.model.toggleExpanded(row.label) : sheet.model.toggleItem(row.systemId)
                contentItem: RowLayout {
                    spacing: 8
                    CheckBox {
                        id: box
                        tristate: row.kind === "group"
                        checkState: row.checkState
                        focusPolicy: Qt.NoFocus
                        nextCheckState: function() { return row.checkState }
                        onClicked: row.kind === "group" ? sheet.model.toggleGroup(row.label) : sheet.model.toggleItem(row.systemId)
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.label
                        font.bold: row.kind === "group"
                        color: App.themeX.textPrimary
                        elide: Text.ElideRight
                    }
                    AppText { text: row.countText; color: App.themeX.textSecondary; font.pixelSize: 12 }
                    AppIcon {
                        visible: row.kind === "group"
                        name: "expand_more"
                        color: App.themeX.textSecondary
                        implicitWidth: 20
                        implicitHeight: 20
                        rotation: row.expanded ? 180 : 0
                        Behavior on rotation { NumberAnimation { duration: 200 } }
                    }
                }
            }
        }
    }

    footer: Button {
        objectName: "doneButton"
        text: "DONE"
        highlighted: true
        onClicked: sheet.finished(sheet.model.selectedIds())
    }
}
