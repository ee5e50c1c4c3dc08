pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The root of every bottom sheet's content: App.dialogs.showSheet(url, properties) shows the file at url, whose
// root is a SheetContent, and its wait ends with what the sheet hands to finished().
//
//     SheetContent {
//         id: sheet
//         title: "Difficulty"
//         ColumnLayout { ... }                     // the body: scrolls when the sheet reaches maximumHeight
//         footer: RowLayout {
//             Button { text: "Done"; onClicked: sheet.finished(choice) }
//         }
//     }
//
// From the top: a drag handle, the title with a divider under it (when there is a title), the body, the footer.
// Escape, or dragging the handle down by a third of the sheet, asks to close it without an answer
// (dismissRequested()); the sheet closes then only where it may be dismissed, and slides back otherwise.
// A sheet that gives a minimumHeight and a largestHeight is resized by its handle between the two (its maximumHeight
// follows the handle); only a drag below minimumHeight by a third of it closes it.
FocusScope {
    id: sheet
    focus: true

    // Hands the answer to whoever waits for the sheet, and closes it.
    signal finished(var result)
    // Escape or a drag down: closes the sheet with no answer where it may be dismissed.
    signal dismissRequested()

    property string title
    property Item footer: null
    // The margin of the title, the body and the footer.
    property real padding: 20
    // The window's height (800 before the sheet is in a window): the sheets' heights are fractions of it.
    readonly property real windowHeight: sheet.Window.height > 0 ? sheet.Window.height : 800
    property real maximumHeight: sheet.windowHeight * 0.85
    default property alias content: bodyColumn.data
    // How far the sheet is dragged down by its handle; the dialog moves by it.
    readonly property real dragOffset: sheet.dragged
    readonly property bool dragging: handleDrag.active

    property real dragged: 0
    // Resizing by the handle: 0 for a sheet that only closes by dragging down.
    property real minimumHeight: 0
    property real largestHeight: 0
    readonly property bool resizable: sheet.minimumHeight > 0 && sheet.largestHeight >= sheet.minimumHeight
    property real heightAtPress: 0

    implicitWidth: 420
    implicitHeight: Math.min(sheet.maximumHeight, frame.implicitHeight)

    Keys.onEscapePressed: sheet.dismissRequested()

    onFooterChanged: {
        if (sheet.footer)
            sheet.footer.parent = footerSlot
    }

    // Assigned to data, not declared as children: those would go to `content`.
    data: ColumnLayout {
        id: frame
        anchors.fill: parent
        spacing: 0

        NumberAnimation {
            id: settle
            target: sheet
            property: "dragged"
            to: 0
            duration: 150
            easing.type: Easing.OutCubic
        }

        Item {
            id: handle
            objectName: "sheetHandle"
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            Rectangle {
                anchors.centerIn: parent
                width: 38
                height: 4
                radius: 2
                color: App.themeX.borderColor
            }
            HoverHandler {
                cursorShape: handleDrag.active ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            }
            DragHandler {
                id: handleDrag
                target: null
                xAxis.enabled: false
                onActiveTranslationChanged: {
                    if (!active)
                        return
                    if (!sheet.resizable) {
                        sheet.dragged = Math.max(0, activeTranslation.y)
                        return
                    }
                    const wanted = sheet.heightAtPress - activeTranslation.y
                    sheet.maximumHeight = Math.max(sheet.minimumHeight, Math.min(sheet.largestHeight, wanted))
                    sheet.dragged = Math.max(0, sheet.minimumHeight - wanted)
                }
                onActiveChanged: {
                    if (active) {
                        settle.stop()
                        sheet.heightAtPress = sheet.height
                        return
                    }
                    if (sheet.dragged > (sheet.resizable ? sheet.minimumHeight : sheet.height) / 3)
                        sheet.dismissRequested()
                    // Still open (it may not be dismissed): back into place.
                    settle.restart()
                }
            }
        }

        AppText {
            objectName: "sheetTitle"
            Layout.fillWidth: true
            Layout.leftMargin: sheet.padding
            Layout.rightMargin: sheet.padding
            Layout.bottomMargin: 12
            visible: sheet.title.length > 0
            text: sheet.title
            color: App.themeX.textPrimary
            font.pixelSize: 18
            font.weight: Font.Bold
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            visible: sheet.title.length > 0
            color: App.themeX.dividerColor
        }

        Flickable {
            id: body
            objectName: "sheetBody"
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: bodyColumn.implicitHeight + bodyColumn.y * 2
            contentHeight: bodyColumn.implicitHeight + bodyColumn.y * 2
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}

            ColumnLayout {
                id: bodyColumn
                x: sheet.padding
                y: 12
                width: body.width - 2 * sheet.padding
                spacing: 8
            }
        }

        Item {
            id: footerSlot
            Layout.fillWidth: true
            Layout.leftMargin: sheet.padding
            Layout.rightMargin: sheet.padding
            Layout.topMargin: sheet.footer ? 8 : 0
            Layout.bottomMargin: sheet.footer ? 16 : 0
            Layout.preferredHeight: sheet.footer ? sheet.footer.implicitHeight : 0
            visible: sheet.footer !== null
            onWidthChanged: if (sheet.footer) sheet.footer.width = width
        }
    }
}
