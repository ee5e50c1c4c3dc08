pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The one way to show images large: the whole window, dimmed, one image at a time in a pan-and-zoom view
// (ZoomableImage), with several images a carousel: ← and → (or the side buttons, or a swipe while not zoomed) turn
// the pages and dots at the bottom tell where one is. Escape, the close button or a click beside the picture close
// it. The screen's own actions (a save button) go before the close button.
//
//     ImageViewer { id: viewer
//         ToolButton { icon.source: "qrc:/assets/icons/..."; onClicked: ... }
//     }
//     ... viewer.show([MediaImageProvider address, ...], 0)
Popup {
    id: viewer
    objectName: "imageViewer"

    // The image addresses (image://media/..., image://saved/..., https://...).
    property var sources: []
    property int currentIndex: 0
    readonly property int count: viewer.sources ? viewer.sources.length : 0
    // The page shown.
    property ZoomableImage currentImage: null
    // Actions shown before the close button.
    default property alias actions: actionRow.data

    function show(addresses, index) {
        viewer.sources = addresses
        viewer.currentIndex = Math.max(0, Math.min(index === undefined ? 0 : index, addresses.length - 1))
        viewer.open()
    }
    function next() {
        if (viewer.currentIndex < viewer.count - 1)
            viewer.currentIndex += 1
    }
    function previous() {
        if (viewer.currentIndex > 0)
            viewer.currentIndex -= 1
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    dim: false
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Material.theme: Material.Dark
    background: Rectangle {
        color: App.themeX.viewerScrim
    }
    onClosed: {
        viewer.currentImage = null
        viewer.sources = []
    }

    contentItem: FocusScope {
        focus: true
        Keys.onLeftPressed: viewer.previous()
        Keys.onRightPressed: viewer.next()
        Keys.onPressed: event => {
            const image = viewer.currentImage
            if (!image)
                return
            if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal) {
                image.zoomIn()
                event.accepted = true
            } else if (event.key === Qt.Key_Minus) {
                image.zoomOut()
                event.accepted = true
            } else if (event.key === Qt.Key_0) {
                image.reset()
                event.accepted = true
            }
        }

        ListView {
            id: pages
            objectName: "imageViewerPages"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 200
            boundsBehavior: Flickable.StopAtBounds
            interactive: viewer.count > 1 && !(viewer.currentImage && viewer.currentImage.zoomed)
            clip: true
            model: viewer.sources
            currentIndex: viewer.currentIndex
            onCurrentIndexChanged: viewer.currentIndex = pages.currentIndex
            delegate: Item {
                id: page
                required property var modelData
                required property int index
                readonly property bool isCurrent: ListView.isCurrentItem
                width: pages.width
                height: pages.height
                onIsCurrentChanged: {
                    if (page.isCurrent)
                        viewer.currentImage = zoomable
                    else
                        zoomable.reset()
                }
                Component.onCompleted: if (page.isCurrent) viewer.currentImage = zoomable
                ZoomableImage {
                    id: zoomable
                    anchors.fill: parent
                    source: page.modelData
                    onTappedOutside: viewer.close()
                }
            }
        }

        RoundButton {
            objectName: "imageViewerPrevious"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: viewer.count > 1 && viewer.currentIndex > 0
            focusPolicy: Qt.NoFocus
            flat: true
            Accessible.name: "Previous image"
            icon.source: "qrc:/assets/icons/chevron_left.svg"
            icon.color: App.themeX.viewerForeground
            onClicked: viewer.previous()
        }
        RoundButton {
            objectName: "imageViewerNext"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: viewer.count > 1 && viewer.currentIndex < viewer.count - 1
            focusPolicy: Qt.NoFocus
            flat: true
            Accessible.name: "Next image"
            icon.source: "qrc:/assets/icons/chevron_right.svg"
            icon.color: App.themeX.viewerForeground
            onClicked: viewer.next()
        }

        RowLayout {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            spacing: 4
            RowLayout {
                id: actionRow
                spacing: 4
            }
            ToolButton {
                objectName: "imageViewerClose"
                focusPolicy: Qt.NoFocus
                Accessible.name: "Close"
                icon.source: "qrc:/assets/icons/close.svg"
                icon.color: App.themeX.viewerForeground
                onClicked: viewer.close()
            }
        }

        Row {
            objectName: "imageViewerDots"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24
            spacing: 6
            visible: viewer.count > 1
            Repeater {
                model: viewer.count
                delegate: Rectangle {
                    required property int index
                    readonly property bool current: index === viewer.currentIndex
                    width: current ? 20 : 8
                    height: 8
                    radius: 4
                    color: current ? App.themeX.viewerForeground : App.themeX.viewerForegroundMuted
                    Behavior on width {
                        NumberAnimation {
                            duration: 200
                        }
                    }
                }
            }
        }
    }
}
