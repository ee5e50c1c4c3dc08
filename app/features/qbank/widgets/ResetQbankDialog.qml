pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The two-step reset of a bank: what is deleted, then the account password. A click outside does nothing; Escape
// is "Cancel" on the first step and "Back" on the second (not while the reset runs); Enter continues or resets.
DialogContent {
    id: dialog
    objectName: "ResetQbankDialog"

    // The dialog's state; null only where the dialog is created on its own (the self-test).
    property QbankResetController reset: null
    readonly property int step: dialog.reset ? dialog.reset.step : 1
    readonly property bool busy: dialog.reset ? dialog.reset.busy : false
    readonly property string error: dialog.reset ? dialog.reset.error : ""
    readonly property string bankName: dialog.reset ? dialog.reset.bankName : ""

    initialFocus: continueButton
    title: dialog.step === 1 ? "Reset " + dialog.bankName : "Confirm Reset"

    // The focus follows the step: the default button on the list, the field on the password step.
    onStepChanged: {
        if (dialog.step === 2)
            password.forceActiveFocus(Qt.TabFocusReason)
        else
            continueButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: dialog.reset
        function onSucceeded() {
            password.clear()
            dialog.finished(true)
        }
    }

    function goBack() {
        if (dialog.busy)
            return
        password.clear()
        if (dialog.reset)
            dialog.reset.back()
    }

    function cancel() {
        password.clear()
        dialog.finished(false)
    }

    function submit() {
        if (dialog.reset)
            dialog.reset.doReset(password.text)
    }

    Component.onDestruction: password.clear()

    // Step 1.
    ColumnLayout {
        Layout.fillWidth: true
        visible: dialog.step === 1
        spacing: 6

        AppText {
            Layout.fillWidth: true
            text: "The following will be permanently deleted for this bank:"
            color: App.themeX.textPrimary
        }
        Repeater {
            model: ["All answered questions and scores", "All blocks (ongoing and completed)", "All favourites",
                "All notes and highlights", "All wrong-answer reflections"]
            delegate: AppText {
                required property string modelData
                Layout.fillWidth: true
                text: "•  " + modelData
                color: App.themeX.textSecondary
            }
        }
    }

    // Step 2.
    ColumnLayout {
        Layout.fillWidth: true
        visible: dialog.step === 2
        spacing: 8
        Keys.onEscapePressed: dialog.goBack()

        AppText {
            Layout.fillWidth: true
            text: "Enter your password to permanently reset " + dialog.bankName + "."
            color: App.themeX.textPrimary
        }
        AppTextField {
            id: password
            objectName: "resetPassword"
            Layout.fillWidth: true
            placeholderText: "Password"
            Accessible.name: "Password"
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            enabled: !dialog.busy
            onAccepted: dialog.submit()
            Keys.onEscapePressed: dialog.goBack()
        }
        AppText {
            objectName: "resetError"
            Layout.fillWidth: true
            visible: dialog.error.length > 0
            text: dialog.error
            color: App.themeX.resetErrorText
        }
    }

    footer: RowLayout {
        spacing: 8
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "resetCancel"
            visible: dialog.step === 1
            flat: true
            text: "Cancel"
            onClicked: dialog.cancel()
        }
        Button {
            id: continueButton
            objectName: "resetContinue"
            visible: dialog.step === 1
            highlighted: true
            text: "Continue"
            Keys.onReturnPressed: continueButton.clicked()
            Keys.onEnterPressed: continueButton.clicked()
            Keys.onEscapePressed: dialog.cancel()
            onClicked: {
                if (dialog.reset)
                    dialog.reset.proceed()
            }
        }
        Button {
            objectName: "resetBack"
            visible: dialog.step === 2
            enabled: !dialog.busy
            flat: true
            text: "Back"
            onClicked: dialog.goBack()
        }
        Button {
            id: resetButton
            objectName: "resetSubmit"
            visible: dialog.step === 2
            enabled: !dialog.busy
            text: dialog.busy ? "Resetting..." : "Reset QBank"
            Material.background: App.themeX.resetButton
            Material.foreground: App.themeX.resetButtonText
            Keys.onReturnPressed: dialog.submit()
            Keys.onEnterPressed: dialog.submit()
            Keys.onEscapePressed: dialog.goBack()
            onClicked: dialog.submit()
        }
    }
}
