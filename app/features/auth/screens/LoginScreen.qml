pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The e-mail and password sign-in form. Return in a field does nothing: only the button signs in.
FocusScope {
    id: screen
    focus: true
    objectName: "LoginScreen"
    property bool autoStart: true
    readonly property var auth: App.authController

    LoginController {
        id: controller
        app: App
        onPasswordFieldReset: (text) => passwordField.text = text
    }

    FirstFrame {
        onShown: if (screen.autoStart) controller.start()
    }

    Rectangle {
        anchors.fill: parent
        color: "#2A7A74"
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(column.implicitHeight + 64, height)
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(400, screen.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 14

            Logo {
                Layout.alignment: Qt.AlignHCenter
                size: 120
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: "Torvane"
                color: "white"
                font.pixelSize: 22
                font.bold: true
                font.letterSpacing: 1.2
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 12
                width: 40
                height: 3
                radius: 2
                color: Qt.rgba(1, 1, 1, 0.6)
            }

            LoginField {
                id: emailField
                objectName: "emailField"
                Layout.fillWidth: true
                icon: "@"
                placeholderText: "Email"
                text: controller.email
                focus: true
                KeyNavigation.tab: passwordField
                onTextEdited: controller.email = text
            }

            LoginField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                lockIcon: true
                placeholderText: "Password"
                echoMode: controller.passwordShown ? TextInput.Normal : TextInput.Password
                passwordCharacter: "\u2022"
                KeyNavigation.tab: loginButton
                onTextEdited: controller.passwordEdited(text)

                ToolButton {
                    objectName: "eyeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.NoFocus
                    Accessible.name: controller.passwordShown ? "Hide password" : "Show password"
                    Material.foreground: "#2A7A74"
                    onClicked: controller.toggleObscure()
                    // A crossed-out eye while the password is hidden, an open eye while it is shown.
                    contentItem: Image {
                        objectName: "eyeIcon"
                        source: controller.passwordShown ? "qrc:/assets/icons/eye.svg" : "qrc:/assets/icons/eye_off.svg"
                        sourceSize.width: 22
                        sourceSize.height: 22
                        fillMode: Image.PreserveAspectFit
                    }
                }
            }

            Button {
                Layout.alignment: Qt.AlignRight
                flat: true
                focusPolicy: Qt.NoFocus
                text: "Change Password"
                font.pixelSize: 13
                font.capitalization: Font.MixedCase
                Material.foreground: Qt.rgba(1, 1, 1, 0.7)
                onClicked: controller.openChangePassword()
            }

            // Red on the teal page reads poorly at any shade, so the red text sits on a pale red box.
            Rectangle {
                objectName: "loginErrorBox"
                Layout.fillWidth: true
                visible: screen.auth !== null && screen.auth.hasError
                implicitHeight: loginError.implicitHeight + 16
                radius: 8
                color: "#FFEBEE"
                AppText {
                    id: loginError
                    objectName: "loginError"
                    anchors.fill: parent
                    anchors.margins: 8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: screen.auth ? screen.auth.error : ""
                    color: "#C62828"
                    font.pixelSize: 13
                }
            }

            Button {
                id: loginButton
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: screen.auth !== null && !screen.auth.loading
                KeyNavigation.tab: emailField
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: controller.login()
                background: Rectangle {
                    radius: height / 2
                    color: "white"
                    opacity: loginButton.enabled ? 1 : 0.85
                    border.width: loginButton.activeFocus ? 2 : 0
                    border.color: "#1A2A2A"
                }
                contentItem: Item {
                    implicitHeight: 24
                    AppText {
                        anchors.centerIn: parent
                        visible: !(screen.auth && screen.auth.loading)
                        text: "LOGIN"
                        color: "#2A7A74"
                        font.pixelSize: 16
                        font.bold: true
                        font.letterSpacing: 1.5
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: screen.auth !== null && screen.auth.loading
                        running: visible
                        Material.accent: "#2A7A74"
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                AppText {
                    text: "New user?"
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 13
                }
                Button {
                    objectName: "getAccessButton"
                    flat: true
                    focusPolicy: Qt.NoFocus
                    font.pixelSize: 13
                    font.bold: true
                    font.underline: true
                    font.capitalization: Font.MixedCase
                    text: "Get Access"
                    Material.foreground: "white"
                    onClicked: controller.openGetAccess()
                }
            }
        }
    }
}
