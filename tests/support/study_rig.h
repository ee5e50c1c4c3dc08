#pragma once

#include <QHostAddress>
#include <QString>

#include <gtest/gtest.h>

#include "study_backend.h"
#include "study_server.h"
#include "support/test_pki.h"

// Two hosts of one study service for a test: 127.0.0.1 and 127.0.0.2 on free ports, each with its own certificate
// from the test root, sharing one backend (accounts and sessions) that knows the demo account. A rig, not a fixture:
// fixtures put it beside the other rigs they need and call startHosts() in their SetUp.
class StudyRig {
public:
    static inline const QString demoEmail = QStringLiteral("demo@torvane.app");
    static inline const QString demoPassword = QStringLiteral("correct horse battery");

    // Adds the demo account and starts both hosts; a host that cannot listen fails the test.
    void startHosts()
    {
        backend.addAccount(demoEmail, demoPassword);
        start(primary, QStringLiteral("127.0.0.1"));
        start(fallback, QStringLiteral("127.0.0.2"));
    }

    QString primaryUrl() const { return primary.baseUrl(); }
    QString fallbackUrl() const { return fallback.baseUrl(); }
    static QSslCertificate root() { return TestPki::instance().root(); }

    StudyBackend backend;
    StudyServer primary{backend};
    StudyServer fallback{backend};

private:
    static void start(StudyServer &server, const QString &ip)
    {
        server.setTls(TestPki::instance().serverFor(ip).tls());
        ASSERT_TRUE(server.listen(QHostAddress(ip))) << qPrintable(server.errorString());
    }
};
