import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The question header's highlight count: a highlighter and the number; a click (or Space, Return) opens the
// question's highlights. With no highlight it is invisible and takes nothing, but keeps its place.
AbstractButton {
    id: badge
    objectName: "quizHighlightBadge"

    property int count: 0
    property color foreground: App.themeX.onAccent
    property color fill: App.themeX.quizPill

    opacity: badge.count > 0 ? 1 : 0
    enabled: badge.count > 0
    focusPolicy: badge.count > 0 ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: badge.count === 1 ? "1 highlight" : badge.count + " highlights"
    ToolTip.text: "Manage highlights"
    ToolTip.visible: badge.enabled && (badge.hovered || badge.visualFocus)
    hoverEnabled: true
    padding: 4
    leftPadding: 8
    rightPadding: 8

    background: Rectangle {
        radius: height / 2
        color: badge.fill
        border.width: badge.visualFocus ? 2 : 0
        border.color: badge.foreground
    }
    contentItem: RowLayout {
        spacing: 4
        AppIcon {
            name: "highlighter"
            color: badge.foreground
            implicitWidth: 14
            implicitHeight: 14
        }
        AppText {
            objectName: "quizHighlightCount"
            text: String(badge.count)
            color: badge.foreground
            font.pixelSize: 12
            font.bold: true
        }
    }
    Keys.onReturnPressed: badge.clicked()
    Keys.onEnterPressed: badge.clicked()
}
