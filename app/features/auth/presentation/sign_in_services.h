#pragma once

#include <QUrl>

#include <chrono>

class AuthController;
class BiometricService;
class Connectivity;
class DialogHost;
class Navigator;
class SecureStore;
class SessionManager;
class UrlLauncher;

// What the splash, sign-in, unlock, change-password and shell controllers work with. The application root fills it
// from its objects; tests fill it with their own.
struct SignInServices {
    SessionManager *session = nullptr;
    BiometricService *biometrics = nullptr;
    SecureStore *store = nullptr;
    Connectivity *connectivity = nullptr;
    AuthController *auth = nullptr;
    Navigator *navigator = nullptr;
    DialogHost *dialogs = nullptr;
    UrlLauncher *urlLauncher = nullptr;
    QUrl signupUrl;
};
