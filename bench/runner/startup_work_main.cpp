// The part of the start-up benchmark's floor that the five start-up steps must wait for, measured alone: the
// keychain reads through the program's own keychain store and SQLCipher's key derivation of the database key, in
// the order the steps need them (the database key, then its derivation; then the theme; the three quiz preferences
// together; the user name). The process start and the event loop's set-up are left out: the minimal programs measure
// those. Prints "[BENCH] work <milliseconds>" and exits 0, or says what failed and exits 1.
//
// It runs in the data folder and keyring of a program that has already started once, so the key and the database
// file exist, as at every start but the first.
#include "core/offline/offline_key_manager.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/app_paths.h"
#include "core/storage/secure_store.h"
#include "plugins/keychain_secure_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <QCoroTask>

// SQLCipher declares sqlite3_key only with this set.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {
bool failed(const SecureStoreRead &read, const char *what)
{
    if (!read.isError())
        return false;
    std::fprintf(stderr, "startup work: reading %s failed: %s\n", what, qPrintable(read.error().message));
    return true;
}

// Opens the database file with the stored passphrase and reads its first page: that read runs the key derivation.
bool deriveKey(const QString &path, const QByteArray &passphrase)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_key(db, passphrase.constData(), int(passphrase.size())) == SQLITE_OK &&
              sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "startup work: the database did not open: %s\n", db ? sqlite3_errmsg(db) : "no handle");
    sqlite3_close(db);
    return ok;
}

QCoro::Task<int> work(SecureStoreBackend &store)
{
    QElapsedTimer timer;
    timer.start();

    QString keyName = QString::fromLatin1(OfflineKeyManager::kKeyName);
    const SecureStoreRead key = co_await store.read(std::move(keyName));
    if (failed(key, "the database key"))
        co_return 1;
    if (!key.hasValue()) {
        std::fputs("startup work: no database key is stored (start the program once first)\n", stderr);
        co_return 1;
    }
    const QString path = AppPaths::documents() + u'/' + QLatin1String(OfflineKeyManager::kDatabaseFileName);
    if (!deriveKey(path, key.text().toUtf8()))
        co_return 1;

    QString themeKey = ThemeProvider::storeKey;
    const SecureStoreRead theme = co_await store.read(std::move(themeKey));
    if (failed(theme, "the theme"))
        co_return 1;

    QString confirmKey = QuizPrefs::confirmKey;
    QString videoKey = QuizPrefs::videoCompatKey;
    QString scaleKey = QuizPrefs::fontScaleKey;
    QCoro::Task<SecureStoreRead> confirmRead = store.read(std::move(confirmKey));
    QCoro::Task<SecureStoreRead> videoRead = store.read(std::move(videoKey));
    QCoro::Task<SecureStoreRead> scaleRead = store.read(std::move(scaleKey));
    const SecureStoreRead confirm = co_await std::move(confirmRead);
    const SecureStoreRead video = co_await std::move(videoRead);
    const SecureStoreRead scale = co_await std::move(scaleRead);
    if (failed(confirm, "a quiz preference") || failed(video, "a quiz preference") ||
        failed(scale, "a quiz preference"))
        co_return 1;

    QString userKey = UserPrefs::storeKey;
    const SecureStoreRead user = co_await store.read(std::move(userKey));
    if (failed(user, "the user name"))
        co_return 1;

    std::printf("[BENCH] work %.3f\n", double(timer.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    co_return 0;
}

QCoro::Task<> run(SecureStoreBackend *store)
{
    const int status = co_await work(*store);
    QCoreApplication::exit(status);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    KeychainSecureStore store(QString::fromLatin1(SecureStore::kServiceName));
    QCoro::Task<> running;
    QTimer::singleShot(0, &app, [&] { running = run(&store); });
    return QCoreApplication::exec();
}
