pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// Names a block on this device. Finishes with the field's text (Save or Enter); Cancel and Escape give nothing.
SheetContent {
    id: sheet
    objectName: "renameBlockSheet"
    title: "Name this block"
    property string initialName
    property string defaultName: "Block"

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 8
        AppTextField {
            id: field
            objectName: "renameField"
            Layout.fillWidth: true
            focus: true
            text: sheet.initialName
            placeholderText: "e.g. Endo — review later"
            maximumLength: 60
            onAccepted: sheet.finished(field.text)
        }
        AppText {
            Layout.fillWidth: true
            text: "Original: " + sheet.defaultName
            color: App.themeX.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        AppText {
            Layout.fillWidth: true
            text: "Only you see this, on this device. Leave empty to use the original name."
            color: App.themeX.textSecondary
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    footer: RowLayout {
        spacing: 8
        Button {
            objectName: "renameCancel"
            flat: true
            text: "Cancel"
            onClicked: sheet.dismissRequested()
        }
        Button {
            objectName: "renameSave"
            flat: true
            Material.foreground: App.themeX.accent
            text: "Save"
            onClicked: sheet.finished(field.text)
        }
    }
}
