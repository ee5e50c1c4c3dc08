import QtQuick
import Torvane

// A padlock drawn from two shapes, so the field's icon never depends on a font having the glyph.
Item {
    id: lock
    property color color: App.themeX.signInAccent
    // The field behind it, which shows through the shackle and the keyhole.
    property color holeColor: App.themeX.signInField
    implicitWidth: 16
    implicitHeight: 18

    Rectangle {
        // The shackle: a rounded outline whose lower half the body covers.
        x: 3
        y: 0
        width: lock.width - 6
        height: lock.height * 0.75
        radius: width / 2
        color: lock.holeColor
        border.width: 2
        border.color: lock.color
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: lock.width
        height: lock.height * 0.58
        radius: 2
        color: lock.color

        Rectangle {
            anchors.centerIn: parent
            width: 3
            height: 5
            radius: 1.5
            color: lock.holeColor
        }
    }
}
