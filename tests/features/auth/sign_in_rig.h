#pragma once

#include "core/auth/auth_controller.h"
#include "core/app_services.h"
#include "core/auth/auth_repository_impl.h"
#include "core/services/connectivity.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"

#include "core/auth/session_rig.h"
#include "support/fakes/fake_connectivity.h"
#include "support/fakes/recording_url_launcher.h"
#include "support/study_rig.h"

#include <gtest/gtest.h>

// The sign-in screens' controllers over a SessionStackRig: a navigator and a dialog host without a window (the
// routes and popups are read back from them), a scripted connectivity, the auth repository and controller.
class SignInScreensRig {
public:
    SignInScreensRig(StudyRig &study, SessionStackRig &session)
        : m_study(study)
        , m_session(session)
    {
    }

    // Builds the controllers and starts on the splash route; call it once the session's stack is built.
    void startScreens()
    {
        repository = std::make_unique<AuthRepositoryImpl>(*m_session.manager, m_session.store, *m_session.auth);
        controller = std::make_unique<AuthController>(*repository);
        connectivity = std::make_unique<Connectivity>(&connectivityBackend);
        for (const char *name : {"SplashScreen", "LoginScreen", "BiometricUnlockScreen", "ChangePasswordScreen",
                                 "MainShell", "QuizScreen"})
            navigator.registerScreen(QString::fromLatin1(name), QUrl());
        navigator.replaceAll(QStringLiteral("SplashScreen"));
    }

    // The controller goes before the repository it calls.
    void stopScreens()
    {
        controller.reset();
        repository.reset();
    }

    AppServices services()
    {
        AppServices s;
        s.session = m_session.manager.get();
        s.biometrics = m_session.biometrics.get();
        s.store = &m_session.store;
        s.connectivity = connectivity.get();
        s.auth = controller.get();
        s.navigator = &navigator;
        s.dialogs = &dialogs;
        s.urlLauncher = &launcher;
        s.signupUrl = QUrl(QStringLiteral("https://signup.example.test/join"));
        return s;
    }

    // Biometric unlock switched on with a stored refresh token.
    void setUpUnlock(bool appLock = false)
    {
        m_session.backendStore.values().insert(BiometricService::enabledKey, QStringLiteral("1"));
        m_session.backendStore.values().insert(BiometricService::refreshTokenKey,
                                               QStringLiteral("stored-refresh-token"));
        if (appLock)
            m_session.backendStore.values().insert(BiometricService::appLockKey, QStringLiteral("1"));
    }

    void storeSignedInEmail()
    {
        m_session.backendStore.values().insert(AuthService::userEmailKey, StudyRig::demoEmail);
    }

    void bothHosts(StudyFault fault)
    {
        m_study.primary.setFault(fault);
        m_study.fallback.setFault(fault);
    }

    QString screen() const { return navigator.currentScreen(); }
    QVariantMap screenProperties() const { return navigator.routes().constLast().properties; }

    FakeConnectivity connectivityBackend{{ConnectionType::Wifi}};
    std::unique_ptr<Connectivity> connectivity;
    RecordingUrlLauncher launcher;
    DialogHost dialogs;
    Navigator navigator{&dialogs};
    std::unique_ptr<AuthRepositoryImpl> repository;
    std::unique_ptr<AuthController> controller;

private:
    StudyRig &m_study;
    SessionStackRig &m_session;
};

// A test of the sign-in screens' controllers: the hosts', the session's and the screens' rigs side by side, with a
// session manager whose probe gives up after 300 ms.
class SignInRig : public ::testing::Test, public StudyRig, public SessionStackRig, public SignInScreensRig {
protected:
    SignInRig()
        : SessionStackRig(static_cast<StudyRig &>(*this))
        , SignInScreensRig(static_cast<StudyRig &>(*this), static_cast<SessionStackRig &>(*this))
    {
        probeTimeout = std::chrono::milliseconds(300);
    }

    void SetUp() override
    {
        startHosts();
        if (HasFatalFailure())
            return;
        startSession();
        if (HasFatalFailure())
            return;
        startScreens();
    }

    void TearDown() override
    {
        stopScreens();
        stopSession();
    }
};
