pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The quiz text size in steps: Smaller, the percentage, Larger, and Reset while the size is not the default. It
// follows the stored scale as it changes (a pinch, Ctrl and the wheel).
SheetContent {
    id: sheet
    objectName: "quizTextSizeSheet"

    // The quiz state (QuizScreenState), which holds the scale.
    property var controller: null

    component SizeButton: AbstractButton {
        id: sizeButton
        property string iconName
        property string label
        implicitWidth: 64
        implicitHeight: 48
        focusPolicy: Qt.StrongFocus
        Accessible.name: sizeButton.label
        ToolTip.text: sizeButton.label
        ToolTip.visible: sizeButton.hovered || sizeButton.visualFocus
        background: Rectangle {
            radius: 12
            color: sizeButton.enabled ? App.themeX.accentTint : App.themeX.quizDisabledTint
            border.width: sizeButton.visualFocus ? 2 : 0
            border.color: App.themeX.accent
            Behavior on color {
                ColorAnimation {
                    duration: 200
                }
            }
        }
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: sizeButton.iconName
                color: sizeButton.enabled ? App.themeX.accent : App.themeX.textSecondary
                implicitWidth: 24
                implicitHeight: 24
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        AppIcon {
            name: "text_size"
            color: App.themeX.accent
            implicitWidth: 22
            implicitHeight: 22
        }
        AppText {
            Layout.fillWidth: true
            text: "Text Size"
            color: App.themeX.textPrimary
            font.pixelSize: 17
            font.bold: true
        }
        Button {
            objectName: "quizTextSizeReset"
            visible: sheet.controller !== null && sheet.controller.showsReset
            flat: true
            text: "Reset"
            Material.foreground: App.themeX.accent
            onClicked: sheet.controller.resetFontScale()
        }
    }

    AppText {
        Layout.fillWidth: true
        text: "Applies to the question, options and explanation. You can also pinch on the question to resize it."
        color: App.themeX.textSecondary
        font.pixelSize: 13
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        SizeButton {
            id: smaller
            objectName: "quizTextSmaller"
            focus: true
            iconName: "remove"
            label: "Smaller"
            enabled: sheet.controller !== null && sheet.controller.canShrink
            onClicked: sheet.controller.shrinkFont()
        }
        AppText {
            objectName: "quizTextSizePercent"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: sheet.controller !== null ? sheet.controller.fontScalePercent : ""
            color: App.themeX.textPrimary
            font.pixelSize: 28
            font.bold: true
        }
        SizeButton {
            objectName: "quizTextLarger"
            iconName: "add"
            label: "Larger"
            enabled: sheet.controller !== null && sheet.controller.canEnlarge
            onClicked: sheet.controller.enlargeFont()
        }
    }
}
