#pragma once

#include "core/offline/db/db_result.h"
#include "core/ui/screen_controller.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The Home tab's "Pick up where you left off" tiles: the lecture opened last and the block created last, both read
// from the local database, so that they work offline. Every section on screen reloads on the process-wide refresh
// tick (refresh()), and after a screen opened from a tile has closed. Loads are not serialised: only the newest
// one started applies its rows; a failed one keeps the rows shown.
class ContinueSectionController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool hasLecture READ hasLecture NOTIFY changed)
    Q_PROPERTY(bool hasBlock READ hasBlock NOTIFY changed)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY changed)
    Q_PROPERTY(QString lectureTitle READ lectureTitle NOTIFY changed)
    Q_PROPERTY(QString lectureSubtitle READ lectureSubtitle NOTIFY changed)
    Q_PROPERTY(bool blockDone READ isBlockDone NOTIFY changed)
    Q_PROPERTY(QString blockTag READ blockTag NOTIFY changed)
    Q_PROPERTY(QString blockTitle READ blockTitleText NOTIFY changed)
    Q_PROPERTY(QString blockSubtitle READ blockSubtitleText NOTIFY changed)
    QML_ELEMENT

public:
    static inline const QString noBankText = QStringLiteral("Couldn't open that question bank.");

    explicit ContinueSectionController(QObject *parent = nullptr);
    explicit ContinueSectionController(AppServices services, QObject *parent = nullptr);

    // Adds 1 to the process-wide tick: every section on screen reloads. With none, only the counter changes.
    static void refresh();
    static int refreshTick();

    // Reads both rows again.
    QCoro::Task<> reload();
    // The tiles' actions; each reloads once its screen has closed.
    Q_INVOKABLE void openBlock();
    Q_INVOKABLE void openLecture();
    QCoro::Task<> openBlockNow();
    QCoro::Task<> openLectureNow();

    bool firstLoadDone() const { return m_loaded; }
    const std::optional<DbRow> &lecture() const { return m_lecture; }
    const std::optional<DbRow> &block() const { return m_block; }

    bool shown() const { return m_loaded && (m_lecture || m_block); }
    bool hasLecture() const { return m_lecture.has_value(); }
    bool hasBlock() const { return m_block.has_value(); }
    int tileCount() const { return (m_lecture ? 1 : 0) + (m_block ? 1 : 0); }
    QString lectureTitle() const;
    QString lectureSubtitle() const { return m_lecture ? lectureSubtitleOf(*m_lecture) : QString(); }
    bool isBlockDone() const { return m_block && blockDoneOf(*m_block); }
    QString blockTag() const { return isBlockDone() ? QStringLiteral("REVIEW") : QStringLiteral("RESUME"); }
    QString blockTitleText() const { return m_block ? blockTitleOf(*m_block) : QString(); }
    QString blockSubtitleText() const { return m_block ? blockSubtitleOf(*m_block) : QString(); }

    // ---- the tiles' texts
    // completed_at is present and not empty.
    static bool blockDoneOf(const DbRow &row);
    // The trimmed label, or "Practice block" when that is empty.
    static QString blockTitleOf(const DbRow &row);
    static QString blockSubtitleOf(const DbRow &row);
    // The source and subject names that are not blank, unchanged, joined by " · "; "Continue watching" for none.
    static QString lectureSubtitleOf(const DbRow &row);

Q_SIGNALS:
    void changed();

private:
    void onStart() override;
    void onRefresh() override;
    static QCoro::Task<> _load(ScreenRun<ContinueSectionController> self);
    static QCoro::Task<> _openBlock(ScreenRun<ContinueSectionController> self, DbRow row);
    static QCoro::Task<> _openLecture(ScreenRun<ContinueSectionController> self, DbRow row);
    void failed(const QString &error);

    bool m_loaded = false;
    std::optional<DbRow> m_lecture;
    std::optional<DbRow> m_block;
};
