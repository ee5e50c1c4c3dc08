#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "study_server.h"
#include "study_store.h"

struct StudySession {
    QString email;
    QByteArray deviceId;
};

// The demo state behind both hosts: accounts, sessions carried by the "session" cookie, refresh tokens, the store of
// what each account has done (StudyStore) and the routes that answer from them. One account has one session at a
// time: a new sign-in or refresh ends the others, which are then answered "kicked".
class StudyBackend {
public:
    enum class AccountState { Active, Suspended, Restricted };

    // A route of a signed-in area gets the caller's session; routes outside "/api/" get none.
    using Route = std::function<ScriptedAnswer(const ReceivedRequest &request, const StudySession *session)>;

    static inline const QByteArray sessionCookie = "session";

    StudyBackend();

    void addAccount(const QString &email, const QString &password, AccountState state = AccountState::Active);
    void setAccountState(const QString &email, AccountState state);
    std::optional<QString> password(const QString &email) const;

    // Paths under "/api/" answer 401 before the route runs when the request carries no live session.
    void addRoute(const QByteArray &method, const QString &path, Route route);
    ScriptedAnswer handle(const ReceivedRequest &request);

    // The session of a cookie value, when it is live.
    std::optional<StudySession> session(const QByteArray &token) const;
    void endSessionsOf(const QString &email, const QByteArray &reason);

    static ScriptedAnswer json(int status, const nlohmann::ordered_json &body, StudyHeaders headers = {});

    // Every account's blocks, answers and per-question data, shared by all routes of this backend.
    StudyStore &store() { return m_store; }
    const StudyStore &store() const { return m_store; }

private:
    struct Account {
        QString password;
        AccountState state = AccountState::Active;
    };
    struct RefreshGrant {
        QString email;
        QByteArray deviceId;
    };

    void addAuthRoutes();
    ScriptedAnswer login(const ReceivedRequest &request);
    ScriptedAnswer refresh(const ReceivedRequest &request);
    ScriptedAnswer changePassword(const ReceivedRequest &request);
    ScriptedAnswer logout(const ReceivedRequest &request);
    // A blocked account's answer, or none when it may sign in.
    std::optional<ScriptedAnswer> refusal(const Account &account) const;
    ScriptedAnswer startSession(const QString &email, const QByteArray &deviceId, nlohmann::ordered_json body);
    static QString normalised(const QString &email);
    static QByteArray newToken();

    QHash<QString, Account> m_accounts;
    QHash<QByteArray, StudySession> m_sessions;
    QHash<QByteArray, QByteArray> m_ended; // cookie value -> why it ended ("kicked", ...)
    QHash<QByteArray, RefreshGrant> m_refreshTokens;
    QHash<QByteArray, Route> m_routes;
    StudyStore m_store;
};
