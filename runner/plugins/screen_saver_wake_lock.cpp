/*
 * Counts the holders of a display wake lock and mirrors that count as one inhibition over D-Bus.
 * The rise from zero sends Inhibit, whose reply brings a cookie later; the drop to zero sends
 * UnInhibit with that cookie. Because the reply is asynchronous, the count, the pending flag and
 * the optional cookie must be read together, and the reply handler settles whatever changed while
 * it was under way.
 */
#include "plugins/screen_saver_wake_lock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "core/util/log.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
constexpr int kCallTimeoutMs = 5000;
} // namespace

ScreenSaverWakeLock::ScreenSaverWakeLock(QObject *parent)
    : QObject(parent)
{
}

ScreenSaverWakeLock::ScreenSaverWakeLock(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

QDBusConnection &ScreenSaverWakeLock::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

ScreenSaverWakeLock::~ScreenSaverWakeLock()
{
    // The screen saver also lifts an inhibition when our bus connection goes; this only makes it prompt.
    if (m_cookie)
        uninhibit(*m_cookie);
}

void ScreenSaverWakeLock::acquire()
{
    ++m_holders;
    // With acquire, release, acquire before the first answer, the count goes 1, 0, 1 and the
    // pending flag stops a second Inhibit. The one answer then serves the new holder; two calls
    // would bring two cookies with room for one.
    if (m_holders == 1 && !m_cookie && !m_inhibitPending)
        inhibit();
}

void ScreenSaverWakeLock::release()
{
    if (m_holders == 0) {
        logLine("WAKE", QStringLiteral("release without acquire ignored"));
        return;
    }
    --m_holders;
    if (m_holders == 0 && m_cookie) {
        uninhibit(*m_cookie);
        // Cleared so that the destructor does not lift it again and the next acquire inhibits
        // anew.
        m_cookie.reset();
    }
    // An inhibit still in flight is lifted when its answer arrives.
}

void ScreenSaverWakeLock::inhibit()
{
    if (!bus().isConnected()) {
        // The flag is shared with the error branch of the reply, so each object logs at most one
        // such line.
        if (!m_unavailableLogged) {
            m_unavailableLogged = true;
            logLine("WAKE", QStringLiteral("no session bus; the display may sleep"));
        }
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    message.setArguments({QCoreApplication::applicationName(), QStringLiteral("Studying")});
    m_inhibitPending = true;
    // The watcher is a child of this object, which is also the connection's context, so the
    // handler cannot run after destruction.
    auto *watcher = new QDBusPendingCallWatcher(bus().asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared before the error check; otherwise one failed call would block later attempts.
        m_inhibitPending = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            if (!m_unavailableLogged) {
                m_unavailableLogged = true;
                logLine("WAKE", QStringLiteral("screen saver not inhibited: ") + reply.error().name());
            }
            return;
        }
        // The last holder left while the call was under way, so the new cookie is given back at
        // once and not stored.
        if (m_holders == 0) {
            uninhibit(reply.value());
            return;
        }
        m_cookie = reply.value();
    });
}

void ScreenSaverWakeLock::uninhibit(uint cookie)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    message.setArguments({cookie});
    bus().asyncCall(message, kCallTimeoutMs);
}
