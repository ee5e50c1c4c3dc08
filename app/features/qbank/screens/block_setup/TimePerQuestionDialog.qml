pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The time per question of a timed block, 15 to 300 s in steps of 0.5 s, with presets and the block's total.
SheetContent {
    id: sheet
    objectName: "timePerQuestionDialog"
    property TimePerQuestionModel model: null
    title: "Time per Question"

    Keys.onReturnPressed: sheet.finished(sheet.model.value)
    Keys.onEnterPressed: sheet.finished(sheet.model.value)

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 10
        AppText {
            objectName: "timeValue"
            Layout.alignment: Qt.AlignHCenter
            text: sheet.model.valueText
            font.pixelSize: 34
            font.bold: true
            color: App.themeX.accent
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: "per question"
            color: App.themeX.textSecondary
        }
        RowLayout {
            Layout.fillWidth: true
            Button {
                objectName: "minusButton"
                text: "−"
                enabled: sheet.model.canDecrease
                onClicked: sheet.model.nudge(-1)
            }
            Slider {
                objectName: "timeSlider"
                Layout.fillWidth: true
                from: 15
                to: 300
                stepSize: 0.5
                snapMode: Slider.SnapAlways
            wheelEnabled: true
                focus: true
                value: sheet.model.value
                onMoved: sheet.model.value = value
            }
            Button {
                objectName: "plusButton"
                text: "+"
                enabled: sheet.model.canIncrease
                onClicked: sheet.model.nudge(1)
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: sheet.model.chips
                delegate: Button {
                    id: chip
                    required property real seconds
                    required property string label
                    required property bool selected
                    text: chip.label
                    font.capitalization: Font.MixedCase
                    highlighted: chip.selected
                    flat: !chip.selected
                    onClicked: sheet.model.value = chip.seconds
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: total.implicitHeight + 20
            radius: 8
            color: App.themeX.accentTint
            RowLayout {
                anchors.fill: parent
                anchors.margins: 10
                AppIcon { name: "schedule"; color: App.themeX.accent; implicitWidth: 18; implicitHeight: 18 }
                AppText {
                    id: total
                    objectName: "timeTotal"
                    Layout.fillWidth: true
                    text: sheet.model.totalText
                    color: App.themeX.textPrimary
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button { text: "Cancel"; flat: true; onClicked: sheet.dismissRequested() }
        Button { objectName: "setButton"; text: "Set"; highlighted: true; onClicked: sheet.finished(sheet.model.value) }
    }
}
