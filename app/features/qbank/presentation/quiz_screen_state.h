#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "core/util/insertion_ordered.h"
#include "features/qbank/presentation/quiz_clock.h"
#include "features/qbank/presentation/quiz_highlights.h"
#include "features/qbank/presentation/quiz_media.h"
#include "features/qbank/presentation/quiz_rows.h"
#include "features/qbank/presentation/quiz_screen_args.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

class NavResult;
struct DialogRequest;
class QuizRepository;

// The question screen's state and logic (QuizScreen.qml draws it): one block of questions answered in tutor or timed
// mode, with the look-ahead of questions, answering and reveal, the clock with its checkpoints and time-up, leaving
// and ending the block, the hand-over to the block summary and the review walk, the navigator, the tool sheets and
// the text zoom. Its maps and sets keep insertion order, on which "first" rules depend.
//
// The arguments are set once, when the screen is made (initState); start() after the first frame starts the
// session (the question, reflections, favourites and clock). Every write is started without waiting, except the
// note and the completion of the block. Every continuation after a wait first checks that the screen still exists.
class QuizScreenState : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    // ---- frame and app bar
    Q_PROPERTY(QString bankName READ bankName NOTIFY changed)
    Q_PROPERTY(QString bankKey READ bankKey NOTIFY changed)
    Q_PROPERTY(int mediaStep READ mediaStep NOTIFY changed)
    Q_PROPERTY(bool isTutor READ isTutor NOTIFY changed)
    Q_PROPERTY(bool reviewMode READ reviewMode NOTIFY changed)
    Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString timerText READ timerText NOTIFY elapsedChanged)
    Q_PROPERTY(bool isFlagged READ isFlagged NOTIFY changed)
    Q_PROPERTY(bool hasNote READ hasNote NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int answeredCount READ answeredCount NOTIFY changed)
    Q_PROPERTY(int flaggedCount READ flaggedCount NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString navigatorHeader READ navigatorHeader NOTIFY changed)
    // ---- body: "question" (the current one), "kept" (the one shown before, while the next loads), "error",
    // "spinner"
    Q_PROPERTY(QString bodyView READ bodyView NOTIFY changed)
    Q_PROPERTY(bool contentTouchable READ contentTouchable NOTIFY changed)
    Q_PROPERTY(bool loadingLine READ loadingLine NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // ---- the question card
    Q_PROPERTY(qint64 shownQuestionId READ shownQuestionId NOTIFY changed)
    Q_PROPERTY(QString questionTitle READ questionTitle NOTIFY changed)
    Q_PROPERTY(QString questionIdText READ questionIdText NOTIFY changed)
    Q_PROPERTY(bool isSata READ isSata NOTIFY changed)
    Q_PROPERTY(QString questionHtml READ questionHtml NOTIFY changed)
    Q_PROPERTY(QString hintHtml READ hintHtml NOTIFY changed)
    Q_PROPERTY(bool hintShown READ hintShown NOTIFY changed)
    Q_PROPERTY(QString optionsCaption READ optionsCaption NOTIFY changed)
    Q_PROPERTY(bool sataSubmitVisible READ sataSubmitVisible NOTIFY changed)
    Q_PROPERTY(bool sataSubmitEnabled READ sataSubmitEnabled NOTIFY changed)
    Q_PROPERTY(bool singleSubmitVisible READ singleSubmitVisible NOTIFY changed)
    Q_PROPERTY(bool singleSubmitEnabled READ singleSubmitEnabled NOTIFY changed)
    // ---- the result section
    Q_PROPERTY(bool resultVisible READ resultVisible NOTIFY changed)
    // "omitted", "correct" or "incorrect".
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(QString outcomeTitle READ outcomeTitle NOTIFY changed)
    Q_PROPERTY(QString correctPercentText READ correctPercentText NOTIFY changed)
    Q_PROPERTY(QString explanationHtml READ explanationHtml NOTIFY changed)
    Q_PROPERTY(bool showsReflections READ showsReflections NOTIFY changed)
    // ---- the bottom bar: "next", "submit" or "done"
    Q_PROPERTY(bool prevEnabled READ prevEnabled NOTIFY changed)
    Q_PROPERTY(QString mainButton READ mainButton NOTIFY changed)
    // ---- text size
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
    Q_PROPERTY(QString fontScalePercent READ fontScalePercent NOTIFY textScaleChanged)
    Q_PROPERTY(bool canShrink READ canShrink NOTIFY textScaleChanged)
    Q_PROPERTY(bool canEnlarge READ canEnlarge NOTIFY textScaleChanged)
    Q_PROPERTY(bool showsReset READ showsReset NOTIFY textScaleChanged)
    Q_PROPERTY(bool isPinching READ isPinching NOTIFY pinchingChanged)
    Q_PROPERTY(QString dictionaryName READ dictionaryName CONSTANT)
    // ---- lists
    Q_PROPERTY(RowListModelBase *options READ options CONSTANT)
    Q_PROPERTY(RowListModelBase *navigatorCells READ navigatorCells CONSTANT)
    Q_PROPERTY(RowListModelBase *reflectionChips READ reflectionChips CONSTANT)
    Q_PROPERTY(RowListModelBase *references READ references CONSTANT)
    // ---- highlights: the pill, the panel and the lists of the question shown
    Q_PROPERTY(QuizHighlights *highlights READ highlights CONSTANT)
    Q_PROPERTY(int highlightCount READ highlightCount NOTIFY changed)
    Q_PROPERTY(QVariantList questionHighlights READ questionHighlights NOTIFY changed)
    Q_PROPERTY(QVariantList explanationHighlights READ explanationHighlights NOTIFY changed)
    // ---- media in the question: what a tapped link or image opens, and saving to the library
    Q_PROPERTY(QuizMedia *media READ media CONSTANT)
    QML_ELEMENT

public:
    // The reflection reasons, in display order: code and chip label.
    struct Reason {
        QString code;
        QString label;
    };
    static const QList<Reason> &reasons();
    static inline const QString summaryScreen = QStringLiteral("BlockSummaryScreen");
    static inline const QString noteSaveFailed = QStringLiteral("Your note could not be saved.");

    explicit QuizScreenState(QObject *parent = nullptr);
    explicit QuizScreenState(AppServices services, QObject *parent = nullptr);
    ~QuizScreenState() override;

    // The clock the screen uses (tests tick their own); set before start().
    void setClock(QuizClock *clock);
    QuizClock *clock() const { return m_clock; }

    // ---- arguments and initState
    QVariantMap arguments() const { return m_argumentMap; }
    void setArguments(const QVariantMap &arguments);
    void setArgs(QuizScreenArgs args);
    const QuizScreenArgs &args() const { return m_args; }

    // ---- the state (Part names), read by tests
    int _currentIndex() const { return m_currentIndex; }
    std::optional<qint64> _currentQid() const;
    const QuizQuestion *_currentQ() const;
    int _total() const { return int(m_args.questionIds.size()); }
    bool _isTutor() const { return m_args.mode == QLatin1String("tutor"); }
    bool _revealOnAnswer() const { return _isTutor() || m_args.revealAnswers; }
    bool _isRevealed() const;
    const InsertionOrderedMap<qint64, QuizQuestion> &_questions() const { return m_questions; }
    bool _loading() const { return m_loading; }
    const std::optional<QString> &_error() const { return m_error; }
    const InsertionOrderedMap<qint64, qint64> &_answers() const { return m_answers; }
    const InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>> &_sataPicks() const { return m_sataPicks; }
    const InsertionOrderedMap<qint64, bool> &_correctness() const { return m_correctness; }
    const InsertionOrderedMap<qint64, qint64> &_pendingSelection() const { return m_pendingSelection; }
    const InsertionOrderedSet<qint64> &_revealed() const { return m_revealed; }
    const InsertionOrderedSet<qint64> &_flagged() const { return m_flagged; }
    const InsertionOrderedMap<qint64, QString> &_notes() const { return m_notes; }
    const InsertionOrderedSet<qint64> &_noteRequested() const { return m_noteRequested; }
    const std::optional<qint64> &_shownQid() const { return m_shownQid; }
    const InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>> &_struckOut() const { return m_struckOut; }
    const InsertionOrderedSet<qint64> &_hintShown() const { return m_hintShown; }
    bool _reviewMode() const { return m_reviewMode; }
    const std::optional<QList<qint64>> &_reviewIds() const { return m_reviewIds; }
    bool _timeUpShown() const { return m_timeUpShown; }
    const std::optional<qint64> &_limitSeconds() const { return m_limitSeconds; }
    const InsertionOrderedMap<qint64, QString> &_reflections() const { return m_reflections; }
    int _loadGeneration() const { return m_loadGeneration; }
    std::optional<double> _pinchStartGap() const { return m_pinchStartGap; }
    double _pinchStartScale() const { return m_pinchStartScale; }

    // ---- loading (the launched runs may be awaited by tests; the screen drops them)
    QCoro::Task<> _loadQuestion(int index);
    void _goTo(int index);
    QCoro::Task<> _goToWhenReady(int index, qint64 qid);
    void _preload(int start);
    void _resolveTextAnswer(qint64 qid);
    void _fetchNoteIfNeeded(qint64 qid);
    QCoro::Task<> _loadFavorites();
    QCoro::Task<> _loadExistingReflections();

    // ---- answering
    void _onAnswerTap(qint64 answerId);
    void _onSingleSubmit();
    void _onSataSubmit();
    bool _verdictFor(qint64 qid) const;
    void _submitReflection(qint64 qid, const QString &code);
    void _toggleFlag();
    QCoro::Task<> _saveNote(qint64 qid, QString text);

    // ---- the clock and the end of a block
    void _startTimer();
    QString _formatTimer(qint64 seconds) const;
    void _saveElapsed();
    QCoro::Task<> _autoSubmitOnTimeout();
    QCoro::Task<bool> _onWillPop();
    QCoro::Task<> _endBlock(bool skipConfirm = false);
    qint64 _scoreCorrectCount() const;
    QCoro::Task<> _goToSummary();
    // The summary's arguments, in the summary's order (QVariantMap keys by name).
    QVariantMap summaryArguments() const;

    // ---- tools
    QString _buildAskAiPrompt(const QuizQuestion &question) const;
    QCoro::Task<> _onAskAI(qint64 qid);
    void _launchDict(const QString &term);
    QCoro::Task<> _showNoteSheet(qint64 qid);
    QCoro::Task<> _showDictSheet();
    QCoro::Task<> _showTextSizeSheet();
    // The question's media layer (tapped links and images, saving).
    QuizMedia *media() const { return m_media; }
    // A web address in the system browser, mailto: and tel: in the mail or phone application; nothing else.
    void openExternally(const QString &url);
    // The address the dictionary opens for a term (empty for a blank term).
    static QUrl dictionaryUrl(const QString &term);
    static QUrl chatUrl();

    // ---- pinch
    void _onPinchPointerDown(int id, QPointF position);
    void _onPinchPointerMove(int id, QPointF position);
    void _onPinchPointerEnd(int id);
    std::optional<double> _pinchGap() const;
    bool _isPinching() const { return m_pointers.size() > 1; }

    // ---- QML: read
    QString bankName() const { return m_args.bank.name; }
    QString bankKey() const { return m_args.bank.key; }
    int mediaStep() const { return int(m_args.bank.step); }
    bool isTutor() const { return _isTutor(); }
    bool reviewMode() const { return m_reviewMode; }
    int elapsed() const { return m_elapsed; }
    QString timerText() const { return _formatTimer(m_elapsed); }
    bool isFlagged() const;
    bool hasNote() const;
    int currentIndex() const { return m_currentIndex; }
    int total() const { return _total(); }
    int answeredCount() const { return int(m_answers.size()); }
    int flaggedCount() const { return int(m_flagged.size()); }
    QString progressText() const;
    double progress() const;
    QString navigatorHeader() const;
    QString bodyView() const;
    bool contentTouchable() const { return bodyView() == QLatin1String("question"); }
    bool loadingLine() const { return m_loading; }
    QString errorText() const { return m_error.value_or(QString()); }
    qint64 shownQuestionId() const;
    QString questionTitle() const;
    QString questionIdText() const;
    bool isSata() const;
    QString questionHtml() const;
    QString hintHtml() const;
    bool hintShown() const;
    QString optionsCaption() const;
    bool sataSubmitVisible() const;
    bool sataSubmitEnabled() const;
    bool singleSubmitVisible() const;
    bool singleSubmitEnabled() const;
    bool resultVisible() const;
    QString outcome() const;
    QString outcomeTitle() const;
    QString correctPercentText() const;
    QString explanationHtml() const;
    bool showsReflections() const;
    bool prevEnabled() const;
    QString mainButton() const;
    double textScale() const;
    QString fontScalePercent() const;
    bool canShrink() const;
    bool canEnlarge() const;
    bool showsReset() const;
    bool isPinching() const { return _isPinching(); }
    static QString dictionaryName();
    RowListModelBase *options() { return &m_options; }
    RowListModelBase *navigatorCells() { return &m_cells; }
    RowListModelBase *reflectionChips() { return &m_chips; }
    RowListModelBase *references() { return &m_references; }
    const RowListModel<QuizOptionRow> &optionRows() const { return m_options; }
    const RowListModel<QuizNavigatorCell> &cellRows() const { return m_cells; }
    const RowListModel<QuizReflectionChip> &chipRows() const { return m_chips; }
    const RowListModel<QuizReferenceRow> &referenceRows() const { return m_references; }
    QuizHighlights *highlights() const { return m_highlights; }
    int highlightCount() const;
    QVariantList questionHighlights() const;
    QVariantList explanationHighlights() const;

    // ---- QML: act
    Q_INVOKABLE void tapOption(qint64 answerId);
    // The long press (right click, the menu key): crosses the option out, or back in.
    Q_INVOKABLE void crossOutOption(qint64 answerId);
    Q_INVOKABLE void submitSingle() { _onSingleSubmit(); }
    Q_INVOKABLE void submitSata() { _onSataSubmit(); }
    Q_INVOKABLE void toggleHint();
    Q_INVOKABLE void chooseReflection(const QString &code);
    Q_INVOKABLE void toggleFlag() { _toggleFlag(); }
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    // Submit, Done or Next, as the bottom bar shows it.
    Q_INVOKABLE void mainAction();
    Q_INVOKABLE void goToIndex(int index) { _goTo(index); }
    Q_INVOKABLE void retryQuestion();
    // The back action (the bar's arrow, Escape): asks, then closes the quiz.
    Q_INVOKABLE void back();
    Q_INVOKABLE void endBlock();
    Q_INVOKABLE void showTextSizeSheet();
    Q_INVOKABLE void showDictionarySheet();
    Q_INVOKABLE void showNoteSheet();
    Q_INVOKABLE void showLabValues();
    Q_INVOKABLE void askAi();
    // A link tapped in the question's rich text: the media layer first, else the system browser for web addresses.
    Q_INVOKABLE void openLink(const QString &url);
    Q_INVOKABLE void pointerDown(int id, qreal x, qreal y) { _onPinchPointerDown(id, QPointF(x, y)); }
    Q_INVOKABLE void pointerMove(int id, qreal x, qreal y) { _onPinchPointerMove(id, QPointF(x, y)); }
    Q_INVOKABLE void pointerUp(int id) { _onPinchPointerEnd(id); }
    // Ctrl and the wheel: one notch (120) scales by 10 %, from the scale the wheel started at; the scale is stored
    // once the wheel rests.
    Q_INVOKABLE void wheelZoom(qreal angleDelta);
    // A touchpad's pinch: scale relative to where the gesture began; stored when it ends.
    Q_INVOKABLE void pinchGesture(qreal scale, bool active);
    Q_INVOKABLE void enlargeFont();
    Q_INVOKABLE void shrinkFont();
    Q_INVOKABLE void resetFontScale();
    // ---- highlights, for the question shown (the pill and the panel call QuizHighlights)
    // A zone page, to mark and unmark its highlights (see QuizHighlights::attachZone).
    Q_INVOKABLE void attachHighlightPage(const QString &zone, QObject *page) { m_highlights->attachZone(zone, page); }
    Q_INVOKABLE void pageTextSelected(const QString &zone, const QString &text, int start, int end)
    {
        m_highlights->textSelected(shownQuestionId(), zone, text, start, end);
    }
    Q_INVOKABLE void pageSelectionCleared() { m_highlights->selectionCleared(); }
    Q_INVOKABLE void pageHighlightTapped(const QString &id) { m_highlights->markTapped(shownQuestionId(), id); }
    // The header badge.
    Q_INVOKABLE void showHighlights() { m_highlights->showPanel(shownQuestionId()); }
    // The window is closing: a timed block with a limit saves its clock, and the program waits for that write.
    Q_INVOKABLE void windowClosing();

    // How long the wheel rests before the scale is stored.
    void setWheelRest(std::chrono::milliseconds rest) { m_wheelRest.setInterval(rest); }

Q_SIGNALS:
    void argumentsChanged();
    void changed();
    void elapsedChanged();
    void textScaleChanged();
    void pinchingChanged();
    // The body jumps to its top (a move to another question).
    void scrollToTopRequested();
    // The quiz's drawer, image viewers and the like close (time is up).
    void overlaysClosing();

protected:
    void onStart() override;
    void onServicesChanged() override;

private:
    friend class QuizMedia;
    void initState();
    void rebuild();
    void rebuildRows();
    QuizRepository *repository();
    const QuizQuestion *displayed() const;
    std::optional<qint64> idAt(int index) const;
    bool renderable(qint64 qid) const;
    void onTick();
    void watchPrefs();
    void submitSingle(const QuizQuestion &question, qint64 answerId);
    QString optionTextOf(const QuizQuestion &question, qint64 id) const;
    QList<QuizOptionRow> optionRowsFor(const QuizQuestion &question) const;
    QList<QuizNavigatorCell> navigatorCellsNow() const;
    // The review walk of the bottom bar, when the current question is in the summary's list.
    std::optional<qsizetype> walkPosition() const;
    void closeQuiz();
    // Opens a popup of the quiz and remembers it, so that time-up can close it.
    NavResult *openPopup(DialogRequest request);
    void closePopups();
    void followUps(qint64 qid, int index);
    void persistSoon();

    // Launched bodies.
    static QCoro::Task<> loadQuestionRun(ScreenRun<QuizScreenState> self, int index);
    static QCoro::Task<> goToWhenReadyRun(ScreenRun<QuizScreenState> self, int index, qint64 qid);
    static QCoro::Task<> preloadRun(ScreenRun<QuizScreenState> self, qint64 qid);
    static QCoro::Task<> noteRun(ScreenRun<QuizScreenState> self, qint64 qid);
    static QCoro::Task<> favoritesRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> reflectionsRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> saveNoteRun(ScreenRun<QuizScreenState> self, qint64 qid, QString text);
    static QCoro::Task<> timeUpRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> willPopRun(ScreenRun<QuizScreenState> self, std::shared_ptr<bool> answer);
    static QCoro::Task<> backRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> endBlockRun(ScreenRun<QuizScreenState> self, bool skipConfirm);
    static QCoro::Task<> summaryRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> noteSheetRun(ScreenRun<QuizScreenState> self, qint64 qid);
    static QCoro::Task<> dictSheetRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> textSizeSheetRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> labValuesRun(ScreenRun<QuizScreenState> self);
    static QCoro::Task<> highlightsPanelRun(ScreenRun<QuizScreenState> self, qint64 qid);
    void makeHighlights();
    static QCoro::Task<> askAiRun(ScreenRun<QuizScreenState> self, qint64 qid);
    static QCoro::Task<> handleSummaryResult(ScreenRun<QuizScreenState> self, std::optional<QVariant> result);

    QuizScreenArgs m_args;
    QVariantMap m_argumentMap;
    bool m_argsSet = false;

    // The fields, in their order.
    int m_currentIndex = 0;
    bool m_depsReady = false;
    InsertionOrderedMap<qint64, QuizQuestion> m_questions;
    bool m_loading = false;
    std::optional<QString> m_error;
    InsertionOrderedMap<qint64, qint64> m_answers;
    InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>> m_sataPicks;
    InsertionOrderedMap<qint64, bool> m_correctness;
    InsertionOrderedMap<qint64, qint64> m_pendingSelection;
    InsertionOrderedSet<qint64> m_revealed;
    InsertionOrderedSet<qint64> m_flagged;
    InsertionOrderedMap<qint64, QString> m_notes;
    InsertionOrderedSet<qint64> m_noteRequested;
    std::optional<qint64> m_shownQid;
    InsertionOrderedMap<qint64, InsertionOrderedSet<qint64>> m_struckOut;
    InsertionOrderedSet<qint64> m_hintShown;
    QPointer<QuizClock> m_clock;
    std::unique_ptr<QuizClock> m_ownClock;
    int m_elapsed = 0;
    bool m_reviewMode = false;
    std::optional<QList<qint64>> m_reviewIds;
    bool m_timeUpShown = false;
    std::optional<qint64> m_limitSeconds;
    InsertionOrderedMap<qint64, QString> m_reflections;
    int m_loadGeneration = 0;
    InsertionOrderedMap<int, QPointF> m_pointers;
    std::optional<double> m_pinchStartGap;
    double m_pinchStartScale = 1.0;

    // Look-aheads under way, and the questions answered in this session (their stored text answers are old).
    QSet<qint64> m_preloading;
    QSet<qint64> m_answeredHere;
    // The navigator's depth with the quiz on top, taken at the start: closing pops only while the quiz is on top.
    int m_ownDepth = -1;
    QSet<int> m_popups;
    // Ctrl+wheel and the touchpad's pinch, with the one store of the scale when they rest.
    std::optional<double> m_wheelStartScale;
    double m_wheelNotches = 0;
    QTimer m_wheelRest;
    std::optional<double> m_gestureStartScale;
    QMetaObject::Connection m_prefsConnection;

    RowListModel<QuizOptionRow> m_options{"answerId"};
    RowListModel<QuizNavigatorCell> m_cells{"index"};
    RowListModel<QuizReflectionChip> m_chips{"code"};
    RowListModel<QuizReferenceRow> m_references;
    QuizHighlights *m_highlights = nullptr;
    QuizMedia *m_media = nullptr;
};
