#include "features/home/presentation/home_controller.h"

#include "core/auth/session_manager.h"
#include "core/state/user_prefs.h"
#include "features/flashcards/data/flashcard_repository.h"
#include "features/home/presentation/learn_tab_controller.h"
#include "features/home/presentation/main_shell_controller.h"
#include "features/stats/data/stats_repository.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
const char *const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The product's initial, for an avatar without a name or an e-mail to take letters from.
const QString kProductInitial = u"T"_s;

QString localPart(const QString &email)
{
    const qsizetype at = email.indexOf(u'@');
    return at < 0 ? email : email.left(at);
}

QString plural(qint64 n, const QString &word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : u"s"_s);
}
} // namespace

HomeController::HomeController(QObject *parent)
    : ScreenController(parent)
{
    recompute();
}

HomeController::HomeController(AppServices services, QObject *parent)
    : ScreenController(std::move(services), parent)
{
    follow();
    recompute();
}

void HomeController::onServicesChanged()
{
    follow();
    recompute();
}

void HomeController::follow()
{
    for (const QMetaObject::Connection &c : std::as_const(m_follows))
        disconnect(c);
    m_follows.clear();
    if (SessionManager *session = services().session)
        m_follows.append(connect(session, &SessionManager::changed, this, &HomeController::recompute));
    if (UserPrefs *prefs = services().userPrefs)
        m_follows.append(connect(prefs, &UserPrefs::changed, this, &HomeController::recompute));
    m_follows.append(
        connect(this, &AsyncStateObject::stateChanged, this, &HomeController::recompute, Qt::UniqueConnection));
}

void HomeController::setClock(std::function<QDateTime()> now)
{
    m_clock = std::move(now);
    recompute();
}

void HomeController::setTabSwitcher(std::function<void(int)> switchTab)
{
    m_switchTab = std::move(switchTab);
}

void HomeController::setSegmentOpener(std::function<void()> openSegment)
{
    m_openSegment = std::move(openSegment);
}

QDateTime HomeController::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void HomeController::onStart()
{
    load();
}

void HomeController::onRefresh()
{
    load();
}

QCoro::Task<> HomeController::load()
{
    return launch(u"home"_s, {.key = u"load"_s}, &HomeController::_load);
}

QCoro::Task<> HomeController::_load(ScreenRun<HomeController> self)
{
    StatsRepository *stats = self->services().stats.get();
    FlashcardRepository *flashcards = self->services().flashcards.get();
    // Both requests go out before either answer is awaited.
    const QString step = u"all"_s;
    std::optional<QCoro::Task<std::optional<AnalyticsData>>> analyticsCall;
    std::optional<QCoro::Task<std::optional<AnkingStats>>> cardsCall;
    if (stats)
        analyticsCall.emplace(stats->getAnalytics(step));
    if (flashcards)
        cardsCall.emplace(flashcards->getStats());
    std::optional<AnalyticsData> analytics;
    std::optional<AnkingStats> cards;
    if (analyticsCall)
        analytics = co_await std::move(*analyticsCall);
    if (cardsCall)
        cards = co_await std::move(*cardsCall);
    if (!self)
        co_return;
    self->m_analytics = std::move(analytics);
    self->m_cards = cards;
    self->showData(QVariant(true));
    self->recompute();
}

void HomeController::studyFlashcards()
{
    if (!m_cards || m_cards->due <= 0)
        return;
    if (m_switchTab)
        m_switchTab(2);
    else
        MainShellController::switchTab(2);
    if (m_openSegment)
        m_openSegment();
    else
        LearnTabController::openSegment();
}

void HomeController::practice()
{
    if (m_switchTab)
        m_switchTab(1);
    else
        MainShellController::switchTab(1);
}

void HomeController::recompute()
{
    const QDateTime moment = now();
    const QDate today = moment.date();

    // Header.
    const QString email = services().session ? services().session->emailText() : QString();
    const QString username = services().userPrefs ? services().userPrefs->username() : QString();
    QString name;
    if (!username.isEmpty())
        name = username;
    else if (!email.isEmpty())
        name = firstName(email);
    const QString hello = greeting(moment.time().hour());
    m_title = name.isEmpty() ? hello : hello + u", "_s + name;
    m_dateLabel = todayLabel(today);
    if (!username.isEmpty())
        m_avatar = services().userPrefs->initials();
    else if (!email.isEmpty())
        m_avatar = initials(email);
    else
        m_avatar = kProductInitial;
    if (m_avatar.isEmpty())
        m_avatar = kProductInitial;

    // Hero card.
    const qint64 answered = m_analytics ? m_analytics->overall.answered : 0;
    m_heroEmpty = answered == 0;
    const double accuracy = std::clamp(m_analytics ? m_analytics->overall.accuracy : 0.0, 0.0, 100.0);
    m_ringProgress = accuracy / 100.0;
    m_ringTone = toneOf(accuracy);
    m_accuracyText = accuracyLabel(accuracy);
    m_answeredText = comma(answered);
    const QList<DayStat> days = m_analytics ? m_analytics->byDay : QList<DayStat>();
    const int streak = computeStreak(days, today);
    m_streakValue = streak < 1 ? u"\u2014"_s : QString::number(streak) + (streak == 1 ? u" day"_s : u" days"_s);
    m_streakLabel = streak < 1 ? u"no streak yet"_s : u"current streak"_s;
    m_blocksText = comma(m_analytics ? m_analytics->overall.blocksDone : 0);

    // Today: while loading the previous counts keep the icon and the action.
    const qint64 due = m_cards ? m_cards->due : 0;
    const qint64 reviews = m_cards ? m_cards->dueReviews : 0;
    const qint64 fresh = m_cards ? m_cards->newCards : 0;
    m_flashDue = due > 0;
    if (loading()) {
        m_flashTitle = u"Checking flashcards\u2026"_s;
        m_flashSubtitle = u" "_s;
    } else if (due > 0) {
        m_flashTitle = plural(due, u"flashcard"_s) + u" due"_s;
        m_flashSubtitle = plural(reviews, u"review"_s) + u"  \u00b7  "_s + QString::number(fresh) + u" new"_s;
    } else {
        m_flashTitle = u"All caught up"_s;
        m_flashSubtitle = u"No flashcards due right now"_s;
    }

    // Week.
    QList<WeekDayRow> rows;
    qint64 total = 0;
    for (const QDate &day : last7(today)) {
        WeekDayRow row;
        row.day = dayKey(day);
        row.weekday = QString::fromLatin1(kWeekdays[day.dayOfWeek() - 1]);
        row.count = answeredOn(day, days);
        row.today = day == today;
        row.countText = row.count <= 0 ? QString() : row.count >= 100 ? u"99+"_s : QString::number(row.count);
        row.smallText = row.count >= 100;
        row.whiteText = row.count >= 40;
        row.fill = cellFill(row.count);
        row.border = row.today        ? WeekDayRow::accentBorder
                     : row.count == 0 ? WeekDayRow::themeBorder
                                      : WeekDayRow::noBorder;
        row.todayDot = row.today && row.count == 0;
        row.activeDot = row.count >= 1;
        total += row.count;
        rows.append(row);
    }
    if (rows != m_week.rows())
        m_week.replaceAll(rows);
    m_showWeekPill = !loading() && total > 0;
    m_weekPill = QString::number(total) + u" Qs this week"_s;
    Q_EMIT textsChanged();
}

QString HomeController::greeting(int hour)
{
    if (hour < 12)
        return u"Good morning"_s;
    if (hour < 17)
        return u"Good afternoon"_s;
    return u"Good evening"_s;
}

QString HomeController::todayLabel(const QDate &day)
{
    if (!day.isValid())
        return QString();
    return QString::fromLatin1(kWeekdays[day.dayOfWeek() - 1]) + u", "_s + QString::number(day.day()) + u' ' +
           QString::fromLatin1(kMonths[day.month() - 1]);
}

QString HomeController::firstName(const QString &email)
{
    const QString local = localPart(email);
    static const QRegularExpression separators(u"[._\\-]"_s);
    const qsizetype cut = local.indexOf(separators);
    const QString token = cut < 0 ? local : local.left(cut);
    if (token.isEmpty())
        return QString();
    return token.left(1).toUpper() + token.mid(1);
}

QString HomeController::initials(const QString &email)
{
    static const QRegularExpression separators(u"[._\\-]"_s);
    const QStringList tokens = localPart(email).split(separators);
    if (tokens.size() >= 2) {
        if (tokens.at(0).isEmpty() || tokens.at(1).isEmpty())
            return kProductInitial;
        return (tokens.at(0).left(1) + tokens.at(1).left(1)).toUpper();
    }
    const QString only = tokens.value(0);
    if (only.isEmpty())
        return kProductInitial;
    return only.left(2).toUpper();
}

QString HomeController::comma(qint64 n)
{
    const bool negative = n < 0;
    QString digits = QString::number(n);
    if (negative)
        digits.remove(0, 1);
    QString out;
    const qsizetype size = digits.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (i > 0 && (size - i) % 3 == 0)
            out += u',';
        out += digits.at(i);
    }
    return negative ? u"-"_s + out : out;
}

HomeController::Tone HomeController::toneOf(double clampedAccuracy)
{
    if (clampedAccuracy >= 70.0)
        return Green;
    if (clampedAccuracy >= 50.0)
        return Amber;
    return Red;
}

QString HomeController::accuracyLabel(double accuracy)
{
    const double clamped = std::clamp(std::isfinite(accuracy) ? accuracy : 0.0, 0.0, 100.0);
    return QString::number(std::lround(clamped)) + u'%';
}

QString HomeController::dayKey(const QDate &day)
{
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

int HomeController::computeStreak(const QList<DayStat> &days, const QDate &today)
{
    QHash<QString, qint64> sums;
    for (const DayStat &d : days)
        sums[d.date.left(10)] += d.answered;
    int streak = 0;
    for (int i = 0; i < 90; ++i) {
        if (sums.value(dayKey(today.addDays(-i))) > 0)
            ++streak;
        else if (i > 0)
            break;
    }
    return streak;
}

QList<QDate> HomeController::last7(const QDate &today)
{
    QList<QDate> days;
    for (int k = 6; k >= 0; --k)
        days.append(today.addDays(-k));
    return days;
}

qint64 HomeController::answeredOn(const QDate &day, const QList<DayStat> &days)
{
    const QString key = dayKey(day);
    for (const DayStat &d : days)
        if (d.date.startsWith(key))
            return d.answered;
    return 0;
}

double HomeController::cellFill(qint64 count)
{
    if (count >= 80)
        return 1.0;
    if (count >= 40)
        return 0.82;
    if (count >= 15)
        return 0.55;
    if (count >= 1)
        return 0.25;
    return 0.0;
}
