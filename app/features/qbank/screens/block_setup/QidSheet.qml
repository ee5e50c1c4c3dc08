pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// Question ids typed by the user; "Start Block" hands the trimmed text back.
SheetContent {
    id: sheet
    objectName: "qidSheet"
    property var model: null
    title: "Go to Question(s) by ID"

    function submit() {
        if (field.text.trim().length > 0)
            sheet.finished(field.text.trim())
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 12
        AppText {
            Layout.fillWidth: true
            text: "Enter one or more Question IDs, comma-separated. A new block will be created with exactly those questions."
            color: App.themeX.textSecondary
            wrapMode: Text.Wrap
        }
        AppTextField {
            id: field
            objectName: "qidField"
            Layout.fillWidth: true
            placeholderText: "e.g.  1234,  5678,  9012"
            focus: true
            Keys.onReturnPressed: sheet.submit()
            Keys.onEnterPressed: sheet.submit()
        }
    }

    footer: Button {
        objectName: "startBlockButton"
        text: "Start Block"
        highlighted: true
        onClicked: sheet.submit()
    }
}
