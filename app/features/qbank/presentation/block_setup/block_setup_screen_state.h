/*
 * Declares the state object behind the block setup page: QML reads its properties and calls its
 * invokables, while bankChanged, choicesChanged and searchChanged tell it which group of
 * properties to read again. The user's choices sit in plain fields, and filters() hands them out
 * as one BlockFilters value, which resolveFilteredIds turns into question ids. Text search keeps
 * its own fields beside the choices, with its hits held both as data and as model rows. Longer
 * work is declared as static coroutines that take a run handle. Counting and searching each have
 * their own timer and generation number.
 */
#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/qbank/data/block_setup_prefs.h"
#include "features/qbank/domain/block_builder.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/models/question_search_result.h"
#include "features/qbank/presentation/block_setup/block_setup_meta.h"
#include "features/qbank/presentation/block_setup/one_shot_timer.h"

#include <QColor>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QuizRepository;

// One line of the search result list. As a Q_GADGET it is a plain value without signals, so a
// changed row has to reach QML through the list model that holds it.
struct SearchHitRow {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString styledText MEMBER styledText)
public:
    qint64 id = 0;
    QString title;
    // The snippet (or the title) as escaped styled text: only the matches are marked up.
    QString styledText;
};

// What the filters resolve against: a copy of the screen's choices.
struct BlockFilters {
    qint64 step = 0;
    QString bankKey;
    // An empty optional and an optional holding an empty list are different states: the first
    // leaves subjects unrestricted, the second names no subject at all. Test has_value() and not
    // only the list's size; the same goes for the systems.
    std::optional<QList<qint64>> subjectIds; // none: all subjects
    std::optional<QList<qint64>> systemIds;  // none: all systems
    QStringList difficulties;
    QStringList statuses;

    // Favourites travels as one of the status labels and not as a flag, so the match depends on
    // this exact spelling and case. Renaming the label where statuses are chosen would make this
    // return false.
    bool favourites() const { return statuses.contains(QStringLiteral("Favourites")); }
};

// The question ids that pass the filters, or none when a request failed. Requests go one at a time.
QCoro::Task<std::optional<QSet<qint64>>> resolveFilteredIds(QuizRepository *repository, BlockFilters filters);

// The block setup screen: the bank's metadata and the user's saved choices, the filters and their live count,
// starting a block from the filters, from typed ids or from a search hit.
class BlockSetupScreenState : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QVariant bank READ bankValue WRITE setBankValue NOTIFY bankChanged)
    Q_PROPERTY(QVariant category READ category WRITE setCategory NOTIFY bankChanged)
    Q_PROPERTY(QString bankName READ bankName NOTIFY bankChanged)
    Q_PROPERTY(QString bankCountText READ bankCountText NOTIFY bankChanged)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY searchChanged)

    Q_PROPERTY(bool metaLoaded READ metaLoaded NOTIFY choicesChanged)
    Q_PROPERTY(bool hasSubjects READ hasSubjects NOTIFY choicesChanged)
    Q_PROPERTY(bool hasSystems READ hasSystems NOTIFY choicesChanged)
    Q_PROPERTY(QString subjectLabel READ subjectLabel NOTIFY choicesChanged)
    Q_PROPERTY(QString systemLabel READ systemLabel NOTIFY choicesChanged)
    Q_PROPERTY(int numQuestions READ numQuestions NOTIFY choicesChanged)
    Q_PROPERTY(QString testMode READ testMode NOTIFY choicesChanged)
    Q_PROPERTY(bool timed READ timed NOTIFY choicesChanged)
    Q_PROPERTY(double secondsPerQuestion READ secondsPerQuestion NOTIFY choicesChanged)
    Q_PROPERTY(bool revealAnswersTimed READ revealAnswersTimed NOTIFY choicesChanged)
    Q_PROPERTY(QString revealSubtitle READ revealSubtitle NOTIFY choicesChanged)
    Q_PROPERTY(QString timePerQuestionLabel READ timePerQuestionLabel NOTIFY choicesChanged)
    Q_PROPERTY(QString difficultyLabel READ difficultyLabel NOTIFY choicesChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY choicesChanged)
    Q_PROPERTY(bool counting READ counting NOTIFY choicesChanged)
    Q_PROPERTY(qint64 availableCount READ availableCount NOTIFY choicesChanged)
    Q_PROPERTY(QString availableText READ availableText NOTIFY choicesChanged)

    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(QString searchError READ searchError NOTIFY searchChanged)
    Q_PROPERTY(bool searchHasMore READ searchHasMore NOTIFY searchChanged)
    Q_PROPERTY(bool searchLoadingMore READ searchLoadingMore NOTIFY searchChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchChanged)
    Q_PROPERTY(bool searchFieldShort READ searchFieldShort NOTIFY searchChanged)
    Q_PROPERTY(QString searchHeader READ searchHeader NOTIFY searchChanged)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY searchChanged)
    Q_PROPERTY(int searchResultCount READ searchResultCount NOTIFY searchChanged)
    Q_PROPERTY(RowListModelBase *searchResults READ searchResults CONSTANT)
    QML_ELEMENT

public:
    static constexpr int kCountDelayMs = 450;
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kSearchPage = 30;

    explicit BlockSetupScreenState(QObject *parent = nullptr);
    BlockSetupScreenState(AppServices services, QBankModel bank, QObject *parent = nullptr);
    ~BlockSetupScreenState() override;

    // Seams for tests: how metadata is loaded, the timers, the generator of each start.
    void setMetaLoader(BlockSetupMetaLoader loader) { m_metaLoader = std::move(loader); }
    // The class has no field for the factory, only the two timers it owns, so the factory has to
    // deliver them during this call.
    void setTimerFactory(const OneShotTimerFactory &factory);
    // Takes a function that returns a generator, not a generator itself, so a test can hand out a
    // freshly seeded one per call and get repeatable blocks.
    void setRandomSource(std::function<BlockBuilder::Random()> source) { m_random = std::move(source); }

    QVariantMap bankMap() const;
    QVariant bankValue() const { return bankMap(); }
    void setBankMap(const QVariantMap &bank);
    // A QBankModel, or a map with step, key, name and count.
    void setBankValue(const QVariant &value);
    QVariant category() const { return m_category; }
    void setCategory(const QVariant &category);
    const QBankModel &bank() const { return m_bank; }
    QString bankName() const { return m_bank.name; }
    // Plain digits without group separators: a count of 1200 reads "1200 Qs".
    QString bankCountText() const { return QString::number(m_bank.count) + QStringLiteral(" Qs"); }
    QColor highlightColor() const { return m_highlight; }
    void setHighlightColor(const QColor &color);

    // Separates a pending load from an empty bank: before the metadata is there, this,
    // hasSubjects() and hasSystems() are all false, while a loaded bank without subjects gives
    // true here and false from hasSubjects().
    bool metaLoaded() const { return m_meta.has_value(); }
    const std::optional<BlockSetupMeta> &meta() const { return m_meta; }
    bool hasSubjects() const { return m_meta && !m_meta->subjects.isEmpty(); }
    bool hasSystems() const { return m_meta && !m_meta->systems.isEmpty(); }
    bool allSubjectsSelected() const;
    bool allSystemsSelected() const;
    QList<qint64> selectedSubjectIds() const;
    QList<qint64> selectedSystemIds() const;
    QString subjectLabel() const;
    QString systemLabel() const;
    int numQuestions() const { return m_numQuestions; }
    QString testMode() const { return m_testMode; }
    // Compares the exact text, so "timed" or any other string counts as untimed, as does the
    // initial "Tutor".
    bool timed() const { return m_testMode == u"Timed"; }
    double secondsPerQuestion() const { return m_seconds; }
    bool revealAnswersTimed() const { return m_reveal; }
    QString revealSubtitle() const;
    QString timePerQuestionLabel() const;
    QStringList difficulties() const { return m_difficulties; }
    QStringList statuses() const { return m_statuses; }
    QString difficultyLabel() const;
    QString statusLabel() const;
    bool counting() const { return m_counting; }
    // None is not the same as zero: zero is a count that matched nothing, none means that no count
    // is held.
    std::optional<qint64> matchCount() const { return m_matchCount; }
    qint64 availableCount() const;
    QString availableText() const;
    BlockFilters filters() const;

    bool searchOpen() const { return m_searchOpen; }
    bool searching() const { return m_searching; }
    QString searchError() const { return m_searchError; }
    bool searchHasMore() const { return m_searchHasMore; }
    bool searchLoadingMore() const { return m_searchLoadingMore; }
    QString searchQuery() const { return m_searchQuery; }
    // Judges the text in the field, not m_searchQuery, and ignores outer spaces: " a " trims to
    // one character and is short, "ab" is not. The size is in UTF-16 units, so a character outside
    // the basic plane counts as two.
    bool searchFieldShort() const { return m_searchField.trimmed().size() < 2; }
    QString searchHeader() const;
    QString noMatchText() const;
    // Counts m_hits while the view draws m_hitRows, so both lists have to be replaced together or
    // the count and the drawn rows disagree.
    int searchResultCount() const { return int(m_hits.size()); }
    // Points at a member, so the address stays the same for the screen's whole life and the
    // property can be CONSTANT; new rows are announced by the model itself. The pointer must not
    // be used once the screen is gone.
    RowListModelBase *searchResults() { return &m_hitRows; }
    const QList<QuestionSearchResult> &searchHits() const { return m_hits; }
    int searchGeneration() const { return m_searchGen; }

    // The choices, as the sheets hand them back.
    Q_INVOKABLE void setSubjectIds(const QVariantList &ids);
    Q_INVOKABLE void setSystemIds(const QVariantList &ids);
    Q_INVOKABLE void setDifficulties(const QStringList &values);
    Q_INVOKABLE void setStatuses(const QStringList &values);
    Q_INVOKABLE void setTestMode(const QString &mode);
    Q_INVOKABLE void setNumQuestions(int value);
    Q_INVOKABLE void setSecondsPerQuestion(double value);
    Q_INVOKABLE void toggleReveal();

    // The sheets' working copies, owned by the caller (QML: by the sheet).
    Q_INVOKABLE QObject *difficultySheet() const;
    Q_INVOKABLE QObject *statusSheet() const;
    Q_INVOKABLE QObject *subjectSheet() const;
    Q_INVOKABLE QObject *systemsSheet() const;
    Q_INVOKABLE QObject *numQuestionsDialog() const;
    Q_INVOKABLE QObject *timeDialog() const;
    // Rows of the screen: open their sheet or dialog and apply what it hands back.
    Q_INVOKABLE void pickDifficulty();
    Q_INVOKABLE void pickStatus();
    Q_INVOKABLE void pickMode();
    Q_INVOKABLE void pickSubjects();
    Q_INVOKABLE void pickSystems();
    Q_INVOKABLE void pickNumQuestions();
    Q_INVOKABLE void pickTimePerQuestion();
    Q_INVOKABLE void openQidSheet();
    Q_INVOKABLE void openHistory(int tab);

    Q_INVOKABLE void startQuiz();
    Q_INVOKABLE void startQuizByQids(const QString &text);
    Q_INVOKABLE void onSearchChanged(const QString &text);
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void retrySearch();
    Q_INVOKABLE void loadMoreSearch();
    Q_INVOKABLE void openSearchResult(int index);

    // Runs for tests to await.
    QCoro::Task<> loadMeta();
    QCoro::Task<> runStartQuiz();
    // Takes the text by value because a coroutine keeps its parameters in its own frame; a
    // reference could dangle when the caller has returned and the run is still suspended.
    QCoro::Task<> runStartQuizByQids(QString text);
    QCoro::Task<> runOpenSearchResult(int index);
    QCoro::Task<> runCount();
    // The answer of the newest count applied, for tests.
    int countRuns() const { return m_countGen; }

Q_SIGNALS:
    void bankChanged();
    void choicesChanged();
    void searchChanged();
    // A block was opened and the quiz screen is gone again.
    void quizClosed();

protected:
    void onStart() override;
    // Retry has no path of its own: it calls launchLoad() again, so that function has to cope with
    // running more than once on the same object.
    void onRetry() override { launchLoad(); }

private:
    // What one block start needs besides the bank: its label and ids, the mode and timer, the labels stored with
    // it, the progress dialog to close and the failure text's beginning; the choices to save, if any.
    struct BlockStart {
        // These are values and not references into the screen, so a start in progress keeps the
        // labels and ids it began with even if the user changes the choices meanwhile.
        QString label;
        QList<qint64> ids;
        int progress = 0;
        QString failure;
        bool timed = false;
        double seconds = 90.0;
        bool reveal = false;
        QString mode;
        QString subjects;
        QString systems;
        QString qids;
        std::optional<BlockSetupPrefs::Choices> choices;
    };
    BlockStart blockStart(const QString &label, const QList<qint64> &ids, int progress, const QString &failure) const;
    void launchLoad();
    void scheduleCount();
    void runSearchLater(const QString &query);
    void resetSearch(bool open);
    void setHits(QList<QuestionSearchResult> hits);
    void showSnack(const QString &text);
    int showProgress(const QString &text);
    void closeProgress(int id);
    // secPerQ is optional so that having no time per question can be told apart from any number of
    // seconds.
    QVariantMap quizArguments(const QString &blockId, const QList<qint64> &ids, const QString &mode,
                              const QString &subjects, const QString &systems, const QString &qids,
                              std::optional<double> secPerQ, bool reveal, const QVariant &prefetched) const;
    // The optional says whether there is a result at all, the QVariant inside says what it is. A
    // present QVariant can still be invalid or of an unexpected type, so the two need separate
    // checks.
    QCoro::Task<std::optional<QVariant>> openSheet(QString path, QObject *model);

    // These runs are static, so their bodies have no this and reach the screen through self. Their
    // other arguments are values too, which keeps them alive in the coroutine frame across a
    // suspension.
    static QCoro::Task<> _loadMeta(ScreenRun<BlockSetupScreenState> self);
    // The number is handed over at the start so that a run can compare it with m_countGen after
    // waiting. If it began as 4 and the field now says 5, a newer count has taken over and the
    // older answer is stale.
    static QCoro::Task<> _refreshCount(ScreenRun<BlockSetupScreenState> self, int generation);
    static QCoro::Task<> _startQuiz(ScreenRun<BlockSetupScreenState> self);
    static QCoro::Task<> _startQuizByQids(ScreenRun<BlockSetupScreenState> self, QString text);
    // Receives a copy of the hit and not its index, since m_hits can be replaced while the run is
    // suspended and the same index would then mean another question.
    static QCoro::Task<> _openSearchResult(ScreenRun<BlockSetupScreenState> self, QuestionSearchResult hit);
    static QCoro::Task<> _runSearch(ScreenRun<BlockSetupScreenState> self, QString query);
    static QCoro::Task<> _loadMoreSearch(ScreenRun<BlockSetupScreenState> self);
    static QCoro::Task<> _prewarmSearch(ScreenRun<BlockSetupScreenState> self);
    static QCoro::Task<> _openBlock(ScreenRun<BlockSetupScreenState> self, QVariantMap arguments);
    static QCoro::Task<> _startAndOpen(ScreenRun<BlockSetupScreenState> self, BlockStart start);
    static QCoro::Task<> _pick(ScreenRun<BlockSetupScreenState> self, QString which);

    QBankModel m_bank;
    QVariant m_category;
    QColor m_highlight;
    BlockSetupMetaLoader m_metaLoader;
    std::function<BlockBuilder::Random()> m_random;
    // Counting and searching have separate timers, so one wait can be restarted without disturbing
    // the other. Both are destroyed with the screen.
    std::unique_ptr<OneShotTimer> m_countTimer;
    std::unique_ptr<OneShotTimer> m_searchTimer;

    std::optional<BlockSetupMeta> m_meta;
    // The selection holds metadata entries and not bare ids, so it belongs to the bank whose
    // metadata it came from. BlockFilters carries only the ids, which have to be extracted from
    // here.
    QList<SetupSubject> m_selectedSubjects;
    QList<SetupSystem> m_selectedSystems;
    int m_numQuestions = 40;
    QString m_testMode = QStringLiteral("Tutor");
    QStringList m_difficulties;
    QStringList m_statuses;
    // With the initial 40 questions this makes a timed block of 40 × 90 = 3600 seconds, one hour.
    double m_seconds = 90.0;
    bool m_reveal = false;
    std::optional<qint64> m_matchCount;
    bool m_counting = false;
    int m_countGen = 0;

    // The field's text and the query are kept apart: searchFieldShort() judges the former, while
    // the hits and m_searchApplied belong to the latter.
    QString m_searchField;
    QString m_searchQuery;
    int m_searchGen = 0;
    // The answer to m_searchQuery was applied (not dropped by a newer query or a reset).
    bool m_searchApplied = false;
    bool m_searching = false;
    QString m_searchError;
    bool m_searchOpen = false;
    bool m_searchHasMore = false;
    bool m_searchLoadingMore = false;
    QList<QuestionSearchResult> m_hits;
    RowListModel<SearchHitRow> m_hitRows{"id"};
    // The working copy of the sheet shown last.
    QPointer<QObject> m_sheetModel;
};
