pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The medical dictionary's term: Return in the field or Search hands the text back; Escape hands back nothing.
SheetContent {
    id: sheet
    objectName: "quizDictionarySheet"
    title: "Medical Dictionary"

    // The line that names the dictionary that opens.
    property string subtitle

    AppText {
        objectName: "quizDictionarySubtitle"
        Layout.fillWidth: true
        text: sheet.subtitle
        color: App.themeX.textSecondary
        font.pixelSize: 12
    }

    AppTextField {
        id: field
        objectName: "quizDictionaryField"
        Layout.fillWidth: true
        Layout.topMargin: 8
        focus: true
        placeholderText: "Enter a medical term…"
        leftPadding: 40
        inputMethodHints: Qt.ImhNoPredictiveText
        onAccepted: sheet.finished(field.text)
        Component.onCompleted: field.forceActiveFocus()
        AppIcon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            color: App.themeX.textSecondary
            implicitWidth: 20
            implicitHeight: 20
        }
    }

    footer: Button {
        objectName: "quizDictionarySearch"
        highlighted: true
        Material.accent: App.themeX.accent
        text: "Search"
        onClicked: sheet.finished(field.text)
        Keys.onReturnPressed: sheet.finished(field.text)
    }
}
