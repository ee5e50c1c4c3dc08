#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

#include "account_routes.h"
#include "box_archive_routes.h"
#include "lecture_routes.h"
#include "qbank_routes.h"
#include "study_backend.h"
#include "study_demo_ca.h"
#include "study_server.h"
#include "sync_routes.h"

namespace {
// Large enough for a twelve-way ranged download with visible progress, small enough to make at every start.
constexpr qint64 kDemoBoxBytes = 8 * 1024 * 1024;

void printLine(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "[SERVICE] %s\n", qPrintable(message));
    return 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("torvane-study-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the study service over HTTPS on 127.0.0.1 and 127.0.0.2 with demo content and a demo CA."));
    parser.addHelpOption();
    const QCommandLineOption stateOption(
        QStringLiteral("state"),
        QStringLiteral("Folder for the demo CA and certificates (default: %1).")
            .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/torvane-study-service")),
        QStringLiteral("dir"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on both addresses; 0 picks a free one per address."),
                                        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption emailOption(QStringLiteral("email"), QStringLiteral("E-mail of the demo account."),
                                         QStringLiteral("email"), QStringLiteral("demo@torvane.app"));
    const QCommandLineOption passwordOption(QStringLiteral("password"), QStringLiteral("Password of the demo account."),
                                            QStringLiteral("password"), QStringLiteral("torvane-demo"));
    parser.addOptions({stateOption, portOption, emailOption, passwordOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));

    QString stateDir = parser.value(stateOption);
    if (stateDir.isEmpty())
        stateDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/torvane-study-service");

    const QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    QString error;
    const auto pki = StudyDemoCa::loadOrCreate(QDir(stateDir).absolutePath(), hosts, &error);
    if (!pki)
        return fail(error);

    StudyBackend backend;
    backend.addAccount(parser.value(emailOption), parser.value(passwordOption));
    AccountRoutes::install(backend);
    LectureRoutes lectures(backend);
    lectures.addDemo();

    StudyServer primary(backend);
    StudyServer fallback(backend);
    SyncRoutes syncRoutes(backend);
    syncRoutes.addDemoContent();
    syncRoutes.install(primary);
    syncRoutes.install(fallback);
    StudyServer *servers[] = {&primary, &fallback};
    const DemoBanks banks = DemoBanks::generate();
    // One media archive per bank, announced at /api/offline/box, for the app's bank download.
    BoxArchiveRoutes boxes(backend);
    for (const DemoBanks::Bank &bank : banks.banks())
        boxes.addDemo(bank.step, kDemoBoxBytes);
    QbankRoutes qbank(backend, banks);
    qbank.addDemoUserData(parser.value(emailOption));
    qbank.install(primary);
    qbank.install(fallback);
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        StudyServer *server = servers[i];
        server->setTls(pki->tlsFor(hosts[i]));
        if (!server->listen(QHostAddress(hosts[i]), static_cast<quint16>(port)))
            return fail(QStringLiteral("cannot listen on ") + hosts[i] + u':' + QString::number(port) + u' ' +
                        server->errorString());
        // Method and path only: queries, headers and bodies can carry identifiers and secrets.
        QObject::connect(server, &StudyServer::requestReceived, server, [host = hosts[i]](const ReceivedRequest &r) {
            std::fprintf(stderr, "[SERVICE] %s %s %s\n", qPrintable(host), r.method.constData(), qPrintable(r.path));
        });
    }

    printLine(QStringLiteral("PRIMARY ") + primary.baseUrl());
    printLine(QStringLiteral("FALLBACK ") + fallback.baseUrl());
    printLine(QStringLiteral("CA ") + pki->caPath());
    printLine(QStringLiteral("ACCOUNT ") + parser.value(emailOption) + u' ' + parser.value(passwordOption));
    return app.exec();
}
