#pragma once

#include "core/platform/wake_lock.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

// Keeps the display awake through org.freedesktop.ScreenSaver on the session bus: the first acquire inhibits the
// screen saver, the last release lifts it. Without a session bus (or without a screen saver service) the count is
// still kept and nothing else happens.
class ScreenSaverWakeLock : public QObject, public WakeLock {
    Q_OBJECT
public:
    // Over the session bus, connected on the first acquire: the program does not pay for the connection at start.
    explicit ScreenSaverWakeLock(QObject *parent = nullptr);
    explicit ScreenSaverWakeLock(QDBusConnection bus, QObject *parent = nullptr);
    ~ScreenSaverWakeLock() override;

    void acquire() override;
    void release() override;
    int holders() const override { return m_holders; }

private:
    void inhibit();
    void uninhibit(uint cookie);
    QDBusConnection &bus();

    std::optional<QDBusConnection> m_bus;
    int m_holders = 0;
    bool m_inhibitPending = false;
    std::optional<uint> m_cookie;
    bool m_unavailableLogged = false;
};
