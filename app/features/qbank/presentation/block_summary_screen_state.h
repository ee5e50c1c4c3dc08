#pragma once

#include "core/ui/models/row_list_model.h"
#include "core/ui/screen_controller.h"
#include "features/qbank/models/qbank_model.h"
#include "features/qbank/presentation/block_pills.h"
#include "features/qbank/presentation/block_summary_model.h"
#include "features/stats/models/reflection_breakdown.h"

#include <QVariantMap>

#include <memory>
#include <optional>

// One question row of the block summary.
struct BlockSummaryRow {
    Q_GADGET
    Q_PROPERTY(qint64 qid MEMBER qid)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QString status MEMBER status)
public:
    qint64 qid = 0;
    int number = 0; // 1-based position in the block
    QString title;  // cut to 80 characters and "…"
    QString detail; // the system and the peer figure, joined by "  •  "
    QString status; // "omitted", "correct" or "incorrect"
};

// One subject of the breakdown.
struct BlockSummarySubjectRow {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString percentText MEMBER percentText)
    Q_PROPERTY(double share MEMBER share)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(QString tone MEMBER tone)
public:
    QString name;
    QString percentText;
    double share = 0;
    QString countText; // "3 / 4 correct"
    QString tone;      // a theme token
};

// One tagged reason of the block.
struct BlockSummaryReasonRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString countText MEMBER countText)
    Q_PROPERTY(double share MEMBER share)
    Q_PROPERTY(QString tone MEMBER tone)
public:
    QString key;
    QString label;
    QString countText; // "2  (50%)"
    double share = 0;
    QString tone;
};

// The block summary: score, counts, time, mode, the peer average, the subjects, the tagged reasons of the wrong
// answers and the block's questions by verdict. Everything is worked out once from what the player hands over; the
// questions are fetched (for the peer average) only when the player passed none, and the reasons are asked only
// when some answer was wrong. The screen closes with nothing or with reviewResult() of a row.
class BlockSummaryScreenState : public ScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap arguments READ arguments WRITE setArguments NOTIFY changed)
    Q_PROPERTY(QString bankName READ bankName NOTIFY changed)
    Q_PROPERTY(int questionCount READ questionCount NOTIFY changed)
    Q_PROPERTY(QString headerLine READ headerLine NOTIFY changed)
    Q_PROPERTY(QString modeLine READ modeLine NOTIFY changed)
    Q_PROPERTY(QString scoreText READ scoreText NOTIFY changed)
    Q_PROPERTY(QString scoreTone READ scoreTone NOTIFY changed)
    Q_PROPERTY(QString correctText READ correctText NOTIFY changed)
    Q_PROPERTY(QString avgText READ avgText NOTIFY changed)
    Q_PROPERTY(int correctCount READ correctCount NOTIFY changed)
    Q_PROPERTY(int incorrectCount READ incorrectCount NOTIFY changed)
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY changed)
    Q_PROPERTY(QString questionsHeader READ questionsHeader NOTIFY changed)
    Q_PROPERTY(bool hasReflections READ hasReflections NOTIFY changed)
    Q_PROPERTY(QString reflectionsBadge READ reflectionsBadge NOTIFY changed)
    Q_PROPERTY(RowListModelBase *rows READ rows CONSTANT)
    Q_PROPERTY(RowListModelBase *subjects READ subjects CONSTANT)
    Q_PROPERTY(RowListModelBase *reasons READ reasons CONSTANT)
    Q_PROPERTY(RowListModelBase *pills READ pills CONSTANT)
    Q_PROPERTY(QVariantList pillList READ pillList NOTIFY changed)

public:
    // The filter values, as the screen's buttons set them.
    enum FilterValue { All = 0, Correct = 1, Incorrect = 2 };
    Q_ENUM(FilterValue)

    explicit BlockSummaryScreenState(QObject *parent = nullptr);
    explicit BlockSummaryScreenState(AppServices services, QObject *parent = nullptr);
    ~BlockSummaryScreenState() override;

    QVariantMap arguments() const { return m_arguments; }
    // Read once: later sets change nothing.
    void setArguments(const QVariantMap &arguments);

    QString bankName() const { return m_bank.name; }
    int questionCount() const;
    QString headerLine() const;
    QString modeLine() const;
    QString scoreText() const;
    QString scoreTone() const;
    QString correctText() const;
    QString avgText() const { return BlockSummaryModel::percentText(m_avgPct); }
    int correctCount() const;
    int incorrectCount() const;
    int filter() const { return m_filter; }
    void setFilter(int filter);
    QString questionsHeader() const;
    bool hasReflections() const { return m_reflections.has_value(); }
    QString reflectionsBadge() const;
    RowListModelBase *rows() { return &m_rows; }
    RowListModelBase *subjects() { return &m_subjects; }
    RowListModelBase *reasons() { return &m_reasons; }
    RowListModelBase *pills() { return &m_pills; }
    // The same pills as BlockFilterPill values, for the pill row.
    QVariantList pillList() const;

    // {"qid": qid, "reviewIds": the list under the current filter}.
    Q_INVOKABLE QVariantMap reviewResult(qint64 qid) const;
    Q_INVOKABLE void copyAllIds();
    Q_INVOKABLE void copyIncorrectIds();

    const BlockSummaryModel *model() const { return m_model.get(); }
    double avgPct() const { return m_avgPct; }
    std::optional<ReflectionBreakdown> reflections() const { return m_reflections; }
    const RowListModel<BlockSummaryRow> &rowList() const { return m_rows; }
    const RowListModel<BlockSummarySubjectRow> &subjectList() const { return m_subjects; }
    const RowListModel<BlockSummaryReasonRow> &reasonList() const { return m_reasons; }

    // How long a copy's snackbar stays.
    static constexpr std::chrono::milliseconds copiedFor{2000};

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    static QCoro::Task<> loadReflections(ScreenRun<BlockSummaryScreenState> self);
    static QCoro::Task<> loadAvgPct(ScreenRun<BlockSummaryScreenState> self);
    BlockSummaryModel::Filter modelFilter() const;
    void rebuildRows();
    void ensureModel();
    void copy(const QList<qint64> &ids, const QString &message);

    QVariantMap m_arguments;
    QBankModel m_bank;
    QString m_mode;
    qint64 m_elapsed = 0;
    QString m_subjectsText;
    QString m_systemsText;
    QString m_qidsText;
    std::unique_ptr<BlockSummaryModel> m_model;
    int m_filter = All;
    double m_avgPct = 0;
    std::optional<ReflectionBreakdown> m_reflections;
    RowListModel<BlockSummaryRow> m_rows{"qid"};
    RowListModel<BlockSummarySubjectRow> m_subjects{"name"};
    RowListModel<BlockSummaryReasonRow> m_reasons{"key"};
    RowListModel<BlockFilterPill> m_pills;
};
