/*
 * Holds the release notes as a built-in table and decides whether to show them for the running
 * version. maybeShow() compares that version with the one kept in the secure store, records it,
 * looks up its entry and hands this to the caller's show function; showSheet() opens an entry as a
 * sheet and waits until it closes. The version text is the link between the store, the table and
 * currentVersion(), so it has to match an entry's text exactly.
 */
#include "features/home/services/whats_new_service.h"

#include "core/config/build_info.h"
#include "core/platform/app_info.h"
#include "core/platform/platform_services.h"
#include "core/storage/secure_store.h"
#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"
#include "core/util/log.h"

using namespace Qt::StringLiterals;

namespace {
// The slot shared by setVersionForTesting() and currentVersion(). While it is empty, the real
// version is reported.
std::optional<QString> &versionOverride()
{
    static std::optional<QString> version;
    return version;
}
} // namespace

const QList<WhatsNewEntry> &WhatsNewService::notes()
{
    static const QList<WhatsNewEntry> table = [] {
        const QList<WhatsNewItem> first = {
            {u"fingerprint"_s, u"Unlock with Fingerprint or Face"_s,
             u"Sign back in instantly \u2014 no more typing your password every time. Turn it on anytime from "
             u"Settings."_s},
            {u"search"_s, u"Search Questions Instantly"_s,
             u"Find any question by keyword right from the Create a Block screen \u2014 works even without an "
             u"internet connection."_s},
            {u"bookmark_add"_s, u"Save Images, Video & Audio"_s,
             u"Long-press any image (or tap Save on a video/audio clip) to keep it privately in your Saved Media "
             u"library \u2014 with your own notes, and available offline."_s},
        };
        // The later release starts from a copy of the earlier one, so 1.0.12 lists the three items
        // of 1.0.10 and then its own two.
        QList<WhatsNewItem> second = first;
        second.append({u"play_circle_outline"_s, u"Pick Up Where You Left Off"_s,
                       u"Home now shows your most recent lecture and practice block, so getting back in is one tap "
                       u"\u2014 even offline."_s});
        second.append({u"highlighter"_s, u"Highlights, All in One Place"_s,
                       u"Question and explanation highlights now show together in a single panel, with a count "
                       u"right on the question card."_s});
        return QList<WhatsNewEntry>{{u"1.0.10"_s, first}, {u"1.0.12"_s, second}};
    }();
    return table;
}

std::optional<WhatsNewEntry> WhatsNewService::entryFor(const QString &version)
{
    for (const WhatsNewEntry &entry : notes()) {
        if (entry.version == version)
            return entry;
    }
    return std::nullopt;
}

QString WhatsNewService::currentVersion()
{
    if (versionOverride())
        return *versionOverride();
    // The platform's version comes before the one built in, which serves where the platform offers
    // no AppInfo.
    if (const AppInfo *info = PlatformServices::instance().appInfo())
        return info->version();
    return BuildInfo::version();
}

void WhatsNewService::setVersionForTesting(std::optional<QString> version)
{
    versionOverride() = std::move(version);
}

QCoro::Task<> WhatsNewService::maybeShow(SecureStore *store, QString version, Mounted mounted, ShowSheet show)
{
    try {
        if (!store)
            co_return;
        const QString key = QString::fromLatin1(kLastShownKey);
        const SecureStoreRead stored = co_await store->read(key);
        // After a failed read it is unknown whether the notes were shown, so they are not. An
        // absent value is no error and goes on to the write.
        if (stored.isError() || (stored.hasValue() && stored.text() == version))
            co_return;
        // A version without notes is recorded too, since the lookup comes after the write.
        const SecureStoreWrite written = co_await store->write(key, version);
        if (!written.ok())
            co_return;
        const std::optional<WhatsNewEntry> entry = entryFor(version);
        if (!entry || entry->items.isEmpty())
            co_return;
        // Asked after both waits on the store, because the screen may have gone in the meantime.
        if (!mounted || !mounted() || !show)
            co_return;
        QCoro::Task<> shown = show(*entry);
        co_await std::move(shown);
    } catch (const std::exception &e) {
        logLine("APP", u"what's new not shown: "_s + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> WhatsNewService::showSheet(QPointer<DialogHost> dialogs, WhatsNewEntry entry)
{
    // The QPointer turns null when the host is destroyed, so a late start ends here.
    if (!dialogs)
        co_return;
    const QUrl content = Navigator::moduleUrl(u"features/home/widgets/WhatsNewSheet.qml"_s);
    const QVariantMap properties{{u"version"_s, entry.version}};
    QPointer<NavResult> result = dialogs->showSheet(content, properties, true);
    const std::optional<QVariant> answer = co_await NavResult::wait(result);
    Q_UNUSED(answer);
}
