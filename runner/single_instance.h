#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

// One running copy of the program per data folder: two copies would replay one sync queue and fight over one
// database. The first start holds a lock file in the data folder for its whole life and answers on a local socket
// beside it; a later start finds the lock held, asks the running copy to raise its window and exits. The socket lies
// in the data folder (0700) and is made for the user alone, so another user can neither ask nor answer; a lock or a
// socket left behind by a crashed copy is taken over by the next start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,    // this copy holds the lock
        Taken,    // a running copy holds it
        Unguarded // the lock could not be taken for another reason (logged): the program runs unguarded
    };

    // dataRoot: the application's data folder (AppPaths::root()).
    explicit SingleInstance(QString dataRoot, std::chrono::milliseconds handOverWait = std::chrono::seconds(10),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock. Cheap, and needs no application object: it runs before the heavy set-up.
    Claim claim();
    // Asks the running copy to raise its window; false when it did not listen within the hand-over wait. Needs no
    // application object.
    bool handOver() const;
    // After a First claim: answers later starts, each with raiseRequested. Needs the application object.
    bool listen();
    // Gives the data folder up as a normal end does (the lock and the socket go), for a program that ends without
    // unwinding: the next start then takes the lock without taking it over.
    void release();

    static QString lockPath(const QString &dataRoot);
    // Where the running copy listens: beside the lock when that path fits a local socket's address, otherwise a name
    // made from the data folder in the user's runtime folder; empty when neither fits.
    static QString socketPath(const QString &dataRoot);

    // The one request a later start sends.
    static constexpr char kRaiseRequest[] = "raise\n";

Q_SIGNALS:
    void raiseRequested();

private:
    void serve(QLocalSocket *socket);

    const QString m_root;
    const std::chrono::milliseconds m_handOverWait;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
