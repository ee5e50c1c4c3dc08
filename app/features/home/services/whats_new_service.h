#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class DialogHost;
class SecureStore;

// One note of a release: an icon name (app/assets/icons), a title and a body.
struct WhatsNewItem {
    QString icon;
    QString title;
    QString body;
};

// The notes of one released version, in the order shown.
struct WhatsNewEntry {
    QString version;
    QList<WhatsNewItem> items;
};

// The release notes compiled into the application, shown once per version in a sheet after the shell's first frame
// and on a card of the Home tab until the user closes it. Its memory is two keys of the secure store.
class WhatsNewService {
public:
    static constexpr char kLastShownKey[] = "whats_new_last_shown_version";
    static constexpr char kHomeDismissedKey[] = "whats_new_home_dismissed_version";
    static constexpr char kSheetPopup[] = "WhatsNewSheet";

    using Mounted = std::function<bool()>;
    using ShowSheet = std::function<QCoro::Task<>(WhatsNewEntry)>;

    // Every entry, oldest first.
    static const QList<WhatsNewEntry> &notes();
    // The first entry whose version equals the text exactly.
    static std::optional<WhatsNewEntry> entryFor(const QString &version);
    // The running version as the platform reports it (no build number); a test may set another.
    static QString currentVersion();
    static void setVersionForTesting(std::optional<QString> version);

    // Once per version: records the version (and waits for the write) before it shows anything, then shows the
    // version's notes while `mounted` holds. Every failure ends it silently.
    static QCoro::Task<> maybeShow(SecureStore *store, QString version, Mounted mounted, ShowSheet show);
    // The sheet of an entry; ends when it has closed.
    static QCoro::Task<> showSheet(QPointer<DialogHost> dialogs, WhatsNewEntry entry);
};
