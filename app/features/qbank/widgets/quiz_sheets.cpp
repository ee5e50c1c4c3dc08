/*
 * Builds the requests for two sheets and opens them through a DialogHost. The request functions
 * only fill in a DialogRequest, which the show functions pass to open. For the save sheet show
 * then waits as a coroutine for the answer, while for the lab values sheet it drops the result.
 */
#include "features/qbank/widgets/quiz_sheets.h"

#include "core/ui/dialog_host.h"
#include "core/ui/nav_result.h"
#include "core/ui/navigator.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
DialogRequest sheetRequest(const QString &file)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Sheet;
    request.content = Navigator::moduleUrl(u"features/qbank/widgets/"_s + file);
    return request;
}
} // namespace

DialogRequest SaveMediaSheet::request(const QByteArray &previewBytes, const std::optional<QString> &initialNote,
                                      const QString &mediaType)
{
    DialogRequest request = sheetRequest(u"SaveMediaSheet.qml"_s);
    request.properties.insert(u"mediaType"_s, mediaType);
    // Without bytes the property is not set at all, and the sheet keeps its own default.
    if (!previewBytes.isEmpty())
        request.properties.insert(u"previewBytes"_s, previewBytes);
    // A missing note and an empty one reach the sheet alike, as an empty text.
    request.properties.insert(u"initialNote"_s, initialNote.value_or(QString()));
    return request;
}

QCoro::Task<std::optional<QString>> SaveMediaSheet::show(DialogHost *dialogs, QByteArray previewBytes,
                                                         std::optional<QString> initialNote, QString mediaType)
{
    if (!dialogs)
        co_return std::nullopt;
    DialogRequest shown = request(previewBytes, initialNote, mediaType);
    QPointer<NavResult> result = dialogs->open(std::move(shown));
    const std::optional<QVariant> answer = co_await NavResult::wait(result);
    // Only "Save" hands back a text; anything else is no answer.
    if (!answer || answer->typeId() != QMetaType::QString)
        co_return std::nullopt;
    // An empty note is still an answer, so callers tell it from none by the optional, not by the
    // text.
    co_return answer->toString();
}

DialogRequest LabValuesSheet::request(const QString &bankKey)
{
    DialogRequest request = sheetRequest(u"LabValuesSheet.qml"_s);
    request.properties.insert(u"bankKey"_s, bankKey);
    return request;
}

void LabValuesSheet::show(DialogHost *dialogs, const QString &bankKey)
{
    if (dialogs)
        dialogs->open(request(bankKey));
}
