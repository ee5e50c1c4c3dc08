pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// A category's logo in its box, decoded at a width of 96 pixels; its letters while there is no picture or the
// picture failed to load.
Rectangle {
    id: logo
    objectName: "qbankLogo"

    property string logoUrl
    property string abbr
    property real size: 44
    readonly property bool showsPicture: picture.status === Image.Ready

    implicitWidth: logo.size
    implicitHeight: logo.size
    radius: 10
    color: App.themeX.accentTint
    border.width: 1
    border.color: App.themeX.accentOutline

    Image {
        id: picture
        objectName: "logoImage"
        anchors.fill: parent
        anchors.margins: 6
        source: logo.logoUrl
        sourceSize.width: 96
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: true
        visible: logo.showsPicture
    }
    AppText {
        objectName: "logoLetters"
        anchors.centerIn: parent
        visible: !logo.showsPicture
        text: logo.abbr
        color: App.themeX.primaryColor
        font.pixelSize: logo.size * 0.36
        font.weight: Font.Bold
    }
}
