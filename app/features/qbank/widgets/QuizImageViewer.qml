pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Torvane

// The question screen's full-window images: what its media layer asks to show (a figure with a save button, or
// the exhibit carousel without one) in the kit's ImageViewer. `sources` given when it is made become the viewer's
// pages, to be opened with show().
Item {
    id: holder
    objectName: "quizImageViewer"

    property QuizMedia media: null
    property var sources: []
    property int currentIndex: 0
    // The medium the save button saves; empty: no save button.
    property string saveUrl
    readonly property bool opened: viewer.opened

    function show(addresses, index, saveAddress) {
        holder.saveUrl = saveAddress ? saveAddress : ""
        viewer.show(addresses, index)
    }
    function close() {
        viewer.close()
    }

    Component.onCompleted: {
        if (holder.sources.length > 0) {
            viewer.sources = holder.sources
            viewer.currentIndex = holder.currentIndex
        }
    }

    Connections {
        target: holder.media
        function onImagesRequested(addresses, index, saveAddress) {
            holder.show(addresses, index, saveAddress)
        }
    }

    ImageViewer {
        id: viewer
        ToolButton {
            objectName: "quizImageSave"
            visible: holder.saveUrl.length > 0
            focusPolicy: Qt.NoFocus
            ToolTip.visible: hovered
            ToolTip.text: "Save to your library"
            Accessible.name: "Save to your library"
            icon.source: "qrc:/assets/icons/bookmark_border.svg"
            icon.color: App.themeX.viewerForeground
            onClicked: {
                if (holder.media)
                    holder.media.saveImage(holder.saveUrl)
            }
        }
    }
}
