#pragma once

#include "core/app_services.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class ApiClient;
class AuthController;
class AuthRepository;
class AuthService;
class BiometricService;
class BookRepository;
class Clipboard;
class Connectivity;
class DentalRepository;
class DeviceRepository;
class DialogHost;
class DownloadService;
class DrugRepository;
class FlashcardRepository;
class LectureRepository;
class Navigator;
class NotesRepository;
class OfflineDb;
class QBankRepository;
class QJSEngine;
class QQmlEngine;
class QQuickWebEngineProfile;
class QuizPrefs;
class QuizRepository;
class SavedMediaService;
class SecureStore;
class SessionManager;
class SnackbarHost;
class StatsRepository;
class SyncService;
class ThemePalette;
class ThemeProvider;
class UrlLauncher;
class UserPrefs;

// The application root: the composition root that provides the shared objects to every screen, in this order:
// the session manager, the theme provider, the quiz and user preferences (observable), the sync service, then,
// each made on its first read, the authentication repository and controller and one repository per feature.
// It also owns the navigation stack and the window's dialog and snack-bar hosts. QML reaches it as the singleton
// `App`, the only QML singleton.
class MyApp : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("core/auth/session_manager.h")
    Q_MOC_INCLUDE("core/auth/auth_controller.h")
    Q_MOC_INCLUDE("core/state/theme_provider.h")
    Q_MOC_INCLUDE("core/state/quiz_prefs.h")
    Q_MOC_INCLUDE("core/state/user_prefs.h")
    Q_MOC_INCLUDE("core/state/theme_palette.h")
    Q_MOC_INCLUDE("core/ui/navigator.h")
    Q_MOC_INCLUDE("core/ui/dialog_host.h")
    Q_MOC_INCLUDE("core/ui/snackbar_host.h")
    Q_MOC_INCLUDE(<QtWebEngineQuick / qquickwebengineprofile.h>)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(SessionManager *sessionManager READ sessionManager CONSTANT)
    Q_PROPERTY(ThemeProvider *themeProvider READ themeProvider CONSTANT)
    Q_PROPERTY(QuizPrefs *quizPrefs READ quizPrefs CONSTANT)
    Q_PROPERTY(UserPrefs *userPrefs READ userPrefs CONSTANT)
    Q_PROPERTY(AuthController *authController READ authController CONSTANT)
    Q_PROPERTY(ThemePalette *themeX READ themeX CONSTANT)
    Q_PROPERTY(Navigator *navigator READ navigator CONSTANT)
    Q_PROPERTY(DialogHost *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(SnackbarHost *snackbars READ snackbars CONSTANT)
    Q_PROPERTY(int themeAnimationMs READ themeAnimationMs CONSTANT)
    Q_PROPERTY(QQuickWebEngineProfile *webProfile READ webProfile CONSTANT)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

public:
    struct Deps {
        // The manager made by the start-up step "session"; null when that step failed.
        SessionManager *session = nullptr;
        // Tried once more on the first read when the step failed; may throw.
        std::function<SessionManager &()> initializeSession;
        ThemeProvider *themeProvider = nullptr;
        QuizPrefs *quizPrefs = nullptr;
        UserPrefs *userPrefs = nullptr;
        SyncService *syncService = nullptr;
        SecureStore *store = nullptr;
        std::function<AuthService &()> authService;
        BiometricService *biometrics = nullptr;
        Connectivity *connectivity = nullptr;
        UrlLauncher *urlLauncher = nullptr;
        Clipboard *clipboard = nullptr;
        QUrl signupUrl;
        // The HTTP client, asked on the first read by a screen.
        std::function<ApiClient *()> api;
        // The quiz repository in place of the one the root makes (tests); none: the root's own.
        std::function<QuizRepository *()> quizRepository;
        // The statistics repository in place of the one the root makes (tests); none: the root's own.
        std::function<StatsRepository *()> statsRepository;
        // The flashcard repository in place of the one the root makes (tests); none: the root's own.
        std::function<FlashcardRepository *()> flashcardRepository;
        // Asked on each first read by a screen; none (or null) while the object does not exist.
        std::function<OfflineDb *()> offlineDb;
        std::function<DownloadService *()> downloads;
        std::function<SavedMediaService *()> savedMedia;
    };

    // The process's objects, with the manager from the start-up step (or none).
    static Deps defaultDeps(SessionManager *fromStartup);
    // What the sync service does for the features when a block started offline gets its server id. Set by the
    // start-up step "offline_db" before the service listens.
    static void wireSyncHooks(SyncService &sync);

    explicit MyApp(Deps deps, QObject *parent = nullptr);
    ~MyApp() override;

    // The root that QML's `App` gives; set by the entry (and by tests) before the root screen is created.
    static void setInstance(MyApp *app);
    static MyApp *instance();
    static MyApp *create(QQmlEngine *qml, QJSEngine *js);
    // The screen that start() shows when the session step succeeded (the splash screen).
    static QUrl firstScreenUrl();

    QString title() const { return QStringLiteral("Halvetic"); }
    int themeAnimationMs() const { return 200; }

    // Null only when the step "session" failed and the second try failed too (see startupError()).
    SessionManager *sessionManager();
    ThemeProvider *themeProvider() const { return m_deps.themeProvider; }
    QuizPrefs *quizPrefs() const { return m_deps.quizPrefs; }
    UserPrefs *userPrefs() const { return m_deps.userPrefs; }
    SyncService *syncService() const { return m_deps.syncService; }
    AuthRepository *authRepository();
    AuthController *authController();
    QBankRepository &qbankRepository();
    QuizRepository &quizRepository();
    FlashcardRepository &flashcardRepository();
    LectureRepository &lectureRepository();
    StatsRepository &statsRepository();
    BookRepository &bookRepository();
    NotesRepository &notesRepository();
    DrugRepository &drugRepository();
    DentalRepository &dentalRepository();
    DeviceRepository &deviceRepository();

    ThemePalette *themeX() const { return m_themeX.get(); }
    Navigator *navigator() const { return m_navigator.get(); }
    DialogHost *dialogs() const { return m_dialogs.get(); }
    SnackbarHost *snackbars() const { return m_snackbars.get(); }
    // The one web profile of every web view: off the record, so no cookie, cache or storage of a page outlives the
    // process. Made on the first read; it lives as long as the root, after every view. Its handler of the `torvane`
    // scheme fails every request; every cookie in it is deleted when the session leaves the signed-in state.
    QQuickWebEngineProfile *webProfile();

    // What the screen controllers work with (ScreenController takes it when its `app` is set).
    AppServices services();
    // The reason the application cannot start (no session manager), or empty.
    QString startupError() const { return m_startupError; }

    // Shows the first screen: the splash screen, or the blocking error screen when there is no session manager.
    // The sync service follows the session from here on: each sign-in starts a replay run.
    void start();
    Q_INVOKABLE void quit();
    // Flips between the light and the dark theme and keeps the choice.
    Q_INVOKABLE void toggleTheme();

private:
    template<typename Repo, typename Make> Repo &lazy(std::unique_ptr<Repo> &slot, Make make);

    Deps m_deps;
    bool m_sessionRetried = false;
    QString m_startupError;
    std::unique_ptr<DialogHost> m_dialogs;
    std::unique_ptr<Navigator> m_navigator;
    std::unique_ptr<SnackbarHost> m_snackbars;
    std::unique_ptr<ThemePalette> m_themeX;
    QPointer<QQuickWebEngineProfile> m_webProfile;
    std::unique_ptr<AuthRepository> m_authRepository;
    std::unique_ptr<AuthController> m_authController;
    std::unique_ptr<QBankRepository> m_qbank;
    std::unique_ptr<QuizRepository> m_quiz;
    std::unique_ptr<FlashcardRepository> m_flashcards;
    std::unique_ptr<LectureRepository> m_lectures;
    std::unique_ptr<StatsRepository> m_stats;
    std::unique_ptr<BookRepository> m_books;
    std::unique_ptr<NotesRepository> m_notes;
    std::unique_ptr<DrugRepository> m_drugs;
    std::unique_ptr<DentalRepository> m_dental;
    std::unique_ptr<DeviceRepository> m_devices;
};
