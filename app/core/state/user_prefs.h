#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class SecureStore;

// The display name shown in the home header and the More tab, kept under "display_username" (deleted, never
// written empty).
class UserPrefs : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString username READ username NOTIFY changed)
    Q_PROPERTY(bool hasUsername READ hasUsername NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    QML_ELEMENT
    QML_UNCREATABLE("provided by the application root")

public:
    static constexpr qsizetype maxLength = 24; // UTF-16 code units
    static inline const QString storeKey = QStringLiteral("display_username");

    static UserPrefs &instance();

    explicit UserPrefs(SecureStore &store, QObject *parent = nullptr);

    QString username() const { return m_username; }
    bool hasUsername() const { return !m_username.isEmpty(); }
    QString initials() const;

    // Trims and notifies on a change; never writes back. False when the read failed.
    QCoro::Task<bool> load();
    // Trims, cuts to 24 UTF-16 units (never inside a surrogate pair), then stores or deletes and notifies. A failed
    // write gives false after the name was set, without a notification.
    QCoro::Task<bool> setUsername(QString name);

    static QString cut(const QString &name);
    static QString initialsOf(const QString &name);

Q_SIGNALS:
    void changed();

private:
    SecureStore &m_store;
    QString m_username;
};
