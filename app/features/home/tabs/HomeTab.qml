pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQml.Models
import Torvane

// The Home tab: greeting, what's new, continue tiles, accuracy, today's cards and the week. It makes and starts its
// own controller; every text comes from it. The list can always be pulled down (F5 too) to load again.
FocusScope {
    id: tab
    objectName: "homeTab"

    // F5 refreshes the list only while the tab is the one shown.
    property bool current: true
    // False where the tab is only made (the self-test): nothing loads.
    property bool autoStart: true
    readonly property alias controller: home

    HomeController {
        id: home
        objectName: "homeController"
        app: App
    }
    Component.onCompleted: {
        if (tab.autoStart)
            home.start()
    }

    // The greeting, "today" and the week follow the clock: computed again whenever the window comes back.
    Connections {
        target: tab.Window.window
        ignoreUnknownSignals: true
        function onActiveChanged() {
            if (tab.Window.window && tab.Window.window.active)
                home.recompute()
        }
    }

    // A bordered tile with an icon, two lines and an optional pill; Space or Enter presses it like a click.
    component ActionTile: AbstractButton {
        id: tile
        property string iconName
        property color tint
        property string title
        property string subtitle
        property string actionLabel
        property bool reacts: true

        Layout.fillWidth: true
        implicitHeight: tileRow.implicitHeight + 28
        focusPolicy: tile.reacts ? Qt.StrongFocus : Qt.NoFocus
        activeFocusOnTab: tile.reacts
        enabled: true
        hoverEnabled: tile.reacts
        Accessible.name: tile.title
        Keys.onReturnPressed: if (tile.reacts) tile.clicked()
        Keys.onEnterPressed: if (tile.reacts) tile.clicked()
        background: Rectangle {
            radius: 14
            color: tile.reacts && (tile.hovered || tile.down) ? App.themeX.accentTint : App.themeX.surfaceColor
            border.width: tile.visualFocus ? 2 : 1
            border.color: tile.visualFocus ? App.themeX.primaryColor : App.themeX.borderColor
        }
        contentItem: RowLayout {
            id: tileRow
            spacing: 12
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.leftMargin: 14
                radius: 10
                color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 0.14)
                AppIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: tile.iconName
                    color: tile.tint
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    objectName: "tileTitle"
                    text: tile.title
                    color: App.themeX.textPrimary
                    font.pixelSize: 15
                    font.bold: true
                }
                AppText {
                    Layout.fillWidth: true
                    text: tile.subtitle
                    color: App.themeX.textSecondary
                    font.pixelSize: 13
                }
            }
            Rectangle {
                visible: tile.actionLabel.length > 0
                Layout.rightMargin: 14
                implicitWidth: pillText.implicitWidth + 24
                implicitHeight: 30
                radius: 15
                color: App.themeX.accent
                AppText {
                    id: pillText
                    anchors.centerIn: parent
                    text: tile.actionLabel
                    color: App.themeX.onAccent
                    font.pixelSize: 13
                    font.bold: true
                }
            }
            Item {
                visible: tile.actionLabel.length === 0
                Layout.preferredWidth: 4
            }
        }
        onClicked: tile.activated()
        signal activated()
    }

    component SectionLabel: AppText {
        Layout.fillWidth: true
        color: App.themeX.textSecondary
        font.pixelSize: 12
        font.bold: true
        font.letterSpacing: 1.2
    }

    component StatLine: RowLayout {
        id: stat
        property string iconName
        property color tint
        property string value
        property string label
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            radius: 8
            color: Qt.rgba(stat.tint.r, stat.tint.g, stat.tint.b, 0.14)
            AppIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: stat.iconName
                color: stat.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            AppText {
                Layout.fillWidth: true
                text: stat.value
                color: App.themeX.textPrimary
                font.pixelSize: 16
                font.bold: true
            }
            AppText {
                Layout.fillWidth: true
                text: stat.label
                color: App.themeX.textSecondary
                font.pixelSize: 12
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: App.themeX.bgColor
    }

    RefreshableList {
        id: list
        objectName: "homeList"
        anchors.fill: parent
        controller: home
        shortcutActive: tab.current && tab.visible
        // Pullable also when everything fits on screen.
        flickableDirection: Flickable.VerticalFlick
        model: ObjectModel {
            // Header: greeting, date and avatar.
            Item {
                width: list.width
                implicitHeight: header.implicitHeight + 28
                RowLayout {
                    id: header
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 20
                    anchors.topMargin: 20
                    anchors.bottomMargin: 8
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        AppText {
                            objectName: "homeTitle"
                            Layout.fillWidth: true
                            text: home.title
                            color: App.themeX.textPrimary
                            font.pixelSize: 22
                            font.bold: true
                        }
                        AppText {
                            objectName: "homeDate"
                            Layout.fillWidth: true
                            text: home.dateLabel
                            color: App.themeX.textSecondary
                            font.pixelSize: 14
                        }
                    }
                    Rectangle {
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        radius: 22
                        color: App.themeX.accent
                        AppText {
                            objectName: "homeAvatar"
                            anchors.centerIn: parent
                            text: home.avatarText
                            color: App.themeX.onAccent
                            font.pixelSize: 16
                            font.bold: true
                            wrapMode: Text.NoWrap
                        }
                    }
                }
            }

            // The running version's notes (it sizes and hides itself).
            Item {
                width: list.width
                // Always shown itself, so that the card's own visibility decides (no space when it hides).
                implicitHeight: whatsNew.visible ? whatsNew.height + 12 : 0
                WhatsNewCard {
                    id: whatsNew
                    x: 16
                    y: 6
                    width: parent.width - 32
                }
            }

            Item {
                width: list.width
                implicitHeight: continueSection.visible ? continueSection.implicitHeight + 12 : 0
                ContinueSection {
                    id: continueSection
                    autoStart: tab.autoStart
                    x: 16
                    y: 6
                    width: parent.width - 32
                }
            }

            // Hero card: the accuracy ring and three stat lines.
            Item {
                width: list.width
                implicitHeight: hero.height + 16
                Rectangle {
                    id: hero
                    objectName: "homeHero"
                    x: 16
                    y: 8
                    width: parent.width - 32
                    height: home.loading ? 104 : heroContent.implicitHeight + 32
                    radius: 18
                    color: App.themeX.surfaceColor
                    border.width: 1
                    border.color: App.themeX.borderColor

                    BusyIndicator {
                        objectName: "heroSpinner"
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        visible: home.loading
                        running: home.loading
                        Material.accent: App.themeX.primaryColor
                    }

                    Item {
                        id: heroContent
                        anchors.fill: parent
                        anchors.margins: 16
                        visible: !home.loading
                        implicitHeight: home.heroEmpty ? emptyHero.implicitHeight : heroRow.implicitHeight

                        ColumnLayout {
                            id: emptyHero
                            objectName: "heroEmpty"
                            visible: home.heroEmpty
                            anchors.left: parent.left
                            anchors.right: parent.right
                            spacing: 6
                            AppIcon {
                                Layout.alignment: Qt.AlignHCenter
                                Layout.preferredWidth: 36
                                Layout.preferredHeight: 36
                                name: "rocket"
                                color: App.themeX.accent
                            }
                            AppText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "Start your journey"
                                color: App.themeX.textPrimary
                                font.pixelSize: 17
                                font.bold: true
                            }
                            AppText {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignHCenter
                                text: "Answer your first block and your progress will appear here."
                                color: App.themeX.textSecondary
                                font.pixelSize: 13
                            }
                        }

                        RowLayout {
                            id: heroRow
                            visible: !home.heroEmpty
                            anchors.left: parent.left
                            anchors.right: parent.right
                            spacing: 20
                            Item {
                                Layout.preferredWidth: 96
                                Layout.preferredHeight: 96
                                RingPainter {
                                    objectName: "homeRing"
                                    anchors.fill: parent
                                    progress: home.ringProgress
                                    trackColor: App.themeX.borderColor
                                    arcColor: home.ringTone === HomeController.Green ? App.themeX.homeGreen
                                            : home.ringTone === HomeController.Amber ? App.themeX.homeAmber
                                            : App.themeX.homeRed
                                }
                                ColumnLayout {
                                    anchors.centerIn: parent
                                    spacing: 0
                                    AppText {
                                        objectName: "homeAccuracy"
                                        Layout.alignment: Qt.AlignHCenter
                                        text: home.accuracyText
                                        color: App.themeX.textPrimary
                                        font.pixelSize: 20
                                        font.bold: true
                                        wrapMode: Text.NoWrap
                                    }
                                    AppText {
                                        Layout.alignment: Qt.AlignHCenter
                                        text: "accuracy"
                                        color: App.themeX.textSecondary
                                        font.pixelSize: 11
                                        wrapMode: Text.NoWrap
                                    }
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                StatLine {
                                    Layout.fillWidth: true
                                    iconName: "check_circle"
                                    tint: App.themeX.accent
                                    value: home.answeredText
                                    label: "questions answered"
                                }
                                StatLine {
                                    objectName: "homeStreak"
                                    Layout.fillWidth: true
                                    iconName: "flame"
                                    tint: App.themeX.homeAmber
                                    value: home.streakValue
                                    label: home.streakLabel
                                }
                                StatLine {
                                    Layout.fillWidth: true
                                    iconName: "grid"
                                    tint: App.themeX.homeBlue
                                    value: home.blocksText
                                    label: "blocks completed"
                                }
                            }
                        }
                    }
                }
            }

            // Today: the flashcard tile and the practice tile.
            Item {
                width: list.width
                implicitHeight: today.implicitHeight + 16
                ColumnLayout {
                    id: today
                    x: 16
                    y: 8
                    width: parent.width - 32
                    spacing: 10
                    SectionLabel {
                        text: "TODAY"
                    }
                    ActionTile {
                        objectName: "flashTile"
                        iconName: home.flashDue ? "cards" : "check_circle"
                        tint: home.flashDue ? App.themeX.accent : App.themeX.homeGreen
                        title: home.flashTitle
                        subtitle: home.flashSubtitle
                        actionLabel: home.flashDue ? "Study" : ""
                        reacts: home.flashDue
                        onActivated: if (home.flashDue) home.studyFlashcards()
                    }
                    ActionTile {
                        objectName: "practiceTile"
                        iconName: "quiz"
                        tint: App.themeX.accent
                        title: "Practice questions"
                        subtitle: "Build a block from any question bank"
                        actionLabel: "Start"
                        onActivated: home.practice()
                    }
                }
            }

            // The last seven days.
            Item {
                width: list.width
                implicitHeight: weekBox.implicitHeight + 16
                ColumnLayout {
                    id: weekBox
                    x: 16
                    y: 8
                    width: parent.width - 32
                    spacing: 12
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        AppIcon {
                            Layout.preferredWidth: 18
                            Layout.preferredHeight: 18
                            name: "calendar"
                            color: App.themeX.accent
                        }
                        AppText {
                            Layout.fillWidth: true
                            text: "This Week"
                            color: App.themeX.textPrimary
                            font.pixelSize: 16
                            font.bold: true
                        }
                        Rectangle {
                            objectName: "weekPill"
                            visible: home.showWeekPill
                            implicitWidth: weekPillText.implicitWidth + 20
                            implicitHeight: 26
                            radius: 13
                            color: App.themeX.accentTint
                            AppText {
                                id: weekPillText
                                anchors.centerIn: parent
                                text: home.weekPill
                                color: App.themeX.accent
                                font.pixelSize: 12
                                font.bold: true
                                wrapMode: Text.NoWrap
                            }
                        }
                    }
                    // While loading: seven grey columns.
                    RowLayout {
                        objectName: "weekPlaceholders"
                        visible: home.loading
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: 7
                            delegate: Rectangle {
                                required property int index
                                Layout.fillWidth: true
                                Layout.preferredHeight: 70
                                radius: 10
                                color: App.themeX.weekPlaceholder
                            }
                        }
                    }
                    RowLayout {
                        objectName: "weekGrid"
                        visible: !home.loading
                        Layout.fillWidth: true
                        spacing: 6
                        Repeater {
                            model: home.week
                            delegate: ColumnLayout {
                                id: dayColumn
                                required property string weekday
                                required property string countText
                                required property bool smallText
                                required property bool whiteText
                                required property real fill
                                required property bool today
                                required property int border
                                required property bool todayDot
                                required property bool activeDot
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                spacing: 6
                                AppText {
                                    Layout.alignment: Qt.AlignHCenter
                                    text: dayColumn.weekday
                                    color: dayColumn.today ? App.themeX.accent : App.themeX.textSecondary
                                    font.pixelSize: 12
                                    font.bold: dayColumn.today
                                    wrapMode: Text.NoWrap
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 38
                                    radius: 9
                                    color: "transparent"
                                    border.width: dayColumn.border === 2 ? 1.5 : dayColumn.border === 1 ? 1 : 0
                                    border.color: dayColumn.border === 2 ? App.themeX.accent : App.themeX.borderColor
                                    Rectangle {
                                        anchors.fill: parent
                                        radius: parent.radius
                                        color: App.themeX.accent
                                        opacity: dayColumn.fill
                                        Behavior on opacity {
                                            NumberAnimation {
                                                duration: 300
                                                easing.type: Easing.OutCubic
                                            }
                                        }
                                    }
                                    AppText {
                                        anchors.centerIn: parent
                                        text: dayColumn.countText
                                        color: dayColumn.whiteText ? App.themeX.onAccent : App.themeX.accent
                                        font.pixelSize: dayColumn.smallText ? 11 : 14
                                        font.bold: true
                                        wrapMode: Text.NoWrap
                                    }
                                    Rectangle {
                                        visible: dayColumn.todayDot
                                        anchors.centerIn: parent
                                        width: 6
                                        height: 6
                                        radius: 3
                                        color: App.themeX.accent
                                    }
                                }
                                Item {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 6
                                    Rectangle {
                                        visible: dayColumn.activeDot
                                        anchors.centerIn: parent
                                        width: 5
                                        height: 5
                                        radius: 2.5
                                        color: App.themeX.accent
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item {
                width: list.width
                implicitHeight: 36
            }
        }
    }
}
