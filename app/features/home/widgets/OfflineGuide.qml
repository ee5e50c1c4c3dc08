pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Torvane

// The guide to offline mode, a bottom sheet (OfflineGuide::show, from the QBank tab's row "How downloading works").
// "Got it", Escape or a drag of the handle closes it.
SheetContent {
    id: sheet
    objectName: "OfflineGuide"

    // One titled group of bullets.
    component Section: ColumnLayout {
        id: section
        required property string heading
        required property var bullets
        Layout.fillWidth: true
        spacing: 6
        AppText {
            Layout.fillWidth: true
            text: section.heading
            font.pixelSize: 14
            font.bold: true
            color: App.themeX.textPrimary
        }
        Repeater {
            model: section.bullets
            delegate: RowLayout {
                id: bullet
                required property string modelData
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 7
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: App.themeX.primaryColor
                }
                AppText {
                    Layout.fillWidth: true
                    text: bullet.modelData
                    font.pixelSize: 13
                    color: App.themeX.textSecondary
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 10
                color: App.themeX.guideTile
                AppIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: "cloud_download"
                    color: App.themeX.primaryColor
                }
            }
            AppText {
                Layout.fillWidth: true
                text: "Welcome to Offline Mode"
                font.pixelSize: 18
                font.weight: Font.ExtraBold
                color: App.themeX.textPrimary
            }
        }

        AppText {
            Layout.fillWidth: true
            text: "Study your question banks anywhere — no internet needed. Here's how to get the best experience."
            font.pixelSize: 14
            color: App.themeX.textSecondary
        }

        // The call-out.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: callout.implicitHeight + 28
            radius: 14
            color: App.themeX.calloutBackground
            border.width: 1.2
            border.color: App.themeX.calloutBorder
            ColumnLayout {
                id: callout
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                spacing: 8
                RowLayout {
                    spacing: 8
                    AppIcon {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        name: "warning"
                        color: App.themeX.calloutText
                    }
                    AppText {
                        text: "MOST IMPORTANT"
                        font.pixelSize: 12
                        font.weight: Font.ExtraBold
                        font.letterSpacing: 1
                        color: App.themeX.calloutText
                    }
                }
                AppText {
                    Layout.fillWidth: true
                    text: "While a qbank is downloading, keep this screen open."
                    font.pixelSize: 15
                    font.bold: true
                    color: App.themeX.textPrimary
                }
                AppText {
                    Layout.fillWidth: true
                    text: "Do NOT lock your phone, switch to another app, or leave this screen while the download is in progress. Doing so will corrupt the download and you will have to delete it and start over. Just wait on this screen until the download completes."
                    font.pixelSize: 13
                    color: App.themeX.textSecondary
                }
            }
        }

        Section {
            heading: "Before you download"
            bullets: ["Download one qbank at a time. Let it finish before starting the next.",
                "Make sure you have a stable Wi-Fi connection and enough free storage on your device."]
        }
        Section {
            heading: "If something looks wrong"
            bullets: ["If a download fails, or images and media don't load correctly after downloading, it's an easy fix: long-press the green tick on that qbank, delete it, then download it again. A fresh download almost always solves it."]
        }
        Section {
            heading: "Keep your progress safe"
            bullets: ["Your offline progress (answers, blocks, highlights) is stored on your device.",
                "Always make sure your data is synced — you can check this anytime in Settings, under Sync.",
                "Reconnect to the internet from time to time so your progress syncs and stays safely backed up.",
                "If your data is not synced and you delete or reinstall the app, your offline progress will be lost.",
                "This only affects Offline Mode. In Online Mode, your progress is always saved to your account — nothing to worry about."]
        }
        Section {
            heading: "Good to know"
            bullets: ["In Offline Mode you can only study qbanks you have already downloaded."]
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            AppText {
                Layout.fillWidth: true
                text: "We're just getting started"
                font.pixelSize: 14
                font.bold: true
                color: App.themeX.textPrimary
            }
            AppText {
                Layout.fillWidth: true
                text: "Offline Mode is a brand-new feature, and we're improving it every day. If you run into any bug or issue, please report it to us — it genuinely helps. We're working in the background to make your experience seamless, and upcoming updates will bring more features and fix any reported issues."
                font.pixelSize: 13
                color: App.themeX.textSecondary
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AppText {
                text: "Thank you for studying with us."
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: App.themeX.textPrimary
            }
            AppText {
                text: "— The Torvane Team"
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: App.themeX.textPrimary
            }
        }
    }

    footer: Button {
        id: gotIt
        objectName: "guideGotIt"
        Layout.fillWidth: true
        text: "Got it"
        font.pixelSize: 15
        font.bold: true
        highlighted: true
        focus: true
        Keys.onReturnPressed: gotIt.clicked()
        Keys.onEnterPressed: gotIt.clicked()
        onClicked: sheet.finished(true)
    }
}
