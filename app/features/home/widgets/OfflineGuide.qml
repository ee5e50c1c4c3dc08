pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The offline guide's sheet. TODO(the bank download issue): the guide's sections.
SheetContent {
    id: sheet
    objectName: "OfflineGuide"
    title: "Welcome to Offline Mode"

    AppText {
        Layout.fillWidth: true
        text: "How downloading a question bank works is explained here once downloads are available."
        color: App.themeX.textSecondary
    }

    footer: RowLayout {
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "offlineGuideClose"
            text: "Close"
            highlighted: true
            focus: true
            Keys.onReturnPressed: sheet.finished(undefined)
            Keys.onEnterPressed: sheet.finished(undefined)
            onClicked: sheet.finished(undefined)
        }
    }
}
