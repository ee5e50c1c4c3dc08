#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/presentation/quiz_highlight_rules.h"
#include "features/qbank/presentation/quiz_mark_target.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QuizRepository;

// One row of the highlights panel: the highlight's text (plain, "(No text)" when empty) in its colour.
struct QuizHighlightRow {
    Q_GADGET
    Q_PROPERTY(QString highlightId MEMBER highlightId)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString color MEMBER color)
    Q_PROPERTY(bool removable MEMBER removable)

public:
    QString highlightId;
    QString text;
    // "yellow", "green", "blue" or "pink" (anything else is drawn as yellow).
    QString color;
    bool removable = false;

    friend bool operator==(const QuizHighlightRow &, const QuizHighlightRow &) = default;
};

// The question screen's highlights: every highlight known per question (fetched once per question), the colour
// pill a selection in a question page brings up (four colours, or a remove bar when the selection or a tapped mark
// is a saved highlight), the commit of a colour with a temporary id until the repository answers with the real
// one, removal, the panel that lists a question's highlights by zone, and the count the header badge shows.
//
// The quiz screen's state owns it and hands it what it needs of the screen through Hooks; the two question pages
// attach their mark targets by zone. A page that is not there (or has no target yet) is skipped: the highlight is
// still saved and listed, only no mark is shown. Every continuation after a wait checks that this object exists.
class QuizHighlights : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the quiz screen's state")
    Q_PROPERTY(bool pillVisible READ pillVisible NOTIFY pillChanged)
    // The pill is the remove bar of a saved highlight (else it offers the colours).
    Q_PROPERTY(bool pillRemoveMode READ pillRemoveMode NOTIFY pillChanged)
    Q_PROPERTY(QString pillZone READ pillZone NOTIFY pillChanged)
    // The colour pill also offers "Remove highlight" and "Manage highlights": its zone holds a highlight.
    Q_PROPERTY(bool pillOffersManage READ pillOffersManage NOTIFY pillChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY pillChanged)
    Q_PROPERTY(QStringList colours READ colours CONSTANT)
    // ---- the panel, filled when it opens
    Q_PROPERTY(qint64 panelQid READ panelQid NOTIFY panelChanged)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY panelChanged)
    Q_PROPERTY(RowListModelBase *panelQuestionRows READ panelQuestionRows CONSTANT)
    Q_PROPERTY(RowListModelBase *panelExplanationRows READ panelExplanationRows CONSTANT)

public:
    using Json = nlohmann::ordered_json;

    static inline const QString markFailed = QStringLiteral("Couldn't highlight that text. Try selecting it again.");
    static constexpr std::chrono::milliseconds markFailedDuration{2000};

    // What the highlights need of the screen.
    struct Hooks {
        std::function<QuizRepository *()> repository;
        std::function<QString()> bankKey;
        // The question on screen.
        std::function<std::optional<qint64>()> currentQid;
        std::function<void(const QString &, std::chrono::milliseconds)> snackbar;
        // Opens the panel sheet (the rows are filled already).
        std::function<void(qint64)> openPanel;
    };

    explicit QuizHighlights(Hooks hooks, QObject *parent = nullptr);
    ~QuizHighlights() override;

    // Highlights for the self-test's previews of the pill and the panel: two highlights of question 1, the pill
    // offering colours, the panel filled.
    static QuizHighlights *makePreview(QObject *parent);

    // ---- the pages
    // The page of a zone ("question" or "explanation"): a mark target itself, or a view whose `markTarget`
    // property holds one (followed when it changes); null detaches it. A page without a target shows no marks.
    Q_INVOKABLE void attachZone(const QString &zone, QObject *page);
    QuizMarkTarget *_webForZone(const QString &zone) const;

    // ---- the state, read by tests
    const std::vector<Json> &_hlsOf(qint64 qid) const;
    const QSet<qint64> &_hlFetched() const { return m_fetched; }
    const QHash<QString, QString> &_hlIdMap() const { return m_idMap; }
    bool _hlBusy() const { return m_busy; }
    const QString &_pillText() const { return m_pillText; }
    qint64 _pillQid() const { return m_pillQid; }
    const std::optional<QString> &_pillRemoveId() const { return m_pillRemoveId; }
    std::optional<int> _selStart() const { return m_selStart; }
    std::optional<int> _selEnd() const { return m_selEnd; }
    // Detached work under way (fetches, commits, removals); tests wait for 0.
    int running() const { return m_tasks.running(); }

    // ---- the rules
    void _fetchHighlightsIfNeeded(qint64 qid);
    std::vector<Json> _hlsForZone(qint64 qid, const QString &zone) const;
    // The same as a zone page's input: maps with "id", "zone", "selected_text", "color" (and what else came).
    QVariantList zoneHighlights(qint64 qid, const QString &zone) const;
    // The header badge: the question's highlights in both zones.
    Q_INVOKABLE int countFor(qint64 qid) const;
    std::optional<QString> _overlappingHighlightId(qint64 qid, const QString &zone, const QString &text) const;

    void _onWebTextSelected(qint64 qid, const QString &zone, const QString &text, int start, int end);
    void _onHighlightMarkTap(qint64 qid, const QString &id);
    void _showHighlightPill(qint64 qid, const QString &zone, const QString &text,
                            std::optional<QString> forceRemoveId = std::nullopt);
    void _dismissHighlightPill();
    void _hideHighlightPill();
    QCoro::Task<> _commitHighlightColor(QString color);
    QCoro::Task<> _removeHighlight(qint64 qid, QString id);
    void _showHighlightsPanel(qint64 qid);

    // ---- QML
    bool pillVisible() const { return m_pillShown; }
    bool pillRemoveMode() const { return m_pillShown && m_pillRemoveId.has_value(); }
    QString pillZone() const { return m_pillZone; }
    bool pillOffersManage() const;
    bool busy() const { return m_busy; }
    static QStringList colours() { return QuizHighlightRules::colours(); }
    qint64 panelQid() const { return m_panelQid; }
    QString panelTitle() const { return m_panelTitle; }
    RowListModelBase *panelQuestionRows() { return &m_panelQuestion; }
    RowListModelBase *panelExplanationRows() { return &m_panelExplanation; }
    const RowListModel<QuizHighlightRow> &panelRows(const QString &zone) const;

    // A zone page's callbacks, with the question the page shows.
    Q_INVOKABLE void textSelected(qint64 qid, const QString &zone, const QString &text, int start, int end)
    {
        _onWebTextSelected(qid, zone, text, start, end);
    }
    Q_INVOKABLE void selectionCleared();
    Q_INVOKABLE void markTapped(qint64 qid, const QString &id) { _onHighlightMarkTap(qid, id); }
    // The pill's buttons.
    Q_INVOKABLE void commitColour(const QString &color);
    // "Remove" of the remove bar.
    Q_INVOKABLE void removeFromBar();
    // "Remove highlight" of the colour pill.
    Q_INVOKABLE void removeFromPill();
    // "Manage" and "Manage highlights".
    Q_INVOKABLE void manage();
    // "Cancel" and "Close".
    Q_INVOKABLE void dismissPill() { _dismissHighlightPill(); }
    // The header badge.
    Q_INVOKABLE void showPanel(qint64 qid) { _showHighlightsPanel(qid); }
    // A panel row's "Remove" (after the sheet closed).
    Q_INVOKABLE void removeFromPanel(qint64 qid, const QString &id);

Q_SIGNALS:
    // The lists changed (the screen rebuilds: badge, page inputs).
    void changed();
    void pillChanged();
    void panelChanged();

private Q_SLOTS:
    void pageTargetChanged();

private:
    static QuizMarkTarget *markTargetOf(QObject *page);
    static QCoro::Task<> fetchRun(QPointer<QuizHighlights> self, QuizRepository *repository, qint64 qid,
                                  QString bankKey);
    static QCoro::Task<> persistRun(QPointer<QuizHighlights> self, QString color, qint64 qid, QString tmp, QString text,
                                    QString zone);
    std::vector<Json> &listOf(qint64 qid) { return m_hls[qid]; }
    QString resolved(const QString &id) const { return m_idMap.value(id, id); }
    QList<PageHighlight> pageList(qint64 qid, const QString &zone) const;
    QList<QuizHighlightRow> rowsFor(qint64 qid, const QString &zone) const;

    Hooks m_hooks;
    QHash<qint64, std::vector<Json>> m_hls;
    QSet<qint64> m_fetched;
    QString m_pillText;
    bool m_pillShown = false;
    QString m_pillZone;
    qint64 m_pillQid = 0;
    std::optional<QString> m_pillRemoveId;
    bool m_busy = false;
    QHash<QString, QString> m_idMap;
    // Temporary ids removed while their save was out: the id the save returns is deleted again.
    QSet<QString> m_removedWhileSaving;
    std::optional<int> m_selStart;
    std::optional<int> m_selEnd;
    QPointer<QObject> m_questionPage;
    QPointer<QObject> m_explanationPage;
    QPointer<QuizMarkTarget> m_questionTarget;
    QPointer<QuizMarkTarget> m_explanationTarget;

    qint64 m_panelQid = 0;
    QString m_panelTitle;
    RowListModel<QuizHighlightRow> m_panelQuestion;
    RowListModel<QuizHighlightRow> m_panelExplanation;

    DetachedTasks m_tasks;
};
