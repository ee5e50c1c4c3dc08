pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The pills of a block (a list of BlockFilterPill values): what it was built from. An active pill opens its list in a dialog with "Close"; an inactive
// one is drawn in `idleFill`/`idleText` and takes no clicks.
Flow {
    id: pills
    property var model: null
    property color idleFill: App.themeX.greyPillFill
    property color idleText: App.themeX.greyPillText
    spacing: 6

    Repeater {
        model: pills.model
        delegate: AbstractButton {
            id: pill
            required property var modelData
            readonly property string iconName: pill.modelData.iconName
            readonly property string caption: pill.modelData.caption
            readonly property var items: pill.modelData.items
            readonly property string dialogTitle: pill.modelData.dialogTitle
            readonly property bool active: pill.modelData.active
            objectName: "blockPill"
            enabled: pill.active
            focusPolicy: pill.active ? Qt.StrongFocus : Qt.NoFocus
            Accessible.name: pill.caption
            implicitWidth: row.implicitWidth + 16
            implicitHeight: 26
            onClicked: App.dialogs.showAlert({ title: pill.dialogTitle, text: pill.items.join("\n"), buttons: ["Close"] })
            Keys.onReturnPressed: pill.clicked()
            Keys.onEnterPressed: pill.clicked()
            background: Rectangle {
                radius: 13
                color: pill.active ? App.themeX.accentTint : pills.idleFill
                border.width: pill.visualFocus ? 2 : 0
                border.color: App.themeX.accent
            }
            contentItem: Item {
                RowLayout {
                    id: row
                    anchors.centerIn: parent
                    spacing: 4
                    AppIcon {
                        name: pill.iconName
                        color: pill.active ? App.themeX.accent : pills.idleText
                        implicitWidth: 14
                        implicitHeight: 14
                    }
                    AppText {
                        text: pill.caption
                        color: pill.active ? App.themeX.accent : pills.idleText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    AppText {
                        visible: pill.active
                        text: "▾"
                        color: App.themeX.accent
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
