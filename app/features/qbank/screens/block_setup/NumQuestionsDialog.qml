pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The number of questions: a slider when more than one is possible and a field; "Set" checks the field.
SheetContent {
    id: sheet
    objectName: "numQuestionsDialog"
    property NumQuestionsModel model: null
    title: "Number of Questions"

    function apply() {
        const value = sheet.model.apply()
        if (value > 0)
            sheet.finished(value)
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 8
        Slider {
            objectName: "numSlider"
            visible: sheet.model.showsSlider
            Layout.fillWidth: true
            from: 1
            to: Math.max(2, sheet.model.maximum)
            stepSize: 1
            snapMode: Slider.SnapAlways
            wheelEnabled: true
            value: sheet.model.value
            onMoved: sheet.model.setSliderValue(value)
        }
        RowLayout {
            AppTextField {
                id: field
                objectName: "numField"
                Layout.fillWidth: true
                focus: true
                text: sheet.model.text
                placeholderText: sheet.model.hint
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                onTextEdited: sheet.model.setText(text)
                Keys.onReturnPressed: sheet.apply()
                Keys.onEnterPressed: sheet.apply()
            }
            AppText { text: sheet.model.suffix; color: App.themeX.textSecondary }
        }
        AppText {
            objectName: "numError"
            visible: sheet.model.error.length > 0
            text: sheet.model.error
            color: App.themeX.errorText
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button { text: "Cancel"; flat: true; onClicked: sheet.dismissRequested() }
        Button { objectName: "setButton"; text: "Set"; highlighted: true; onClicked: sheet.apply() }
    }
}
