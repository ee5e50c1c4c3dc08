pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// An image of a medium (image://media/..., image://saved/...) in a page: a 120-high area with a spinner while it
// loads, then the picture fitted into the width it is given. The provider's error image shows what is missing.
Item {
    id: media
    property alias source: image.source
    property alias sourceSize: image.sourceSize
    property alias status: image.status
    property alias fillMode: image.fillMode
    readonly property bool loading: image.status === Image.Loading

    implicitWidth: media.loading ? 120 : image.implicitWidth
    implicitHeight: media.loading ? 120
                                  : (image.implicitWidth > 0 && media.width > 0 && media.width < image.implicitWidth
                                     ? image.implicitHeight * media.width / image.implicitWidth
                                     : image.implicitHeight)

    Image {
        id: image
        objectName: "mediaImagePicture"
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 28
        height: 28
        visible: media.loading
        running: visible
        Material.accent: App.themeX.primaryColor
    }
}
