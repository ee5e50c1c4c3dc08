#include "core/app_main.h"

#include "features/qbank/presentation/block_setup/block_setup_sheets.h"

#include "core/app_host.h"
#include "core/auth/session_manager.h"
#include "core/config/build_info.h"
#include "core/my_app.h"
#include "core/ui/images/media_image_provider.h"
#include "core/ui/images/qml_network_access_factory.h"
#include "core/ui/component_preview.h"
#include "core/ui/navigator.h"
#include "core/offline/download_service.h"
#include "core/offline/media/encrypted_media_manager.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_service.h"
#include "core/platform/platform_services.h"
#include "core/startup/crash_guard.h"
#include "core/startup/startup_runner.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"
#include "features/qbank/services/qbank_service.h"

#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QWebEngineUrlScheme>

#include <memory>
#include <tuple>
#include <vector>

namespace {
SessionManager *g_session = nullptr;

QCoro::Task<std::optional<QString>> sessionStep()
{
    g_session = &SessionManager::initialize();
    // The media reader migrates the older per-user key of whoever is signed in.
    SessionManager *session = g_session;
    std::function<QString()> signedInEmail = [session] {
        return session->isSignedIn() ? session->emailText() : QString();
    };
    DownloadService::setSignedInEmailSource(signedInEmail);
    EncryptedMediaManager::instance().setSignedInEmail(std::move(signedInEmail));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> offlineDbStep()
{
    const DbResult<OfflineDb *> opened = co_await OfflineDb::open();
    if (!opened)
        co_return opened.errorMessage();
    // A block started offline keeps its filters under its local id until its start is delivered.
    MyApp::wireSyncHooks(SyncService::instance());
    SyncService::instance().startListening();
    // The bank download writes the bank's meta file through the bank service, whose queue that file has.
    DownloadService::setBankMetaWriter([](qint64 stepInt, nlohmann::ordered_json meta) {
        return QBankService::instance()._saveBankMeta(stepInt, std::move(meta));
    });
    [[maybe_unused]] DownloadService &downloads = DownloadService::instance();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> themeStep()
{
    const bool loaded = co_await ThemeProvider::instance().load();
    if (!loaded)
        co_return QStringLiteral("the theme could not be read");
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> quizPrefsStep()
{
    const bool loaded = co_await QuizPrefs::instance().load();
    if (!loaded)
        co_return QStringLiteral("the quiz preferences could not be read");
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> userPrefsStep()
{
    const bool loaded = co_await UserPrefs::instance().load();
    if (!loaded)
        co_return QStringLiteral("the user preferences could not be read");
    co_return std::nullopt;
}

// The first scene's QML (the root and the first screen), compiling on the engine's loading thread while the steps
// wait for the keychain and the database. Nothing of it is created before the steps end; the root's own component
// then finds the compiled types in the engine's cache.
using FirstScene = std::vector<std::unique_ptr<QQmlComponent>>;

FirstScene compileFirstScene(QQmlEngine &engine)
{
    FirstScene scene;
    for (const QUrl &url : {QUrl(QString::fromLatin1(App::kRootUrl)), MyApp::firstScreenUrl()})
        scene.push_back(std::make_unique<QQmlComponent>(&engine, url, QQmlComponent::Asynchronous));
    return scene;
}

QCoro::Task<> runApplication(AppHost *host, FirstScene scene)
{
    StartupRunner runner(PlatformServices::instance().crashReporter());
    co_await runner.run(App::startupSteps());

    // The root lives as long as the application.
    auto *app = new MyApp(MyApp::defaultDeps(g_session));
    MyApp::setInstance(app);
    app->start();
    if (!host->setRoot(QUrl(QString::fromLatin1(App::kRootUrl))))
        logLine("APP", QStringLiteral("the root screen could not be created"));
    scene.clear();
}
} // namespace

namespace App {
void registerUrlSchemes()
{
    // Reference articles link between topics as torvane://utd-topic/<id>; the navigation hook sees such links only
    // when the scheme is known before the engine starts.
    QWebEngineUrlScheme scheme(QByteArrayLiteral("torvane"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QString versionText()
{
    return BuildInfo::version() + u'+' + BuildInfo::buildNumber();
}

QList<StartupRunner::Step> startupSteps()
{
    return {
        {QStringLiteral("session"), sessionStep},      {QStringLiteral("offline_db"), offlineDbStep},
        {QStringLiteral("theme_prefs"), themeStep},    {QStringLiteral("quiz_prefs"), quizPrefsStep},
        {QStringLiteral("user_prefs"), userPrefsStep},
    };
}

void previewScreens(QQmlEngine &engine, QQuickItem *parent, QStringList *failures)
{
    MyApp *app = MyApp::instance();
    if (!app) {
        failures->append(QStringLiteral("no application root"));
        return;
    }
    Navigator *navigator = app->navigator();
    for (const QString &name : navigator->registeredScreens())
        previewComponent(engine, name, navigator->screenUrl(name), {{QStringLiteral("autoStart"), false}}, parent,
                         parent->size(), failures);
    const QSizeF sheetSize(parent->width(), 0);
    for (const auto &[url, properties] : navigator->previews())
        previewComponent(engine, url.fileName(), url, properties, parent, sheetSize, failures);
    // The contents of dialogs and sheets, each without the popup around it.
    const QSizeF dialogSize(qMin(parent->width(), 420.0), 0);
    for (const QString &name : navigator->registeredPopups())
        previewComponent(engine, name, navigator->popupUrl(name), {}, parent, dialogSize, failures);
    // Block setup's sheets and dialogs over sample models.
    previewBlockSetupSheets(engine, parent, failures);
    // The parts that screens hold rather than route to: the bank cards' download control, without its work.
    const QVariantMap button{{QStringLiteral("bankKey"), QStringLiteral("preview")},
                             {QStringLiteral("bankStep"), 0},
                             {QStringLiteral("bankName"), QStringLiteral("Preview")},
                             {QStringLiteral("autoStart"), false}};
    previewComponent(engine, QStringLiteral("DownloadButton"),
                     Navigator::moduleUrl(QStringLiteral("features/home/widgets/DownloadButton.qml")), button, parent,
                     QSizeF(), failures);
    // The Home tab with its continue tiles and accuracy ring, which the shell places.
    previewComponent(engine, QStringLiteral("HomeTab"),
                     Navigator::moduleUrl(QStringLiteral("features/home/tabs/HomeTab.qml")),
                     {{QStringLiteral("autoStart"), false}}, parent, parent->size(), failures);
}

void main(AppHost &host)
{
    // Crash reporting first, so that everything after it runs inside its guard.
    CrashReporter *reporter = PlatformServices::instance().crashReporter();
    if (reporter) {
        CrashReporterOptions options;
        options.environment = QStringLiteral("production");
        options.tracesSampleRate = 0.2;
        options.endpoint = BuildInfo::crashEndpoint();
        options.release = versionText();
        reporter->init(options);
    }
    CrashGuard::install(reporter);

    // English (United States) is the one language of the application: dates, numbers and texts follow it whatever
    // the system's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // The library's QML module lives in its resources under qrc:/Torvane.
    host.engine().addImportPath(QStringLiteral("qrc:/"));
    // Encrypted media for QML (image://media, image://saved), and QML's own network access (images from the web).
    MediaImageProvider::install(host.engine());
    static QmlNetworkAccessFactory network(QmlNetworkAccessFactory::defaultOptions());
    host.engine().setNetworkAccessManagerFactory(&network);

    // The cipher routines need no switch: OpenSSL's libcrypto picks the CPU's AES and SHA instructions by itself.

    FirstScene scene = compileFirstScene(host.engine());
    spawnDetached(runApplication(&host, std::move(scene)), QStringLiteral("start-up"));
}
} // namespace App
