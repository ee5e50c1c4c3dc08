pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The note of one question: the text it holds, edited here. Save hands the field's text back; Cancel and Escape
// hand back nothing; Clear empties the field and keeps the sheet open. Ctrl+Return saves.
SheetContent {
    id: sheet
    objectName: "quizNoteSheet"

    // The note as stored ("" when none).
    property string text

    function save() {
        sheet.finished(field.text)
    }

    ScrollView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(field.implicitHeight, 6 * 22 + 28)
        TextArea {
            id: field
            objectName: "quizNoteField"
            focus: true
            text: sheet.text
            placeholderText: "Add a note for this question…"
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            selectByMouse: true
            color: App.themeX.textPrimary
            KeyNavigation.priority: KeyNavigation.BeforeItem
            KeyNavigation.tab: clearButton
            Keys.onPressed: event => {
                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                        && (event.modifiers & Qt.ControlModifier)) {
                    sheet.save()
                    event.accepted = true
                }
            }
            Component.onCompleted: field.forceActiveFocus()
        }
    }

    footer: RowLayout {
        spacing: 8
        Button {
            id: clearButton
            objectName: "quizNoteClear"
            flat: true
            text: "Clear"
            icon.source: "qrc:/assets/icons/delete.svg"
            icon.color: App.themeX.quizWrong
            Material.foreground: App.themeX.quizWrong
            onClicked: field.clear()
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "quizNoteCancel"
            flat: true
            text: "Cancel"
            onClicked: sheet.dismissRequested()
        }
        Button {
            objectName: "quizNoteSave"
            highlighted: true
            Material.accent: App.themeX.accent
            text: "Save"
            onClicked: sheet.save()
            Keys.onReturnPressed: sheet.save()
        }
    }
}
