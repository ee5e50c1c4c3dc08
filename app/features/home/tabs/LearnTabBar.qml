pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The Learn tab's segment bar: 42 high on the surface colour with a thin border, four equal segments (icon over
// label) and the accent pill behind the chosen one, which slides to its place in 220 ms; the chosen segment's icon
// and label turn white (and the label bold) over 180 ms. Each segment is reached with Tab and chosen with Space or
// Enter.
Rectangle {
    id: bar
    objectName: "learnTabBar"

    property var labels: []
    property int index: 0
    signal chosen(int at)

    readonly property var icons: ["play_lesson", "cards_stack", "local_library", "medical_bag"]
    readonly property real segmentWidth: bar.width / 4

    implicitHeight: 42
    radius: 21
    color: App.themeX.surfaceColor
    border.width: 1
    border.color: App.themeX.borderColor

    Rectangle {
        id: pill
        objectName: "learnPill"
        x: bar.index * bar.segmentWidth + 3
        y: 3
        width: bar.segmentWidth - 6
        height: 36
        radius: 18
        color: App.themeX.accent
        Behavior on x {
            NumberAnimation {
                duration: 220
                easing.type: Easing.InOutQuad
            }
        }
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: bar.labels
            delegate: AbstractButton {
                id: segment
                required property int index
                required property string modelData
                readonly property bool selected: bar.index === segment.index
                objectName: "learnSegment" + segment.index
                width: bar.segmentWidth
                height: bar.height
                focusPolicy: Qt.TabFocus
                Accessible.name: segment.modelData
                onClicked: bar.chosen(segment.index)
                Keys.onReturnPressed: bar.chosen(segment.index)
                Keys.onEnterPressed: bar.chosen(segment.index)
                background: Rectangle {
                    anchors.fill: parent
                    anchors.margins: 3
                    radius: 18
                    color: App.themeX.noFill
                    border.width: segment.visualFocus ? 2 : 0
                    border.color: segment.selected ? App.themeX.onAccent : App.themeX.accent
                }
                contentItem: Column {
                    spacing: 0
                    topPadding: 4
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 18
                        height: 18
                        // The two looks of the icon cross-fade.
                        AppIcon {
                            anchors.fill: parent
                            name: bar.icons[segment.index]
                            color: App.themeX.textSecondary
                            opacity: segment.selected ? 0 : 1
                            Behavior on opacity {
                                NumberAnimation {
                                    duration: 180
                                }
                            }
                        }
                        AppIcon {
                            anchors.fill: parent
                            name: bar.icons[segment.index]
                            color: App.themeX.onAccent
                            opacity: segment.selected ? 1 : 0
                            Behavior on opacity {
                                NumberAnimation {
                                    duration: 180
                                }
                            }
                        }
                    }
                    AppText {
                        width: segment.width - 8
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: segment.modelData
                        font.pixelSize: 11
                        font.bold: segment.selected
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: segment.selected ? App.themeX.onAccent : App.themeX.textSecondary
                        Behavior on color {
                            ColorAnimation {
                                duration: 180
                            }
                        }
                    }
                }
            }
        }
    }
}
