pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Torvane

// The e-mail and password sign-in form. Return in the e-mail field goes on to the password; Return in the password
// field signs in, as the button does. Tab goes on from the button to "Change Password" and "Get Access".
Screen {
    id: screen
    objectName: "LoginScreen"
    readonly property var auth: App.authController
    // The sign-in state is the authentication controller's, shown by the form itself.
    handlesState: false
    color: App.themeX.signInAccent
    controller: LoginController {
        id: controller
        app: App
        onPasswordFieldReset: (text) => passwordField.text = text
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
                color: App.themeX.signInOnAccent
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
                color: App.themeX.signInDecoration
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
                Keys.onReturnPressed: passwordField.forceActiveFocus()
                Keys.onEnterPressed: passwordField.forceActiveFocus()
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
                Keys.onReturnPressed: loginButton.submit()
                Keys.onEnterPressed: loginButton.submit()
                onTextEdited: controller.passwordEdited(text)

                ToolButton {
                    objectName: "eyeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.NoFocus
                    Accessible.name: controller.passwordShown ? "Hide password" : "Show password"
                    Material.foreground: App.themeX.signInAccent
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
                id: changePasswordButton
                objectName: "changePasswordButton"
                Layout.alignment: Qt.AlignRight
                flat: true
                focusPolicy: Qt.TabFocus
                KeyNavigation.tab: getAccessButton
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                text: "Change Password"
                font.pixelSize: 13
                font.capitalization: Font.MixedCase
                Material.foreground: App.themeX.signInOnAccentMuted
                onClicked: controller.openChangePassword()
            }

            // Red on the teal page reads poorly at any shade, so the red text sits on a pale red box.
            Rectangle {
                objectName: "loginErrorBox"
                Layout.fillWidth: true
                visible: screen.auth !== null && screen.auth.hasError
                implicitHeight: loginError.implicitHeight + 16
                radius: 8
                color: App.themeX.signInErrorBackground
                AppText {
                    id: loginError
                    objectName: "loginError"
                    anchors.fill: parent
                    anchors.margins: 8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: screen.auth ? screen.auth.error : ""
                    color: App.themeX.signInErrorText
                    font.pixelSize: 13
                }
            }

            Button {
                id: loginButton
                objectName: "loginButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 48
                enabled: screen.auth !== null && !screen.auth.loading
                KeyNavigation.tab: changePasswordButton
                Keys.onReturnPressed: loginButton.submit()
                Keys.onEnterPressed: loginButton.submit()
                onClicked: controller.login()
                // What the button and Return in the password field do, while no sign-in runs.
                function submit() {
                    if (loginButton.enabled)
                        controller.login()
                }
                background: Rectangle {
                    radius: height / 2
                    color: App.themeX.signInField
                    opacity: loginButton.enabled ? 1 : 0.85
                    border.width: loginButton.activeFocus ? 2 : 0
                    border.color: App.themeX.signInFieldText
                }
                contentItem: Item {
                    implicitHeight: 24
                    AppText {
                        anchors.centerIn: parent
                        visible: !(screen.auth && screen.auth.loading)
                        text: "LOGIN"
                        color: App.themeX.signInAccent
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
                        Material.accent: App.themeX.signInAccent
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                AppText {
                    text: "New user?"
                    color: App.themeX.signInOnAccentMuted
                    font.pixelSize: 13
                }
                Button {
                    id: getAccessButton
                    objectName: "getAccessButton"
                    flat: true
                    focusPolicy: Qt.TabFocus
                    KeyNavigation.tab: emailField
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    font.pixelSize: 13
                    font.bold: true
                    font.underline: true
                    font.capitalization: Font.MixedCase
                    text: "Get Access"
                    Material.foreground: App.themeX.signInOnAccent
                    onClicked: controller.openGetAccess()
                }
            }
        }
    }
}
