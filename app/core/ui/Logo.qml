pragma ComponentBehavior: Bound
import QtQuick
import Torvane

// The bundled logo; a white translucent circle with a hospital cross while the picture cannot be loaded.
Item {
    id: logo
    property int size: 96
    property url source: "qrc:/assets/images/logo.png"
    implicitWidth: size
    implicitHeight: size

    Image {
        id: picture
        anchors.fill: parent
        source: logo.source
        sourceSize.width: logo.size * 2
        sourceSize.height: logo.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
        visible: status === Image.Ready
    }

    Rectangle {
        objectName: "logoFallback"
        anchors.fill: parent
        visible: picture.status !== Image.Ready
        radius: width / 2
        color: App.themeX.logoFallback

        Item {
            anchors.centerIn: parent
            width: logo.size / 2
            height: width
            Rectangle {
                anchors.centerIn: parent
                width: parent.width / 3
                height: parent.height
                radius: 2
                color: App.themeX.logoFallbackMark
            }
            Rectangle {
                anchors.centerIn: parent
                width: parent.width
                height: parent.height / 3
                radius: 2
                color: App.themeX.logoFallbackMark
            }
        }
    }
}
