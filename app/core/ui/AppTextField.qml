pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// A text field in the theme's field style: outlined in the light theme; in the dark one filled, with the dimmed
// hint and the rounded thin border the palette gives. The outline takes the primary colour while focused.
TextField {
    id: field
    leftPadding: 14
    rightPadding: 14
    topPadding: 14
    bottomPadding: 14
    verticalAlignment: TextInput.AlignVCenter
    color: enabled ? App.themeX.textPrimary : App.themeX.textSecondary
    placeholderTextColor: App.themeX.inputHint
    inputMethodHints: Qt.ImhNoPredictiveText
    selectByMouse: true
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 50
        radius: App.themeX.inputRadius
        color: App.themeX.inputBackground
        border.width: field.activeFocus ? 2 : App.themeX.inputBorderWidth
        border.color: field.activeFocus ? App.themeX.primaryColor : App.themeX.inputBorder
        opacity: field.enabled ? 1 : 0.6
    }
}
