#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that a crash cannot leave half done: the bytes go to a temporary file beside the target, are
// flushed to disk and then renamed over it, so the target holds either its old or its new content. Files are
// written with mode 0600; the folder must exist.
class AtomicFile {
public:
    // False with the reason in *error when the file could not be written; the old file then stays as it was.
    static bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);
};
