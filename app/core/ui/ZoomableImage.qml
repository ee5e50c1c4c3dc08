pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Torvane

// One image that pans and zooms: it starts fitted into the view (never enlarged past its own size), the wheel zooms
// around the pointer, a drag pans once it is larger than the view, a double click zooms in at the pointer or back
// to the fitted size. A spinner shows while it loads. A click beside the picture reports tappedOutside().
Flickable {
    id: view
    objectName: "zoomableImage"

    property alias source: image.source
    property alias status: image.status
    property alias picture: image
    // 1: the fitted size.
    property real zoom: 1
    property real maximumZoom: 6
    property real doubleClickZoom: 2.5
    readonly property bool zoomed: view.zoom > 1.001

    signal tappedOutside()

    readonly property real fitScale: image.implicitWidth > 0 && image.implicitHeight > 0
                                     ? Math.min(1, view.width / image.implicitWidth, view.height / image.implicitHeight)
                                     : 1
    readonly property real shownWidth: image.implicitWidth * view.fitScale * view.zoom
    readonly property real shownHeight: image.implicitHeight * view.fitScale * view.zoom

    function clampZoom(z) {
        return Math.max(1, Math.min(view.maximumZoom, z))
    }

    // Zooms by factor keeping the picture's point under `point` (in the view's coordinates) where it is.
    function zoomAt(point, factor) {
        const next = view.clampZoom(view.zoom * factor)
        if (Math.abs(next - view.zoom) < 0.0001)
            return
        const u = view.shownWidth > 0 ? (view.contentX + point.x - image.x) / view.shownWidth : 0.5
        const v = view.shownHeight > 0 ? (view.contentY + point.y - image.y) / view.shownHeight : 0.5
        view.zoom = next
        const x = image.x + Math.max(0, Math.min(1, u)) * view.shownWidth - point.x
        const y = image.y + Math.max(0, Math.min(1, v)) * view.shownHeight - point.y
        view.contentX = Math.max(0, Math.min(view.contentWidth - view.width, x))
        view.contentY = Math.max(0, Math.min(view.contentHeight - view.height, y))
    }

    function zoomIn() {
        view.zoomAt(Qt.point(view.width / 2, view.height / 2), 1.25)
    }
    function zoomOut() {
        view.zoomAt(Qt.point(view.width / 2, view.height / 2), 0.8)
    }
    function reset() {
        view.zoom = 1
        view.contentX = 0
        view.contentY = 0
    }

    clip: true
    contentWidth: Math.max(view.width, view.shownWidth)
    contentHeight: Math.max(view.height, view.shownHeight)
    boundsBehavior: Flickable.StopAtBounds
    interactive: view.zoomed

    Image {
        id: image
        objectName: "zoomableImagePicture"
        x: (view.contentWidth - width) / 2
        y: (view.contentHeight - height) / 2
        width: view.shownWidth
        height: view.shownHeight
        asynchronous: true
        smooth: true
        mipmap: true
        fillMode: Image.Stretch
    }

    BusyIndicator {
        parent: view
        anchors.centerIn: parent
        width: 32
        height: 32
        visible: image.status === Image.Loading
        running: visible
        Material.accent: App.themeX.primaryColor
    }

    WheelHandler {
        target: null
        onWheel: event => view.zoomAt(point.position, event.angleDelta.y >= 0 ? 1.25 : 0.8)
    }

    TapHandler {
        onTapped: eventPoint => {
            const p = view.contentItem.mapFromItem(view, eventPoint.position)
            if (p.x < image.x || p.x > image.x + image.width || p.y < image.y || p.y > image.y + image.height)
                view.tappedOutside()
        }
        onDoubleTapped: eventPoint => {
            if (view.zoomed)
                view.reset()
            else
                view.zoomAt(eventPoint.position, view.doubleClickZoom)
        }
    }

    PinchHandler {
        target: null
        property real startZoom: 1
        onActiveChanged: if (active) startZoom = view.zoom
        onActiveScaleChanged: view.zoomAt(centroid.position, view.clampZoom(startZoom * activeScale) / view.zoom)
    }
}
