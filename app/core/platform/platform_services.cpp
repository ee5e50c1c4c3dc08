/*
 * Keeps the installed platform parts, the kinds marked present and the method handlers by channel.
 */
#include "core/platform/platform_services.h"

PlatformServices &PlatformServices::instance()
{
    // Built on the first call; the language guarantees a single initialisation even with several
    // threads.
    static PlatformServices services;
    return services;
}

void PlatformServices::markPresent(const QString &kind)
{
    if (!m_present.contains(kind))
        m_present.append(kind);
}

void PlatformServices::reset()
{
    // Pointers obtained from the getters earlier are invalid after this.
    m_secureStore.reset();
    m_connectivity.reset();
    m_localAuth.reset();
    m_crashReporter.reset();
    m_appInfo.reset();
    m_urlLauncher.reset();
    m_clipboard.reset();
    m_wakeLock.reset();
    m_deviceInfo.reset();
    m_audioSession.reset();
    m_present.clear();
    m_methodHandlers.clear();
}

void PlatformServices::setMethodHandler(const QString &channel, MethodHandler handler)
{
    // An empty handler removes the channel, so invokeMethod never calls an empty std::function,
    // which would throw.
    if (handler)
        m_methodHandlers.insert(channel, std::move(handler));
    else
        m_methodHandlers.remove(channel);
}

std::optional<QVariant> PlatformServices::invokeMethod(const QString &channel, const QString &method,
                                                       const QVariantMap &arguments) const
{
    const auto it = m_methodHandlers.constFind(channel);
    if (it == m_methodHandlers.constEnd())
        return std::nullopt;
    return it.value()(method, arguments);
}
