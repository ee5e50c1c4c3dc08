#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

#include "account_routes.h"
#include "box_archive_routes.h"
#include "deck_routes.h"
#include "lecture_routes.h"
#include "qbank_routes.h"
#include "study_backend.h"
#include "study_demo_ca.h"
#include "study_server.h"
#include "sync_routes.h"

namespace {
// The pace of --slow-downloads: slow enough to pause or cancel a bank download by hand.
constexpr qint64 kSlowBoxBytesPerSecond = 256 * 1024;
constexpr qint64 kSlowAnswerBytesPerSecond = 128 * 1024;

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
    const QString envVersion = qEnvironmentVariable("TORVANE_STUDY_LATEST_VERSION");
    const QCommandLineOption versionOption(
        QStringLiteral("latest-version"),
        QStringLiteral("Version announced at /api/app-version; a newer one than the app's shows its update dialog "
                       "(default: $TORVANE_STUDY_LATEST_VERSION, else 1.0.0)."),
        QStringLiteral("version"), envVersion.isEmpty() ? QStringLiteral("1.0.0") : envVersion);
    const QCommandLineOption slowOption(
        QStringLiteral("slow-downloads"),
        QStringLiteral("Serves bank downloads slowly (archives at 256 KB/s), to try pause and cancel."));
    parser.addOptions({stateOption, portOption, emailOption, passwordOption, versionOption, slowOption});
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
    const QString email = parser.value(emailOption);
    backend.addAccount(email, parser.value(passwordOption));
    AccountRoutes::Options accountOptions;
    accountOptions.latestVersion = parser.value(versionOption);
    AccountRoutes::install(backend, accountOptions);
    DeckRoutes::install(backend);
    LectureRoutes lectures(backend);
    lectures.addDemo();

    StudyServer primary(backend);
    StudyServer fallback(backend);
    SyncRoutes syncRoutes(backend);
    syncRoutes.addDemoContent();
    syncRoutes.install(primary);
    syncRoutes.install(fallback);
    StudyServer *servers[] = {&primary, &fallback};
    QbankRoutes qbank(backend, DemoBanks::generate());
    qbank.addDemoAccount(email);
    qbank.install(primary);
    qbank.install(fallback);
    // One media archive per bank with media, announced at /api/offline/box, holding the files /media/<step>/ serves.
    BoxArchiveRoutes boxes(backend);
    qbank.addArchives(boxes);
    if (parser.isSet(slowOption)) {
        boxes.setBytesPerSecond(kSlowBoxBytesPerSecond);
        qbank.setOfflinePace(std::chrono::milliseconds(1500), kSlowAnswerBytesPerSecond);
    }
    // Two saved media of the demo account.
    syncRoutes.addSavedMedia(email, {{"step", "step1"},
                                     {"question_id", 100001},
                                     {"filename", "fig_100001.png"},
                                     {"media_type", "image"},
                                     {"bank_name", "Step 1"},
                                     {"note", "Compare with the film from the first visit."}});
    syncRoutes.addSavedMedia(email, {{"step", "step1"},
                                     {"question_id", 100017},
                                     {"filename", "heart_100017.mp3"},
                                     {"media_type", "audio"},
                                     {"bank_name", "Step 1"},
                                     {"note", nullptr}});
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
    printLine(QStringLiteral("ACCOUNT ") + email + u' ' + parser.value(passwordOption));
    return app.exec();
}
