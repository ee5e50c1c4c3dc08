pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// Asks for the fingerprint, face or device password before the shell opens; the prompt starts by itself.
Screen {
    id: screen
    objectName: "BiometricUnlockScreen"
    property bool lockOnly: false
    // The prompt's state is shown in the status line.
    handlesState: false
    controller: BiometricUnlockController {
        id: controller
        app: App
        lockOnly: screen.lockOnly
    }

    // The stored e-mail is read as the screen opens, so the first frame already shows it when the read is quick;
    // the prompt waits for the first frame.
    Component.onCompleted: if (screen.autoStart) controller.open()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(380, screen.width - 48)
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 92
            height: 92
            radius: 46
            color: App.themeX.accentTint
            border.width: 2
            border.color: App.themeX.accentOutline
            Image {
                objectName: "unlockFingerprint"
                anchors.centerIn: parent
                source: "qrc:/assets/icons/fingerprint.svg"
                sourceSize.width: 48
                sourceSize.height: 48
            }
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome back"
            font.pixelSize: 22
            font.bold: true
            color: App.themeX.textPrimary
        }
        AppText {
            objectName: "unlockSubtitle"
            Layout.alignment: Qt.AlignHCenter
            text: controller.subtitle
            font.pixelSize: 14
            color: App.themeX.textSecondary
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 42
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                visible: controller.busy
                running: visible
            }
            AppText {
                objectName: "unlockStatus"
                anchors.fill: parent
                visible: !controller.busy
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: controller.hasError ? controller.error : "Use your fingerprint or face to continue"
                color: controller.hasError ? App.themeX.errorText : App.themeX.textSecondary
                font.pixelSize: 13
            }
        }
        Button {
            id: unlockButton
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            objectName: "unlockButton"
            text: "Unlock"
            icon.source: "qrc:/assets/icons/fingerprint.svg"
            icon.width: 22
            icon.height: 22
            highlighted: true
            enabled: !controller.busy
            focus: true
            KeyNavigation.tab: passwordButton
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: controller.unlock()
        }
        Button {
            id: passwordButton
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Use password instead"
            font.capitalization: Font.MixedCase
            enabled: !controller.busy
            Material.foreground: App.themeX.textSecondary
            KeyNavigation.tab: unlockButton
            Keys.onReturnPressed: clicked()
            onClicked: controller.usePassword()
        }
    }
}
