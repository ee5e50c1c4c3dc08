#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include "study_pki.h"
#include "study_server.h"

// The program's own CA and host certificates, kept in its state folder: made on first start and reused, made again
// when a file is missing, unreadable or about to expire.
class StudyDemoCa {
public:
    static std::optional<StudyDemoCa> loadOrCreate(const QString &folder, const QStringList &hosts, QString *error);

    QString caPath() const;
    StudyTls tlsFor(const QString &host) const;

private:
    static std::optional<StudyIdentity> read(const QString &certificatePath, const QString &keyPath);
    static bool write(const StudyIdentity &identity, const QString &certificatePath, const QString &keyPath,
                      QString *error);

    QString m_caPath;
    StudyIdentity m_ca;
    QHash<QString, StudyIdentity> m_hosts;
};
