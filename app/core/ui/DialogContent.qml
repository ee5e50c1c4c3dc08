pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The root of every centred dialog's own content: App.dialogs.showDialog(url, properties, dismissible) shows the
// file at url, whose root is a DialogContent, and its wait ends with what the content hands to finished().
//
//     DialogContent {
//         id: dialog
//         title: "Confirm Reset"
//         AppText { ... }                          // the body, top to bottom
//         footer: RowLayout {
//             Button { text: "Cancel"; onClicked: dialog.finished(false) }
//         }
//     }
//
// From the top: the title, the body, the footer (right-aligned buttons). Escape asks to close it without an answer
// (dismissRequested()), which closes it only where it may be dismissed; a content that gives Escape a meaning of its
// own (a step back) handles the key on an item inside it. `initialFocus` names the item that takes the keyboard focus
// when the dialog opens.
FocusScope {
    id: dialog
    focus: true

    // Hands the answer to whoever waits for the dialog, and closes it.
    signal finished(var result)
    // Escape: closes the dialog with no answer where it may be dismissed.
    signal dismissRequested()

    property string title
    property Item footer: null
    // The width the dialog asks for, within 16 of the window's edges; 0: the standard width.
    property real dialogWidth: 0
    // The item that takes the keyboard focus when the dialog gets it (a field, or the default button).
    property Item initialFocus: null
    default property alias content: bodyColumn.data

    implicitWidth: 380
    implicitHeight: frame.implicitHeight

    Keys.onEscapePressed: dialog.dismissRequested()
    onActiveFocusChanged: {
        if (dialog.activeFocus && dialog.initialFocus && !dialog.initialFocus.activeFocus)
            dialog.initialFocus.forceActiveFocus(Qt.TabFocusReason)
    }

    onFooterChanged: {
        if (!dialog.footer)
            return
        dialog.footer.parent = footerSlot
        dialog.footer.width = footerSlot.width
    }

    // Assigned to data, not declared as children: those would go to `content`.
    data: ColumnLayout {
        id: frame
        anchors.fill: parent
        spacing: 16

        AppText {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            visible: dialog.title.length > 0
            text: dialog.title
            color: App.themeX.textPrimary
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        ColumnLayout {
            id: bodyColumn
            Layout.fillWidth: true
            spacing: 12
        }

        Item {
            id: footerSlot
            Layout.fillWidth: true
            Layout.preferredHeight: dialog.footer ? dialog.footer.implicitHeight : 0
            visible: dialog.footer !== null
            onWidthChanged: if (dialog.footer) dialog.footer.width = width
        }
    }
}
