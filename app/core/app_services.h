#pragma once

#include "core/util/lazy.h"

#include <QUrl>

class ApiClient;
class AuthController;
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
class QuizPrefs;
class QuizRepository;
class SavedMediaService;
class SecureStore;
class SessionManager;
class SnackbarHost;
class StatsRepository;
class SyncService;
class ThemeProvider;
class UrlLauncher;
class UserPrefs;

// Every service and repository a screen controller may use. The application root fills it from its objects
// (MyApp::services()); tests fill it with their own, leaving out what the controller under test does not use.
// A plain pointer is an object that exists from the start; a Lazy one is made on its first read, as the root makes
// its repositories. A new service or repository is added here (a forward declaration and a field), in
// MyApp::services(), and nowhere else.
struct AppServices {
    // ---- session and sign-in
    SessionManager *session = nullptr;
    AuthController *auth = nullptr;
    BiometricService *biometrics = nullptr;
    SecureStore *store = nullptr;
    Connectivity *connectivity = nullptr;
    UrlLauncher *urlLauncher = nullptr;
    Clipboard *clipboard = nullptr;
    // The one HTTP client of the study service, for the few reads a screen makes itself.
    Lazy<ApiClient> api;
    // The sign-up page, opened in the application's own browser page.
    QUrl signupUrl;

    // ---- the window: navigation, dialogs and sheets, snack bars
    Navigator *navigator = nullptr;
    DialogHost *dialogs = nullptr;
    SnackbarHost *snackbars = nullptr;

    // ---- preferences and theme (observable)
    ThemeProvider *theme = nullptr;
    QuizPrefs *quizPrefs = nullptr;
    UserPrefs *userPrefs = nullptr;

    // ---- offline: local database, replay queue, bank downloads, saved media
    // Null until the local database is open.
    Lazy<OfflineDb> offlineDb;
    SyncService *sync = nullptr;
    Lazy<DownloadService> downloads;
    Lazy<SavedMediaService> savedMedia;

    // ---- feature repositories, each made on its first read
    Lazy<QBankRepository> qbank;
    Lazy<QuizRepository> quiz;
    Lazy<FlashcardRepository> flashcards;
    Lazy<LectureRepository> lectures;
    Lazy<StatsRepository> stats;
    Lazy<BookRepository> books;
    Lazy<NotesRepository> notes;
    Lazy<DrugRepository> drugs;
    Lazy<DentalRepository> dental;
    Lazy<DeviceRepository> devices;
};
