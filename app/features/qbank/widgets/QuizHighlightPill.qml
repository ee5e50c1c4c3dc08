pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The floating bar a selection in a question page brings up: the four colours (then "Remove highlight" and
// "Manage highlights" when the zone holds a highlight, and "Cancel"), or, for a saved highlight, the remove bar
// ("Remove", "Manage", "Close"). Centred above the bottom edge of its parent; every button is a Tab stop pressed
// with Space or Return; Escape closes it.
Rectangle {
    id: pill
    objectName: "quizHighlightPill"

    required property QuizHighlights highlights

    readonly property bool removeMode: pill.highlights.pillRemoveMode

    visible: pill.highlights.pillVisible
    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 20
    width: Math.min(row.implicitWidth + 20, (parent ? parent.width : 400) - 32)
    height: 56
    radius: 28
    color: App.themeX.hlPillSurface
    border.color: App.themeX.borderColor
    border.width: 1
    z: 10

    // A shadow below the bar.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.bottomMargin: -3
        radius: parent.radius
        color: App.themeX.scrim
        opacity: 0.35
    }

    // The bar takes no part in a text selection and keeps its clicks from the content below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Shortcut {
        sequence: "Escape"
        enabled: pill.visible
        onActivated: pill.highlights.dismissPill()
    }

    component PillButton: ToolButton {
        id: button
        property string tip
        property color tint: App.themeX.textPrimary
        Accessible.name: button.tip
        ToolTip.text: button.tip
        ToolTip.visible: button.hovered || button.visualFocus
        focusPolicy: Qt.StrongFocus
        icon.color: button.tint
        Keys.onReturnPressed: button.clicked()
        Keys.onEnterPressed: button.clicked()
    }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 4

        // ---- colours
        Repeater {
            model: pill.removeMode ? [] : pill.highlights.colours
            delegate: AbstractButton {
                id: swatch
                required property string modelData
                required property int index
                objectName: "quizHighlightColour_" + swatch.modelData
                Accessible.name: swatch.modelData.charAt(0).toUpperCase() + swatch.modelData.slice(1)
                ToolTip.text: swatch.Accessible.name
                ToolTip.visible: swatch.hovered || swatch.visualFocus
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                enabled: !pill.highlights.busy
                implicitWidth: 40
                implicitHeight: 40
                onClicked: pill.highlights.commitColour(swatch.modelData)
                Keys.onReturnPressed: swatch.clicked()
                Keys.onEnterPressed: swatch.clicked()
                contentItem: Item {}
                background: Item {
                    Rectangle {
                        anchors.centerIn: parent
                        width: 38
                        height: 38
                        radius: 19
                        color: "transparent"
                        border.width: swatch.visualFocus || swatch.hovered ? 2 : 0
                        border.color: App.themeX.accent
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 34
                        height: 34
                        radius: 17
                        border.width: 3
                        border.color: App.themeX.hlRing
                        color: swatch.modelData === "green" ? App.themeX.hlGreen
                            : swatch.modelData === "blue" ? App.themeX.hlBlue
                            : swatch.modelData === "pink" ? App.themeX.hlPink
                            : App.themeX.hlYellow
                    }
                }
            }
        }

        // ---- the remove bar's "Remove"
        Button {
            objectName: "quizHighlightRemove"
            visible: pill.removeMode
            flat: true
            text: "Remove"
            icon.source: "qrc:/assets/icons/delete.svg"
            icon.color: App.themeX.quizWrong
            Material.foreground: App.themeX.quizWrong
            focusPolicy: Qt.StrongFocus
            onClicked: pill.highlights.removeFromBar()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.preferredHeight: 28
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            color: App.themeX.borderColor
        }

        PillButton {
            objectName: "quizHighlightRemoveOne"
            visible: !pill.removeMode && pill.highlights.pillOffersManage
            tip: "Remove highlight"
            icon.source: "qrc:/assets/icons/delete.svg"
            tint: App.themeX.quizWrong
            onClicked: pill.highlights.removeFromPill()
        }
        PillButton {
            objectName: "quizHighlightManage"
            visible: pill.removeMode || pill.highlights.pillOffersManage
            tip: pill.removeMode ? "Manage" : "Manage highlights"
            icon.source: "qrc:/assets/icons/list_numbered.svg"
            onClicked: pill.highlights.manage()
        }
        PillButton {
            objectName: "quizHighlightClose"
            tip: pill.removeMode ? "Close" : "Cancel"
            icon.source: "qrc:/assets/icons/close.svg"
            onClicked: pill.highlights.dismissPill()
        }
    }
}
