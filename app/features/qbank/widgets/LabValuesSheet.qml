pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The lab values sheet of the quiz player: one of the two built-in tables of reference ranges, grouped by specimen or
// panel, with a live search over every cell. Nothing is loaded: the tables are data of the application.
//
//     C++: LabValuesSheet::show(dialogs, bankKey);
//     QML: App.dialogs.showSheet(Qt.resolvedUrl("../widgets/LabValuesSheet.qml"), { bankKey: bank.key })
//
// Properties in (pass one of the two):
//     bankKey  string  the block's bank: a key that, upper-cased, starts with "NBME" shows the NBME table, any other
//                      the normal table
//     nbme     bool    the flag itself
// Result out: none. Nobody needs to wait for it; it closes by its close button, Escape, a click outside or a drag
// of its handle, and its wait ends with no answer.
SheetContent {
    id: sheet
    objectName: "labValuesSheet"

    property alias bankKey: labs.bankKey
    property alias nbme: labs.nbme
    // What the sheet shows (its rows, its query).
    readonly property LabValuesSheetState model: labs

    // The handle above the body and the body's margins, as SheetContent draws them.
    readonly property real frameHeight: 28 + 2 * 12

    maximumHeight: sheet.windowHeight * 0.92
    // The handle resizes it between half the window and nearly all of it.
    minimumHeight: sheet.windowHeight * 0.5
    largestHeight: sheet.windowHeight * 0.97
    // As high as it may be whatever the search leaves: the list scrolls inside it.
    implicitHeight: sheet.maximumHeight
    padding: 16

    LabValuesSheetState {
        id: labs
        searchText: search.text
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: sheet.maximumHeight - sheet.frameHeight
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 12
                color: App.themeX.accentTint
                AppIcon {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    name: "lab_flask"
                    color: App.themeX.accent
                }
            }
            AppText {
                objectName: "labValuesTitle"
                Layout.fillWidth: true
                text: labs.title
                color: App.themeX.textPrimary
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            ToolButton {
                id: closeButton
                objectName: "labValuesClose"
                Accessible.name: "Close"
                icon.source: "qrc:/assets/icons/close.svg"
                icon.color: App.themeX.textSecondary
                Keys.onReturnPressed: closeButton.clicked()
                Keys.onEnterPressed: closeButton.clicked()
                onClicked: sheet.finished(undefined)
            }
        }

        AppTextField {
            id: search
            objectName: "labValuesSearch"
            Layout.fillWidth: true
            focus: true
            placeholderText: "Search tests, values…"
            leftPadding: 44
            background: Rectangle {
                implicitHeight: 46
                radius: 12
                color: App.themeX.inputFill
            }
            // The list scrolls from the field.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_PageDown || event.key === Qt.Key_PageUp) {
                    list.page(event.key === Qt.Key_PageDown ? 1 : -1)
                    event.accepted = true
                }
            }

            AppIcon {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: "search"
                color: App.themeX.textSecondary
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: App.themeX.dividerColor
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "labValuesList"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: labs.rows
                ScrollBar.vertical: ScrollBar {}

                function page(direction) {
                    const most = Math.max(0, list.contentHeight - list.height)
                    list.contentY = Math.max(0, Math.min(most, list.contentY + direction * list.height * 0.9))
                }

                delegate: Column {
                    id: row
                    required property string group
                    required property string test
                    required property string reference
                    required property string si
                    required property bool firstOfGroup
                    required property bool lastOfGroup
                    required property bool shaded
                    width: ListView.view.width

                    // The group's title on a teal bar, then the table's header row, above the group's first row.
                    Rectangle {
                        visible: row.firstOfGroup
                        width: row.width
                        height: groupTitle.implicitHeight + 16
                        radius: 8
                        color: App.themeX.accent
                        AppText {
                            id: groupTitle
                            objectName: "labGroupTitle"
                            x: 12
                            width: parent.width - 24
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.group
                            color: App.themeX.titleBarForeground
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                    }
                    Item {
                        visible: row.firstOfGroup
                        width: row.width
                        height: 8
                    }
                    TableLine {
                        visible: row.firstOfGroup
                        width: row.width
                        header: true
                        roundTop: true
                        fill: App.themeX.accentTint
                        test: "Test"
                        reference: "Reference Range"
                        si: "SI Units"
                    }
                    TableLine {
                        objectName: "labRow"
                        width: row.width
                        roundBottom: row.lastOfGroup
                        fill: row.shaded ? App.themeX.cs.surfaceContainerLow : App.themeX.popupBackground
                        test: row.test
                        reference: row.reference
                        si: row.si
                    }
                    Item {
                        visible: row.lastOfGroup
                        width: row.width
                        height: 16
                    }
                }
            }

            AppText {
                objectName: "labValuesEmpty"
                anchors.centerIn: parent
                visible: labs.empty
                text: "No matching values"
                color: App.themeX.textSecondary
                font.pixelSize: 15
            }
        }
    }

    // One line of a group's table: three cells of equal width on a fill, inside the table's outline, whose rounded
    // corners only the first line (the header) and the last show; a thin line under every other.
    component TableLine: Item {
        id: line
        property string test
        property string reference
        property string si
        property bool header: false
        property bool roundTop: false
        property bool roundBottom: false
        property color fill

        implicitHeight: Math.max(first.implicitHeight, second.implicitHeight, third.implicitHeight)
        height: implicitHeight
        clip: true

        // Taller than the line where the outline continues, so that only its sides show there.
        Rectangle {
            readonly property real beyond: 2 * radius
            width: line.width
            y: line.roundTop ? 0 : -beyond
            height: line.height + (line.roundTop ? 0 : beyond) + (line.roundBottom ? 0 : beyond)
            radius: 8
            color: line.fill
            border.width: 1
            border.color: App.themeX.borderColor
        }
        Rectangle {
            visible: !line.roundBottom
            y: line.height - 1
            width: line.width
            height: 1
            color: App.themeX.dividerColor
        }
        Row {
            TableCell {
                id: first
                width: line.width / 3
                text: line.test
                header: line.header
            }
            TableCell {
                id: second
                width: line.width / 3
                text: line.reference
                header: line.header
            }
            TableCell {
                id: third
                width: line.width / 3
                text: line.si
                header: line.header
            }
        }
    }

    component TableCell: AppText {
        property bool header: false
        padding: 8
        color: App.themeX.textPrimary
        font.pixelSize: header ? 12 : 13
        font.weight: header ? Font.Bold : Font.Normal
    }
}
