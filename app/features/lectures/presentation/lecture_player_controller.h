#pragma once

#include "core/ui/screen_controller.h"
#include "features/lectures/models/lecture_item.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

// The lecture player's controller. The player comes later; opening it already records the lecture as the most
// recently opened one, which the Home tab's continue tile reopens.
class LecturePlayerController : public ScreenController {
    Q_OBJECT
    Q_PROPERTY(QVariant item READ item WRITE setItem NOTIFY changed)
    Q_PROPERTY(QString sourceName MEMBER m_sourceName NOTIFY changed)
    Q_PROPERTY(QString subjectName MEMBER m_subjectName NOTIFY changed)
    Q_PROPERTY(QString chapterName MEMBER m_chapterName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    QML_ELEMENT

public:
    explicit LecturePlayerController(QObject *parent = nullptr);
    explicit LecturePlayerController(AppServices services, QObject *parent = nullptr);

    QVariant item() const;
    void setItem(const QVariant &item);
    void setNames(QString sourceName, QString subjectName, QString chapterName);
    QString title() const;
    // The source, subject and chapter names that are not blank, joined by " · ".
    QString subtitle() const;

Q_SIGNALS:
    void changed();

private:
    void onStart() override;
    static QCoro::Task<> _record(ScreenRun<LecturePlayerController> self);

    std::optional<LectureItem> m_item;
    QString m_sourceName;
    QString m_subjectName;
    QString m_chapterName;
};
