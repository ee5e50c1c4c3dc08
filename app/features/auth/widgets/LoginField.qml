pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A white filled field of the login form with its icon in front; a teal outline while focused.
TextField {
    id: field
    // A one-character icon, or a drawn padlock when `lockIcon` is set.
    property string icon
    property bool lockIcon: false
    leftPadding: 44
    rightPadding: 44
    color: "#1A2A2A"
    placeholderTextColor: "#7A8B8A"
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    selectByMouse: true
    Material.accent: "#2A7A74"
    background: Rectangle {
        implicitHeight: 52
        radius: 10
        color: "white"
        border.width: field.activeFocus ? 1.5 : 0
        border.color: "#2A7A74"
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
        color: "#2A7A74"
        font.pixelSize: 18
    }
}
