#pragma once

#include <QString>

#include "core/torvane_export.h"

// The application's folders: documents (the local database, JSON caches, offline media), application support (the
// cookie jar, crash reports) and a private temporary folder (download parts). All three lie under one root, the XDG
// data folder of the application unless a test replaces it. Folders are created on first use with mode 0700.
class TORVANE_EXPORT AppPaths {
public:
    static QString root();
    static QString documents();
    static QString applicationSupport();
    static QString temp();

    // Replaces the root for the rest of the process (tests); an empty text restores the default.
    static void setRootForTesting(const QString &root);

    // Creates the folder and its missing parents with mode 0700; false when that fails.
    static bool ensurePrivateDir(const QString &path);
};
