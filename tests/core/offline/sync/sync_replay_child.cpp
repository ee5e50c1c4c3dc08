// A replay run in a process of its own, for the test that kills it at a random moment: opens the database under
// the given root, signs in to the given service and replays until nothing is pending.
#include "core/api/api_client.h"
#include "core/offline/offline_db.h"
#include "core/offline/offline_key_manager.h"
#include "core/offline/sync/sync_service.h"
#include "core/services/connectivity.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"

#include "support/fake_secure_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>

namespace {
struct Options {
    QString primary, fallback, caFile, email, password;
};

QCoro::Task<> noPause(std::chrono::milliseconds)
{
    co_return;
}

QCoro::Task<int> replay(Options options, SecureStore *store)
{
    auto opened = co_await OfflineDb::openIn(store, AppPaths::documents());
    if (!opened.ok()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(opened.errorMessage()));
        co_return 2;
    }
    std::unique_ptr<OfflineDb> db = std::move(opened).value();

    ApiClientOptions clientOptions;
    clientOptions.primaryBaseUrl = options.primary;
    clientOptions.fallbackBaseUrl = options.fallback;
    clientOptions.trustedRoots = QSslCertificate::fromPath(options.caFile);
    clientOptions.cookieDir = AppPaths::applicationSupport() + QStringLiteral("/.cookies");
    QString error;
    std::unique_ptr<ApiClient> api = ApiClient::create(clientOptions, &error);
    if (!api) {
        std::fprintf(stderr, "client: %s\n", qPrintable(error));
        co_return 2;
    }
    nlohmann::ordered_json login{{"email", options.email.toStdString()},
                                 {"password", options.password.toStdString()},
                                 {"device_id", "replay-child"}};
    const QString loginPath = QStringLiteral("/auth/login");
    const ApiResult<ApiResponse> signedIn = co_await api->post(loginPath, std::move(login));
    if (!signedIn.ok() || signedIn.data->status != 200) {
        std::fprintf(stderr, "sign-in failed\n");
        co_return 2;
    }

    Connectivity connectivity(nullptr);
    OfflineDb *raw = db.get();
    const QString email = options.email;
    SyncService sync([raw] { return raw; }, *api, connectivity, [email] { return std::optional<QString>(email); },
                     &noPause);
    for (int run = 0; run < 20; ++run) {
        const DbResult<void> outcome = co_await sync.processNow();
        if (!outcome.ok()) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(outcome.errorMessage()));
            co_return 3;
        }
        const DbResult<qint64> pending = co_await db->getPendingSyncCount();
        if (pending.ok() && *pending == 0) {
            std::fprintf(stdout, "REPLAY DONE\n");
            std::fflush(stdout);
            co_return 0;
        }
    }
    co_return 4;
}

QCoro::Task<> runAndQuit(Options options, SecureStore *store)
{
    const int code = co_await replay(std::move(options), store);
    QCoreApplication::exit(code);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption root(QStringLiteral("root"), QStringLiteral("Folder root."), QStringLiteral("dir"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"), QStringLiteral("Database key."),
                                     QStringLiteral("file"));
    const QCommandLineOption primary(QStringLiteral("primary"), QStringLiteral("Primary base."), QStringLiteral("url"));
    const QCommandLineOption fallback(QStringLiteral("fallback"), QStringLiteral("Fallback base."),
                                      QStringLiteral("url"));
    const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("Trusted root."), QStringLiteral("file"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("Account."), QStringLiteral("email"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Password."),
                                      QStringLiteral("password"));
    parser.addOptions({root, keyFile, primary, fallback, ca, email, password});
    parser.process(app);

    AppPaths::setRootForTesting(parser.value(root));
    QFile key(parser.value(keyFile));
    if (!key.open(QIODevice::ReadOnly))
        return 2;
    FakeSecureStore backend;
    backend.values().insert(QString::fromLatin1(OfflineKeyManager::kKeyName), QString::fromUtf8(key.readAll()));
    SecureStore store(backend);

    runAndQuit(Options{parser.value(primary), parser.value(fallback), parser.value(ca), parser.value(email),
                       parser.value(password)},
               &store);
    return app.exec();
}
