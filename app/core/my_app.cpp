#include "core/my_app.h"

#include "core/api/api_client.h"
#include "core/auth/auth_controller.h"
#include "core/auth/auth_repository_impl.h"
#include "core/auth/auth_service.h"
#include "core/auth/biometric_service.h"
#include "core/auth/session_manager.h"
#include "core/config/build_info.h"
#include "core/offline/download_service.h"
#include "core/offline/offline_db.h"
#include "core/offline/sync/sync_service.h"
#include "core/platform/platform_services.h"
#include "core/saved_media/saved_media_service.h"
#include "core/services/connectivity.h"
#include "core/state/quiz_prefs.h"
#include "core/state/theme_palette.h"
#include "core/state/theme_provider.h"
#include "core/state/user_prefs.h"
#include "core/storage/secure_store.h"
#include "core/ui/core_screens.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/ui/web/torvane_scheme_handler.h"
#include "core/ui/web/web_cookie_sync.h"
#include "core/util/log.h"
#include "core/util/spawn_detached.h"
#include "features/auth/auth_screens.h"
#include "features/dental/data/dental_repository_impl.h"
#include "features/dental/services/dental_service.h"
#include "features/drugs/data/drug_repository_impl.h"
#include "features/drugs/services/drug_service.h"
#include "features/flashcards/data/flashcard_repository_impl.h"
#include "features/flashcards/services/flashcard_service.h"
#include "features/home/data/device_repository_impl.h"
#include "features/home/home_screens.h"
#include "features/home/services/device_service.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/lectures/data/lecture_repository_impl.h"
#include "features/lectures/services/lecture_service.h"
#include "features/library/data/book_repository_impl.h"
#include "features/library/services/book_service.h"
#include "features/notes/data/notes_repository_impl.h"
#include "features/notes/services/notes_service.h"
#include "features/qbank/data/repositories/qbank_repository_impl.h"
#include "features/qbank/data/repositories/quiz_repository_impl.h"
#include "features/qbank/qbank_screens.h"
#include "features/qbank/services/qbank_service.h"
#include "features/qbank/services/quiz_service.h"
#include "features/splash/splash_screens.h"
#include "features/stats/data/stats_repository_impl.h"
#include "features/stats/services/stats_service.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QtWebEngineQuick/qquickwebengineprofile.h>

#include <exception>

namespace {
MyApp *g_instance = nullptr;

// Every screen the navigator can show: one call per feature, each holding its routes and how they move.
void registerScreens(Navigator &navigator)
{
    registerCoreScreens(navigator);
    registerSplashScreens(navigator);
    registerAuthScreens(navigator);
    registerHomeScreens(navigator);
    registerQbankScreens(navigator);
}

template<typename T> Lazy<T> provided(const std::function<T *()> &make)
{
    return make ? Lazy<T>(make) : Lazy<T>();
}

// A repository of the root, made when a screen first reads it; none once the root is gone.
template<typename Repo> Lazy<Repo> fromRoot(const QPointer<MyApp> &root, Repo &(MyApp::*repository)())
{
    return Lazy<Repo>(std::function<Repo *()>(
        [root, repository]() -> Repo * { return root ? &(root.data()->*repository)() : nullptr; }));
}
} // namespace

MyApp::Deps MyApp::defaultDeps(SessionManager *fromStartup)
{
    Deps deps;
    deps.session = fromStartup;
    deps.initializeSession = []() -> SessionManager & { return SessionManager::initialize(); };
    deps.themeProvider = &ThemeProvider::instance();
    deps.quizPrefs = &QuizPrefs::instance();
    deps.userPrefs = &UserPrefs::instance();
    deps.syncService = &SyncService::instance();
    deps.store = &SecureStore::instance();
    deps.authService = []() -> AuthService & { return AuthService::instance(); };
    deps.biometrics = &BiometricService::instance();
    deps.connectivity = &Connectivity::instance();
    deps.urlLauncher = PlatformServices::instance().urlLauncher();
    deps.clipboard = PlatformServices::instance().clipboard();
    deps.api = [] { return &ApiClient::instance(); };
    deps.signupUrl = QUrl(BuildInfo::signupUrl());
    deps.offlineDb = [] { return OfflineDb::instance(); };
    deps.downloads = [] { return &DownloadService::instance(); };
    deps.savedMedia = [] { return &SavedMediaService::instance(); };
    return deps;
}

MyApp::MyApp(Deps deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_dialogs(std::make_unique<DialogHost>())
    , m_navigator(std::make_unique<Navigator>(m_dialogs.get()))
    , m_snackbars(std::make_unique<SnackbarHost>())
    , m_themeX(std::make_unique<ThemePalette>(*m_deps.themeProvider, std::chrono::milliseconds(themeAnimationMs())))
{
    registerScreens(*m_navigator);
}

MyApp::~MyApp()
{
    if (g_instance == this)
        g_instance = nullptr;
    // The controller works over the repository: it goes first.
    m_authController.reset();
    m_authRepository.reset();
}

void MyApp::setInstance(MyApp *app)
{
    g_instance = app;
}

MyApp *MyApp::instance()
{
    return g_instance;
}

MyApp *MyApp::create(QQmlEngine *, QJSEngine *)
{
    if (g_instance)
        QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
    return g_instance;
}

QQuickWebEngineProfile *MyApp::webProfile()
{
    if (!m_webProfile) {
        m_webProfile = new QQuickWebEngineProfile(this);
        m_webProfile->setOffTheRecord(true);
        TorvaneSchemeHandler::installOn(*m_webProfile);
    }
    return m_webProfile;
}

SessionManager *MyApp::sessionManager()
{
    if (m_deps.session || m_sessionRetried)
        return m_deps.session;
    m_sessionRetried = true;
    try {
        if (m_deps.initializeSession)
            m_deps.session = &m_deps.initializeSession();
    } catch (const std::exception &e) {
        m_startupError = QString::fromUtf8(e.what());
    } catch (...) {
        m_startupError = QStringLiteral("unknown failure");
    }
    if (!m_deps.session) {
        if (m_startupError.isEmpty())
            m_startupError = QStringLiteral("the session could not be prepared");
        logLine("APP", QStringLiteral("no session manager: %1").arg(m_startupError));
    }
    return m_deps.session;
}

AuthRepository *MyApp::authRepository()
{
    if (!m_authRepository) {
        SessionManager *session = sessionManager();
        if (!session || !m_deps.authService)
            return nullptr;
        m_authRepository = std::make_unique<AuthRepositoryImpl>(*session, *m_deps.store, m_deps.authService());
    }
    return m_authRepository.get();
}

AuthController *MyApp::authController()
{
    if (!m_authController) {
        AuthRepository *repository = authRepository();
        if (!repository)
            return nullptr;
        m_authController = std::make_unique<AuthController>(*repository);
    }
    return m_authController.get();
}

template<typename Repo, typename Make> Repo &MyApp::lazy(std::unique_ptr<Repo> &slot, Make make)
{
    if (!slot)
        slot = make();
    return *slot;
}

QBankRepository &MyApp::qbankRepository()
{
    return lazy(m_qbank, [] { return std::make_unique<QBankRepositoryImpl>(QBankService::instance()); });
}

QuizRepository &MyApp::quizRepository()
{
    if (m_deps.quizRepository) {
        if (QuizRepository *given = m_deps.quizRepository())
            return *given;
    }
    return lazy(m_quiz, [] { return std::make_unique<QuizRepositoryImpl>(QuizService::instance()); });
}

FlashcardRepository &MyApp::flashcardRepository()
{
    if (m_deps.flashcardRepository) {
        if (FlashcardRepository *given = m_deps.flashcardRepository())
            return *given;
    }
    return lazy(m_flashcards, [] { return std::make_unique<FlashcardRepositoryImpl>(FlashcardService::instance()); });
}

LectureRepository &MyApp::lectureRepository()
{
    return lazy(m_lectures, [] { return std::make_unique<LectureRepositoryImpl>(LectureService::instance()); });
}

StatsRepository &MyApp::statsRepository()
{
    if (m_deps.statsRepository) {
        if (StatsRepository *given = m_deps.statsRepository())
            return *given;
    }
    return lazy(m_stats, [] { return std::make_unique<StatsRepositoryImpl>(StatsService::instance()); });
}

BookRepository &MyApp::bookRepository()
{
    return lazy(m_books, [] { return std::make_unique<BookRepositoryImpl>(BookService::instance()); });
}

NotesRepository &MyApp::notesRepository()
{
    return lazy(m_notes, [] { return std::make_unique<NotesRepositoryImpl>(NotesService::instance()); });
}

DrugRepository &MyApp::drugRepository()
{
    return lazy(m_drugs, [] { return std::make_unique<DrugRepositoryImpl>(DrugService::instance()); });
}

DentalRepository &MyApp::dentalRepository()
{
    return lazy(m_dental, [] { return std::make_unique<DentalRepositoryImpl>(DentalService::instance()); });
}

DeviceRepository &MyApp::deviceRepository()
{
    return lazy(m_devices, [] { return std::make_unique<DeviceRepositoryImpl>(DeviceService::instance()); });
}

AppServices MyApp::services()
{
    AppServices s;
    s.session = sessionManager();
    s.auth = authController();
    s.biometrics = m_deps.biometrics;
    s.store = m_deps.store;
    s.connectivity = m_deps.connectivity;
    s.urlLauncher = m_deps.urlLauncher;
    s.clipboard = m_deps.clipboard;
    s.api = provided(m_deps.api);
    s.signupUrl = m_deps.signupUrl;
    s.navigator = m_navigator.get();
    s.dialogs = m_dialogs.get();
    s.snackbars = m_snackbars.get();
    s.theme = m_deps.themeProvider;
    s.quizPrefs = m_deps.quizPrefs;
    s.userPrefs = m_deps.userPrefs;
    s.sync = m_deps.syncService;
    s.offlineDb = provided(m_deps.offlineDb);
    s.downloads = provided(m_deps.downloads);
    s.savedMedia = provided(m_deps.savedMedia);
    // The repositories stay made on their first read: a screen that never reads one never makes it.
    const QPointer<MyApp> root(this);
    s.qbank = fromRoot(root, &MyApp::qbankRepository);
    s.quiz = fromRoot(root, &MyApp::quizRepository);
    s.flashcards = fromRoot(root, &MyApp::flashcardRepository);
    s.lectures = fromRoot(root, &MyApp::lectureRepository);
    s.stats = fromRoot(root, &MyApp::statsRepository);
    s.books = fromRoot(root, &MyApp::bookRepository);
    s.notes = fromRoot(root, &MyApp::notesRepository);
    s.drugs = fromRoot(root, &MyApp::drugRepository);
    s.dental = fromRoot(root, &MyApp::dentalRepository);
    s.devices = fromRoot(root, &MyApp::deviceRepository);
    return s;
}

QUrl MyApp::firstScreenUrl()
{
    return splashScreenUrl();
}

void MyApp::start()
{
    SessionManager *session = sessionManager();
    // Work queued before the session is known (start-up) or while signed out waits for a sign-in to be replayed.
    if (session && m_deps.syncService)
        m_deps.syncService->followSession(*session);
    // Signed out (or the service ended the session): no page keeps the session's cookies.
    if (session) {
        connect(session, &SessionManager::changed, this, [this, session] {
            if (!session->isSignedIn() && m_webProfile)
                WebCookieSync::deleteAll(m_webProfile->cookieStore());
        });
    }
    if (session)
        m_navigator->replaceAll(QStringLiteral("SplashScreen"));
    else
        m_navigator->replaceAll(QStringLiteral("StartupErrorScreen"), {{QStringLiteral("reason"), m_startupError}});
}

namespace {
QCoro::Task<> toggleThemeOf(QPointer<ThemeProvider> provider)
{
    if (!provider)
        co_return;
    const bool stored = co_await provider->toggle();
    if (!stored)
        logLine("APP", QStringLiteral("the theme choice could not be stored"));
}
} // namespace

void MyApp::toggleTheme()
{
    spawnDetached(toggleThemeOf(QPointer<ThemeProvider>(m_deps.themeProvider)), QStringLiteral("theme toggle"));
}

void MyApp::quit()
{
    QCoreApplication::quit();
}

void MyApp::wireSyncHooks(SyncService &sync)
{
    sync.setBlockRekeyHook(&BlockFilterStore::migrateBlockId);
}
