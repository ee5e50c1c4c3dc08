pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// A white filled field of the login form with its icon in front; a teal outline while focused.
TextField {
    id: field
    // A one-character icon, or a drawn padlock when `lockIcon` is set.
    property string icon
    property bool lockIcon: false
    leftPadding: 44
    rightPadding: 44
    color: App.themeX.signInFieldText
    placeholderTextColor: App.themeX.signInFieldHint
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    selectByMouse: true
    Material.accent: App.themeX.signInAccent
    background: Rectangle {
        implicitHeight: 52
        radius: 10
        color: App.themeX.signInField
        border.width: field.activeFocus ? 1.5 : 0
        border.color: App.themeX.signInAccent
    }

    LockIcon {
        visible: field.lockIcon
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
    }

    Label {
        visible: !field.lockIcon
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: field.icon
        textFormat: Text.PlainText
        color: App.themeX.signInAccent
        font.pixelSize: 18
    }
}
