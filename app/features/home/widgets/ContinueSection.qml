pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Torvane

// "Pick up where you left off": the lecture opened last and the block created last, from the local database. It
// takes no space while its first load runs or when there is neither; two tiles stand side by side as squares, one
// takes the full width at 128 px. Tab reaches each tile, Space or Enter opens it.
ColumnLayout {
    id: section
    objectName: "continueSection"
    spacing: 10
    visible: controller.shown

    // False where the section is only made (the self-test): nothing loads.
    property bool autoStart: true
    readonly property alias controller: controller

    ContinueSectionController {
        id: controller
        objectName: "continueController"
        app: App
    }
    Component.onCompleted: {
        if (section.autoStart)
            controller.start()
    }

    component Tile: AbstractButton {
        id: tile
        property string iconName
        property color startColor
        property color endColor
        property string tag
        property string title
        property string subtitle
        readonly property real corner: 18

        focusPolicy: Qt.StrongFocus
        activeFocusOnTab: true
        hoverEnabled: true
        Accessible.name: tile.tag + ": " + tile.title
        Keys.onReturnPressed: tile.clicked()
        Keys.onEnterPressed: tile.clicked()

        background: Item {
            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeWidth: 0
                    strokeColor: "transparent"
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: tile.width
                        y2: tile.height
                        GradientStop {
                            position: 0
                            color: tile.startColor
                        }
                        GradientStop {
                            position: 1
                            color: tile.endColor
                        }
                    }
                    startX: tile.corner
                    startY: 0
                    PathLine { x: tile.width - tile.corner; y: 0 }
                    PathArc { x: tile.width; y: tile.corner; radiusX: tile.corner; radiusY: tile.corner }
                    PathLine { x: tile.width; y: tile.height - tile.corner }
                    PathArc { x: tile.width - tile.corner; y: tile.height; radiusX: tile.corner; radiusY: tile.corner }
                    PathLine { x: tile.corner; y: tile.height }
                    PathArc { x: 0; y: tile.height - tile.corner; radiusX: tile.corner; radiusY: tile.corner }
                    PathLine { x: 0; y: tile.corner }
                    PathArc { x: tile.corner; y: 0; radiusX: tile.corner; radiusY: tile.corner }
                }
            }
            AppIcon {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -8
                anchors.bottomMargin: -8
                width: Math.min(tile.width, tile.height) * 0.55
                height: width
                name: tile.iconName
                color: App.themeX.onAccent
                opacity: 0.16
            }
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: App.themeX.onAccent
                opacity: tile.down ? 0.16 : tile.hovered ? 0.08 : 0
            }
            // The keyboard focus: a ring around the tile.
            Rectangle {
                objectName: "continueTileFocus"
                anchors.fill: parent
                anchors.margins: -4
                radius: 22
                color: "transparent"
                border.width: 3
                border.color: App.themeX.primaryColor
                visible: tile.visualFocus
            }
        }
        contentItem: ColumnLayout {
            spacing: 6
            Item {
                Layout.alignment: Qt.AlignLeft
                implicitWidth: tagRow.implicitWidth + 16
                implicitHeight: 24
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: App.themeX.onAccent
                    opacity: 0.22
                }
                RowLayout {
                    id: tagRow
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        name: tile.iconName
                        color: App.themeX.onAccent
                    }
                    AppText {
                        text: tile.tag
                        color: App.themeX.onAccent
                        font.pixelSize: 11
                        font.bold: true
                        font.letterSpacing: 1
                        wrapMode: Text.NoWrap
                    }
                }
            }
            Item {
                Layout.fillHeight: true
            }
            AppText {
                objectName: "continueTileTitle"
                Layout.fillWidth: true
                text: tile.title
                color: App.themeX.onAccent
                font.pixelSize: 16
                font.bold: true
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            AppText {
                objectName: "continueTileSubtitle"
                Layout.fillWidth: true
                text: tile.subtitle
                color: App.themeX.onAccent
                opacity: 0.9
                font.pixelSize: 13
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
            }
        }
        padding: 14
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Rectangle {
            Layout.preferredWidth: 4
            Layout.preferredHeight: 18
            radius: 2
            color: App.themeX.accent
        }
        AppText {
            Layout.fillWidth: true
            text: "Pick up where you left off"
            color: App.themeX.textPrimary
            font.pixelSize: 16
            font.bold: true
        }
    }

    RowLayout {
        id: tiles
        Layout.fillWidth: true
        spacing: 12
        readonly property real side: controller.tileCount > 1 ? (section.width - tiles.spacing) / 2 : section.width

        Tile {
            objectName: "lectureTile"
            visible: controller.hasLecture
            Layout.preferredWidth: tiles.side
            Layout.preferredHeight: controller.tileCount > 1 ? tiles.side : 128
            iconName: "play_circle"
            startColor: App.themeX.lectureTileStart
            endColor: App.themeX.lectureTileEnd
            tag: "LECTURE"
            title: controller.lectureTitle
            subtitle: controller.lectureSubtitle
            onClicked: controller.openLecture()
        }
        Tile {
            objectName: "blockTile"
            visible: controller.hasBlock
            Layout.preferredWidth: tiles.side
            Layout.preferredHeight: controller.tileCount > 1 ? tiles.side : 128
            iconName: controller.blockDone ? "badge" : "bolt"
            startColor: App.themeX.blockTileStart
            endColor: App.themeX.blockTileEnd
            tag: controller.blockTag
            title: controller.blockTitle
            subtitle: controller.blockSubtitle
            onClicked: controller.openBlock()
        }
    }
}
