pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Torvane

// The download control of one bank card: its look follows the bank's download state, a tap or Space/Enter starts,
// pauses or resumes, a long press (or right click, the menu key, Shift+F10) offers deleting a ready bank, and the
// close icon of a running download offers cancelling it. The busy ring shown until the state is read takes no
// input. Give it the card's bank; key the cards by bank key.
FocusScope {
    id: root
    required property string bankKey
    required property int bankStep
    required property string bankName
    // False: nothing is read or watched (the self-test's preview).
    property bool autoStart: true

    readonly property DownloadButtonController controller: DownloadButtonController {
        app: App
        bankKey: root.bankKey
        bankStep: root.bankStep
        bankName: root.bankName
    }
    readonly property string phase: root.controller.loaded ? root.controller.phase : "loading"

    // Tab on the last focus stop of the control: the row around it says where the focus goes next.
    signal nextRequested()

    implicitWidth: row.implicitWidth
    implicitHeight: Math.max(30, row.implicitHeight)
    activeFocusOnTab: false

    Component.onCompleted: {
        if (root.autoStart)
            root.controller.start()
    }

    // A progress ring: a track and an arc filled to `progress`, from the top, clockwise.
    component Ring: Shape {
        id: ring
        property real progress: 0
        property real stroke: 2
        property color trackColor
        property color fillColor
        ShapePath {
            strokeColor: ring.trackColor
            strokeWidth: ring.stroke
            fillColor: App.themeX.noFill
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.stroke) / 2
                radiusY: (ring.height - ring.stroke) / 2
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: ring.fillColor
            strokeWidth: ring.stroke
            fillColor: App.themeX.noFill
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: (ring.width - ring.stroke) / 2
                radiusY: (ring.height - ring.stroke) / 2
                startAngle: -90
                sweepAngle: 360 * Math.max(0, Math.min(1, ring.progress))
            }
        }
    }

    RowLayout {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        // The control itself: one focus stop for the whole look.
        Item {
            id: control
            objectName: "downloadControl"
            Layout.alignment: Qt.AlignVCenter
            // The look of the phase shown; every look is declared below and only this one is visible.
            readonly property Item look: {
                switch (root.phase) {
                case "loading": return busyLook
                case "downloadingQuestions":
                case "downloadingUserData":
                case "updating": return ringLook
                case "downloadingMedia": return mediaLook
                case "ready": return readyLook
                case "error": return errorLook
                case "paused": return pausedLook
                default: return idleLook
                }
            }
            implicitWidth: control.look.implicitWidth
            implicitHeight: control.look.implicitHeight
            focus: true
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: root.phase === "notDownloaded" ? qsTr("Download %1").arg(root.bankName)
                           : root.phase === "ready" ? qsTr("%1 is downloaded").arg(root.bankName)
                           : root.phase === "paused" ? qsTr("Resume downloading %1").arg(root.bankName)
                           : root.phase === "error" ? qsTr("Download of %1 failed").arg(root.bankName)
                           : qsTr("Pause downloading %1").arg(root.bankName)

            Keys.onSpacePressed: root.controller.tap()
            Keys.onReturnPressed: root.controller.tap()
            Keys.onEnterPressed: root.controller.tap()
            Keys.onMenuPressed: root.controller.longPress()
            Keys.onTabPressed: {
                if (closeButton.visible)
                    closeButton.forceActiveFocus(Qt.TabFocusReason)
                else
                    root.nextRequested()
            }
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    root.controller.longPress()
                    event.accepted = true
                }
            }

            // The focus ring.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -2
                radius: 6
                color: App.themeX.noFill
                border.width: control.activeFocus ? 2 : 0
                border.color: App.themeX.accentOutline
            }

            MouseArea {
                id: pointer
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                hoverEnabled: true
                enabled: root.controller.loaded
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                pressAndHoldInterval: 500
                property bool held: false
                onPressed: mouse => {
                    held = false
                }
                onPressAndHold: mouse => {
                    if (mouse.button === Qt.LeftButton) {
                        held = true
                        root.controller.longPress()
                    }
                }
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        root.controller.longPress()
                    else if (!held)
                        root.controller.tap()
                }
            }

            ToolTip.visible: root.controller.active && root.phase !== "downloadingMedia"
                             && (pointer.containsMouse || control.activeFocus)
            ToolTip.text: root.controller.tooltip
            ToolTip.delay: 300
        }

        // The close icon of a running download: its own tap target and focus stop.
        Item {
            id: closeButton
            objectName: "downloadClose"
            visible: root.controller.active
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 20
            implicitHeight: 20
            activeFocusOnTab: visible
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Cancel downloading %1").arg(root.bankName)
            Keys.onTabPressed: root.nextRequested()
            Keys.onBacktabPressed: control.forceActiveFocus(Qt.BacktabFocusReason)
            Keys.onSpacePressed: root.controller.closeTapped()
            Keys.onReturnPressed: root.controller.closeTapped()
            Keys.onEnterPressed: root.controller.closeTapped()
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: App.themeX.noFill
                border.width: closeButton.activeFocus ? 2 : 0
                border.color: App.themeX.accentOutline
            }
            AppIcon {
                anchors.centerIn: parent
                width: 16
                height: 16
                name: "close"
                color: App.themeX.downloadError
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.controller.closeTapped()
            }
        }
    }

    Item {
        id: busyLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === busyLook
        implicitWidth: 30
        implicitHeight: 30
        BusyIndicator {
            anchors.centerIn: parent
            width: 14
            height: 14
            padding: 0
            running: busyLook.visible
        }
    }

    Item {
        id: idleLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === idleLook
        implicitWidth: 30
        implicitHeight: 30
        AppIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: "cloud_download"
            color: App.themeX.downloadIdle
        }
    }

    Item {
        id: ringLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === ringLook
        implicitWidth: 30
        implicitHeight: 30
        Ring {
            anchors.centerIn: parent
            width: 22
            height: 22
            stroke: 2.2
            progress: root.controller.state.overallProgress
            trackColor: App.themeX.downloadActiveTrack
            fillColor: App.themeX.downloadActive
        }
        AppIcon {
            anchors.centerIn: parent
            width: 11
            height: 11
            name: "pause"
            color: App.themeX.downloadActive
        }
    }

    ColumnLayout {
        id: mediaLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === mediaLook
        spacing: 0
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 40
            implicitHeight: 40
            Ring {
                anchors.fill: parent
                stroke: 3
                progress: root.controller.state.overallProgress
                trackColor: App.themeX.downloadMediaTrack
                fillColor: App.themeX.downloadActive
            }
            AppText {
                anchors.centerIn: parent
                text: root.controller.state.percentText
                font.pixelSize: 11
                font.bold: true
                color: App.themeX.downloadActive
            }
        }
        Item {
            implicitHeight: 4
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            visible: text.length > 0
            text: root.controller.state.bandwidthLabel
            font.pixelSize: 9
            font.weight: Font.DemiBold
            color: App.themeX.downloadActive
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            visible: text.length > 0
            text: root.controller.state.etaLabel
            font.pixelSize: 9
            color: App.themeX.downloadMuted
        }
    }

    ColumnLayout {
        id: readyLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === readyLook
        spacing: 2
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            name: "check_circle"
            color: App.themeX.downloadReady
        }
        AppText {
            Layout.alignment: Qt.AlignHCenter
            visible: text.length > 0
            text: root.controller.state.sizeLabel
            font.pixelSize: 10
            font.weight: Font.DemiBold
            color: App.themeX.downloadReady
        }
    }

    Item {
        id: errorLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === errorLook
        implicitWidth: 30
        implicitHeight: 30
        AppIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: "warning"
            color: App.themeX.downloadError
        }
    }

    Item {
        id: pausedLook
        parent: control
        anchors.centerIn: parent
        visible: control.look === pausedLook
        implicitWidth: 30
        implicitHeight: 30
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 0
            AppIcon {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 19
                Layout.preferredHeight: 19
                name: "play_circle"
                color: App.themeX.downloadPaused
            }
            AppText {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("paused")
                font.pixelSize: 8
                font.weight: Font.DemiBold
                color: App.themeX.downloadPaused
            }
        }
    }
}
