#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/flashcards/models/anking_stats.h"
#include "features/home/models/week_day_row.h"
#include "features/stats/models/analytics_data.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The Home tab's dashboard: the all-banks analytics and the flashcard counters, loaded together, and every text
// the tab shows from them, the session's e-mail and the display name. It never shows an error: a failed request
// leaves its value empty. Texts that depend on the time (greeting, date, today, streak, week) are computed again
// on every change and when the window is activated (recompute()).
class HomeController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY textsChanged)
    Q_PROPERTY(QString avatarText READ avatarText NOTIFY textsChanged)
    Q_PROPERTY(bool heroEmpty READ heroEmpty NOTIFY textsChanged)
    Q_PROPERTY(double ringProgress READ ringProgress NOTIFY textsChanged)
    Q_PROPERTY(int ringTone READ ringTone NOTIFY textsChanged)
    Q_PROPERTY(QString accuracyText READ accuracyText NOTIFY textsChanged)
    Q_PROPERTY(QString answeredText READ answeredText NOTIFY textsChanged)
    Q_PROPERTY(QString streakValue READ streakValue NOTIFY textsChanged)
    Q_PROPERTY(QString streakLabel READ streakLabel NOTIFY textsChanged)
    Q_PROPERTY(QString blocksText READ blocksText NOTIFY textsChanged)
    Q_PROPERTY(QString flashTitle READ flashTitle NOTIFY textsChanged)
    Q_PROPERTY(QString flashSubtitle READ flashSubtitle NOTIFY textsChanged)
    Q_PROPERTY(bool flashDue READ flashDue NOTIFY textsChanged)
    Q_PROPERTY(RowListModelBase *week READ week CONSTANT)
    Q_PROPERTY(bool showWeekPill READ showWeekPill NOTIFY textsChanged)
    Q_PROPERTY(QString weekPill READ weekPill NOTIFY textsChanged)
    QML_ELEMENT

public:
    // The ring's colour by the clamped, unrounded accuracy.
    enum Tone { Red = 0, Amber = 1, Green = 2 };
    Q_ENUM(Tone)

    explicit HomeController(QObject *parent = nullptr);
    explicit HomeController(AppServices services, QObject *parent = nullptr);

    // Loads the analytics ("all") and the counters (the defaults) at once and publishes both when both are in.
    QCoro::Task<> load();

    // The flashcard tile's action: the Learn tab's flashcards; the practice tile: the bank list.
    Q_INVOKABLE void studyFlashcards();
    Q_INVOKABLE void practice();
    // The texts again, for a new hour or day (the window came back).
    Q_INVOKABLE void recompute();

    // Tests: the clock, and what the tiles call instead of the shell's and the Learn tab's entry points.
    void setClock(std::function<QDateTime()> now);
    void setTabSwitcher(std::function<void(int)> switchTab);
    void setSegmentOpener(std::function<void()> openSegment);

    const std::optional<AnalyticsData> &analytics() const { return m_analytics; }
    const std::optional<AnkingStats> &cards() const { return m_cards; }

    QString title() const { return m_title; }
    QString dateLabel() const { return m_dateLabel; }
    QString avatarText() const { return m_avatar; }
    bool heroEmpty() const { return m_heroEmpty; }
    double ringProgress() const { return m_ringProgress; }
    int ringTone() const { return m_ringTone; }
    QString accuracyText() const { return m_accuracyText; }
    QString answeredText() const { return m_answeredText; }
    QString streakValue() const { return m_streakValue; }
    QString streakLabel() const { return m_streakLabel; }
    QString blocksText() const { return m_blocksText; }
    QString flashTitle() const { return m_flashTitle; }
    QString flashSubtitle() const { return m_flashSubtitle; }
    bool flashDue() const { return m_flashDue; }
    RowListModelBase *week() { return &m_week; }
    const RowListModel<WeekDayRow> &weekRows() const { return m_week; }
    bool showWeekPill() const { return m_showWeekPill; }
    QString weekPill() const { return m_weekPill; }

    // ---- the rules, each on its own
    static QString greeting(int hour);
    static QString todayLabel(const QDate &day);
    static QString firstName(const QString &email);
    // "T" (the product's initial) when the local part has an empty token where a letter is taken.
    static QString initials(const QString &email);
    static QString comma(qint64 n);
    static Tone toneOf(double clampedAccuracy);
    // The centre of the ring: the clamped accuracy rounded half away from zero, then "%".
    static QString accuracyLabel(double accuracy);
    // The consecutive days with activity up to today (today without activity neither counts nor breaks), stepping
    // back by calendar days from today: 0 to 90.
    static int computeStreak(const QList<DayStat> &days, const QDate &today);
    // The last seven calendar days, oldest first, today last.
    static QList<QDate> last7(const QDate &today);
    // The first entry of the day (entries are not summed here).
    static qint64 answeredOn(const QDate &day, const QList<DayStat> &days);
    static double cellFill(qint64 count);
    static QString dayKey(const QDate &day);

Q_SIGNALS:
    void textsChanged();

private:
    void onStart() override;
    void onRefresh() override;
    void onServicesChanged() override;
    static QCoro::Task<> _load(ScreenRun<HomeController> self);
    void follow();
    QDateTime now() const;

    std::optional<AnalyticsData> m_analytics;
    std::optional<AnkingStats> m_cards;
    std::function<QDateTime()> m_clock;
    std::function<void(int)> m_switchTab;
    std::function<void()> m_openSegment;
    QList<QMetaObject::Connection> m_follows;

    QString m_title;
    QString m_dateLabel;
    QString m_avatar;
    bool m_heroEmpty = true;
    double m_ringProgress = 0.0;
    int m_ringTone = Red;
    QString m_accuracyText;
    QString m_answeredText;
    QString m_streakValue;
    QString m_streakLabel;
    QString m_blocksText;
    QString m_flashTitle;
    QString m_flashSubtitle;
    bool m_flashDue = false;
    RowListModel<WeekDayRow> m_week{"day"};
    bool m_showWeekPill = false;
    QString m_weekPill;
};
