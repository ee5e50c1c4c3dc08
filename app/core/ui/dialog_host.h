#pragma once

#include "core/ui/dialog_request.h"
#include "core/ui/nav_result.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

// Every open dialog, bottom sheet, content dialog and progress dialog, as a list that the dialog layer of the root
// draws in the window's overlay. Each has a result that completes when it closes: an alert with the index of the
// pressed button, a sheet with what its content handed back, anything closed by a click outside, Escape or closeAll()
// with no answer.
class DialogHost : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        TitleRole,
        TextRole,
        ButtonsRole,
        DismissibleRole,
        AccentRole,
        ContentRole,
        PropertiesRole,
        DestructiveRole
    };

    explicit DialogHost(QObject *parent = nullptr);
    ~DialogHost() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return static_cast<int>(m_open.size()); }

    NavResult *open(DialogRequest request);
    // The index of the pressed button, or none.
    QCoro::Task<std::optional<int>> alert(DialogRequest request);

    // For screens: an alert from a map with title, text, buttons, dismissible and accentButton.
    Q_INVOKABLE NavResult *showAlert(const QVariantMap &options);
    Q_INVOKABLE NavResult *showSheet(const QUrl &content, const QVariantMap &properties = {}, bool dismissible = true);
    // A centred dialog whose content (a DialogContent) is the component at content; its wait ends with what the
    // content hands to finished().
    Q_INVOKABLE NavResult *showDialog(const QUrl &content, const QVariantMap &properties = {}, bool dismissible = true);
    // A progress dialog that a click outside does not close; close it with close(id).
    Q_INVOKABLE int showProgress(const QString &text);

    // A button or the sheet's content answered.
    Q_INVOKABLE void answer(int id, const QVariant &value);
    // A click outside or Escape: closes it with no answer, only where it may be dismissed.
    Q_INVOKABLE void dismiss(int id);
    // Closes one popup with no answer, dismissible or not.
    Q_INVOKABLE void close(int id);
    // Closes every open popup with no answer.
    Q_INVOKABLE void closeAll();

    // The open popups, oldest first (tests and the self-test read them).
    QList<DialogRequest> openRequests() const;
    int lastId() const { return m_nextId - 1; }

Q_SIGNALS:
    void countChanged();

private:
    struct Entry {
        int id;
        DialogRequest request;
        QPointer<NavResult> result;
    };
    int rowOf(int id) const;
    void finish(int row, std::optional<QVariant> answer);

    QList<Entry> m_open;
    int m_nextId = 1;
};
