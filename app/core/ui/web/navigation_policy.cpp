#include "core/ui/web/navigation_policy.h"

namespace {
int defaultPort(const QString &scheme)
{
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return -1;
}

bool isPageInternal(const QString &scheme)
{
    return scheme == u"about" || scheme == u"data" || scheme == u"blob" || scheme == u"javascript";
}
} // namespace

WebOrigin WebOrigin::of(const QUrl &url)
{
    WebOrigin origin;
    if (!url.isValid())
        return origin;
    origin.scheme = url.scheme().toLower();
    origin.host = url.host().toLower();
    origin.port = url.port(defaultPort(origin.scheme));
    return origin;
}

bool WebOrigin::operator==(const WebOrigin &other) const
{
    return scheme == other.scheme && host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port;
}

NavigationRule NavigationRule::servicePages()
{
    return NavigationRule{};
}

NavigationRule NavigationRule::servicePagesOwnFrames()
{
    NavigationRule rule;
    rule.subFrames = SubFrames::BaseOriginOnly;
    return rule;
}

NavigationRule NavigationRule::ownLoadOnly()
{
    NavigationRule rule;
    rule.mainFrameBaseOrigin = false;
    rule.subFrames = SubFrames::Refuse;
    return rule;
}

NavigationRule NavigationRule::anyHttps()
{
    NavigationRule rule;
    rule.mainFrameAnyHttps = true;
    return rule;
}

NavigationRule NavigationRule::withScreenScheme(const QString &scheme) const
{
    NavigationRule rule = *this;
    const QString lower = scheme.toLower();
    if (!rule.screenSchemes.contains(lower))
        rule.screenSchemes.append(lower);
    return rule;
}

NavigationVerdict decideNavigation(const NavigationRule &rule, const QUrl &url, bool mainFrame, bool ownLoad,
                                   const QUrl &base)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty())
        return NavigationVerdict::Refuse;
    if (rule.screenSchemes.contains(scheme))
        return NavigationVerdict::HandToScreen;
    // Local files are never shown, not even as the surface's own load.
    if (scheme == u"file")
        return mainFrame ? NavigationVerdict::RefuseAndOffer : NavigationVerdict::Refuse;

    const WebOrigin origin = WebOrigin::of(url);
    const WebOrigin baseOrigin = WebOrigin::of(base);
    const bool onBase = baseOrigin.isValid() && origin == baseOrigin;
    const bool web = scheme == u"https" || scheme == u"http";

    if (mainFrame) {
        if (ownLoad)
            return NavigationVerdict::Allow;
        if (scheme == u"mailto" || scheme == u"tel")
            return rule.desktopSchemes ? NavigationVerdict::HandToDesktop : NavigationVerdict::Refuse;
        if (isPageInternal(scheme))
            return NavigationVerdict::Refuse;
        if (onBase && rule.mainFrameBaseOrigin)
            return NavigationVerdict::Allow;
        if (scheme == u"https" && rule.mainFrameAnyHttps)
            return NavigationVerdict::Allow;
        return NavigationVerdict::RefuseAndOffer;
    }

    // A frame inside the page: never handed anywhere, so no frame ever opens a browser or a mail client.
    switch (rule.subFrames) {
    case NavigationRule::SubFrames::Refuse:
        return NavigationVerdict::Refuse;
    case NavigationRule::SubFrames::BaseOriginOnly:
        return onBase || scheme == u"about" || scheme == u"data" ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
    case NavigationRule::SubFrames::Allow:
        return web || scheme == u"about" || scheme == u"data" ? NavigationVerdict::Allow : NavigationVerdict::Refuse;
    }
    return NavigationVerdict::Refuse;
}
