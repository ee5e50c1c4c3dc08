#pragma once

#include "core/ui/dialog_request.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

class DialogHost;

// The save-to-library sheet (SaveMediaSheet.qml) as its openers call it.
namespace SaveMediaSheet {
// The sheet for one medium: previewBytes (the encoded image; images only, ignored for "audio" and "video") become
// its thumbnail, initialNote fills the note field.
DialogRequest request(const QByteArray &previewBytes, const std::optional<QString> &initialNote,
                      const QString &mediaType);
// Opens it and completes with the note without white space around it (possibly empty) when "Save" is pressed, and
// with none when it is cancelled or dismissed, or when the dialogs go first.
QCoro::Task<std::optional<QString>> show(DialogHost *dialogs, QByteArray previewBytes,
                                         std::optional<QString> initialNote, QString mediaType);
} // namespace SaveMediaSheet

// The lab values sheet (LabValuesSheet.qml) as its openers call it.
namespace LabValuesSheet {
// The sheet for a block's bank: the NBME table when the key, upper-cased, starts with "NBME", else the normal one.
DialogRequest request(const QString &bankKey);
// Opens it and returns at once: nobody waits for the sheet.
void show(DialogHost *dialogs, const QString &bankKey);
} // namespace LabValuesSheet
