#include "study_backend.h"

#include <QRandomGenerator>

namespace {
using Json = nlohmann::ordered_json;

QByteArray routeKey(const QByteArray &method, const QString &path)
{
    return method + ' ' + path.toUtf8();
}

Json parseObject(const QByteArray &body)
{
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return parsed.is_object() ? parsed : Json();
}

QString textField(const Json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return {};
    return QString::fromStdString(found->get<std::string>());
}

ScriptedAnswer failure(int status, const char *code)
{
    return StudyBackend::json(status, Json{{"ok", false}, {"error", code}});
}
} // namespace

StudyBackend::StudyBackend()
{
    addAuthRoutes();
}

void StudyBackend::addAccount(const QString &email, const QString &password, AccountState state)
{
    m_accounts.insert(normalised(email), Account{password, state});
}

void StudyBackend::setAccountState(const QString &email, AccountState state)
{
    const auto found = m_accounts.find(normalised(email));
    if (found != m_accounts.end())
        found->state = state;
}

std::optional<QString> StudyBackend::password(const QString &email) const
{
    const auto found = m_accounts.find(normalised(email));
    if (found == m_accounts.end())
        return std::nullopt;
    return found->password;
}

void StudyBackend::addRoute(const QByteArray &method, const QString &path, Route route)
{
    m_routes.insert(routeKey(method, path), std::move(route));
}

ScriptedAnswer StudyBackend::json(int status, const nlohmann::ordered_json &body, StudyHeaders headers)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.headers = std::move(headers);
    answer.body = QByteArray::fromStdString(body.dump());
    return answer;
}

ScriptedAnswer StudyBackend::handle(const ReceivedRequest &request)
{
    std::optional<StudySession> caller;
    if (request.path.startsWith(u"/api/")) {
        const QByteArray token = request.cookie(sessionCookie);
        caller = session(token);
        if (!caller) {
            const QByteArray reason = m_ended.value(token, "unauthenticated");
            return json(401, Json{{"ok", false}, {"error", reason.toStdString()}});
        }
        const Account &account = m_accounts[normalised(caller->email)];
        if (const auto refused = refusal(account)) {
            ScriptedAnswer answer = *refused;
            answer.status = 401;
            return answer;
        }
    }
    const auto route = m_routes.constFind(routeKey(request.method, request.path));
    if (route != m_routes.cend())
        return (*route)(request, caller ? &*caller : nullptr);
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it) {
        if (it.key().endsWith(QByteArray(' ' + request.path.toUtf8())))
            return json(405, Json{{"error", "method_not_allowed"}});
    }
    return json(404, Json{{"error", "not_found"}});
}

std::optional<StudySession> StudyBackend::session(const QByteArray &token) const
{
    const auto found = m_sessions.constFind(token);
    if (token.isEmpty() || found == m_sessions.cend())
        return std::nullopt;
    return *found;
}

void StudyBackend::endSessionsOf(const QString &email, const QByteArray &reason)
{
    const QString key = normalised(email);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (normalised(it->email) == key) {
            m_ended.insert(it.key(), reason);
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

void StudyBackend::addAuthRoutes()
{
    addRoute("POST", QStringLiteral("/auth/login"),
             [this](const ReceivedRequest &r, const StudySession *) { return login(r); });
    addRoute("POST", QStringLiteral("/auth/refresh"),
             [this](const ReceivedRequest &r, const StudySession *) { return refresh(r); });
    addRoute("POST", QStringLiteral("/auth/change-password"),
             [this](const ReceivedRequest &r, const StudySession *) { return changePassword(r); });
    addRoute("POST", QStringLiteral("/auth/logout"),
             [this](const ReceivedRequest &r, const StudySession *) { return logout(r); });
    addRoute("GET", QStringLiteral("/api/ping"), [](const ReceivedRequest &, const StudySession *) {
        return json(200, Json{{"ok", true}});
    });
    addRoute("GET", QStringLiteral("/api/me"), [](const ReceivedRequest &, const StudySession *session) {
        return json(200, Json{{"ok", true}, {"email", session->email.toStdString()}});
    });
}

std::optional<ScriptedAnswer> StudyBackend::refusal(const Account &account) const
{
    switch (account.state) {
    case AccountState::Active:
        return std::nullopt;
    case AccountState::Suspended:
        return failure(403, "account_suspended");
    case AccountState::Restricted:
        return failure(403, "account_restricted");
    }
    return std::nullopt;
}

ScriptedAnswer StudyBackend::login(const ReceivedRequest &request)
{
    const Json body = parseObject(request.body);
    const QString email = textField(body, "email");
    if (email.isEmpty() || !body.contains("password") || !body["password"].is_string())
        return failure(400, "bad_request");
    const auto account = m_accounts.constFind(normalised(email));
    if (account == m_accounts.cend() || account->password != textField(body, "password"))
        return failure(401, "invalid_credentials");
    if (const auto refused = refusal(*account))
        return *refused;

    Json answer{{"ok", true}, {"email", email.toStdString()}};
    const QByteArray deviceId = textField(body, "device_id").toUtf8();
    const auto wantRefresh = body.find("want_refresh");
    if (wantRefresh != body.end() && *wantRefresh == true) {
        const QByteArray refreshToken = newToken();
        m_refreshTokens.insert(refreshToken, RefreshGrant{email, deviceId});
        answer["refresh_token"] = refreshToken.toStdString();
    }
    return startSession(email, deviceId, std::move(answer));
}

ScriptedAnswer StudyBackend::refresh(const ReceivedRequest &request)
{
    const Json body = parseObject(request.body);
    const QByteArray token = textField(body, "refresh_token").toUtf8();
    const auto grant = m_refreshTokens.constFind(token);
    if (token.isEmpty() || grant == m_refreshTokens.cend())
        return failure(401, "invalid_refresh");
    // A token is bound to the install that asked for it.
    if (!grant->deviceId.isEmpty() && grant->deviceId != textField(body, "device_id").toUtf8())
        return failure(401, "invalid_refresh");
    const auto account = m_accounts.constFind(normalised(grant->email));
    if (account == m_accounts.cend())
        return failure(401, "invalid_refresh");
    if (const auto refused = refusal(*account))
        return *refused;
    const RefreshGrant copy = *grant;
    return startSession(copy.email, copy.deviceId, Json{{"ok", true}});
}

ScriptedAnswer StudyBackend::changePassword(const ReceivedRequest &request)
{
    const Json body = parseObject(request.body);
    const QString email = textField(body, "email");
    const QString newPassword = textField(body, "new_password");
    const auto account = m_accounts.find(normalised(email));
    if (account == m_accounts.end() || account->password != textField(body, "current_password"))
        return failure(401, "invalid_credentials");
    if (newPassword.size() < 8)
        return failure(400, "weak_password");
    account->password = newPassword;
    return json(200, Json{{"ok", true}});
}

ScriptedAnswer StudyBackend::logout(const ReceivedRequest &request)
{
    const QByteArray token = request.cookie(sessionCookie);
    m_sessions.remove(token);
    return json(200, Json{{"ok", true}},
                {{"Set-Cookie", sessionCookie + "=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax"}});
}

ScriptedAnswer StudyBackend::startSession(const QString &email, const QByteArray &deviceId, nlohmann::ordered_json body)
{
    endSessionsOf(email, "kicked");
    const QByteArray token = newToken();
    m_sessions.insert(token, StudySession{email, deviceId});
    return json(200, body, {{"Set-Cookie", sessionCookie + '=' + token + "; Path=/; HttpOnly; Secure; SameSite=Lax"}});
}

QString StudyBackend::normalised(const QString &email)
{
    return email.trimmed().toLower();
}

QByteArray StudyBackend::newToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}
