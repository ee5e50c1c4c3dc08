#include "core/ui/dialog_host.h"

namespace {
QString kindName(DialogRequest::Kind kind)
{
    switch (kind) {
    case DialogRequest::Kind::Alert:
        return QStringLiteral("alert");
    case DialogRequest::Kind::Sheet:
        return QStringLiteral("sheet");
    case DialogRequest::Kind::Progress:
        return QStringLiteral("progress");
    case DialogRequest::Kind::Dialog:
        return QStringLiteral("dialog");
    }
    return QStringLiteral("alert");
}
} // namespace

DialogHost::DialogHost(QObject *parent)
    : QAbstractListModel(parent)
{
}

DialogHost::~DialogHost()
{
    // Nobody may wait forever on a popup that can no longer close.
    for (Entry &e : m_open) {
        if (e.result)
            e.result->complete(std::nullopt);
    }
}

int DialogHost::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DialogHost::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Entry &e = m_open.at(index.row());
    switch (role) {
    case IdRole:
        return e.id;
    case KindRole:
        return kindName(e.request.kind);
    case TitleRole:
        return e.request.title;
    case TextRole:
        return e.request.text;
    case ButtonsRole:
        return e.request.buttons;
    case DismissibleRole:
        return e.request.dismissible;
    case AccentRole:
        return e.request.accentButton;
    case ContentRole:
        return e.request.content;
    case PropertiesRole:
        return e.request.properties;
    case DestructiveRole:
        return e.request.destructiveAccent;
    case DestructiveButtonRole:
        return e.request.destructiveButton;
    case SelectableRole:
        return e.request.selectableText;
    default:
        return {};
    }
}

QHash<int, QByteArray> DialogHost::roleNames() const
{
    return {{IdRole, "popupId"},
            {KindRole, "kind"},
            {TitleRole, "dialogTitle"},
            {TextRole, "text"},
            {ButtonsRole, "buttons"},
            {DismissibleRole, "dismissible"},
            {AccentRole, "accentButton"},
            {ContentRole, "content"},
            {PropertiesRole, "contentProperties"},
            {DestructiveRole, "destructiveAccent"},
            {DestructiveButtonRole, "destructiveButton"},
            {SelectableRole, "selectableText"}};
}

NavResult *DialogHost::open(DialogRequest request)
{
    auto *result = new NavResult(this);
    // A finished result is of no use to anyone once its waiters have resumed.
    connect(result, &NavResult::completed, result, &QObject::deleteLater, Qt::QueuedConnection);
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_open.append(Entry{m_nextId++, std::move(request), result});
    endInsertRows();
    Q_EMIT countChanged();
    return result;
}

QCoro::Task<std::optional<int>> DialogHost::alert(DialogRequest request)
{
    request.kind = DialogRequest::Kind::Alert;
    const std::optional<QVariant> answer = co_await NavResult::wait(open(std::move(request)));
    if (!answer || !answer->canConvert<int>())
        co_return std::nullopt;
    co_return answer->toInt();
}

NavResult *DialogHost::showAlert(const QVariantMap &options)
{
    DialogRequest request;
    request.title = options.value(QStringLiteral("title")).toString();
    request.text = options.value(QStringLiteral("text")).toString();
    request.buttons = options.value(QStringLiteral("buttons")).toStringList();
    request.dismissible = options.value(QStringLiteral("dismissible"), true).toBool();
    request.accentButton = options.value(QStringLiteral("accentButton"), -1).toInt();
    request.destructiveAccent = options.value(QStringLiteral("destructive"), false).toBool();
    request.destructiveButton = options.value(QStringLiteral("destructiveButton"), -1).toInt();
    request.selectableText = options.value(QStringLiteral("selectableText"), false).toBool();
    return open(std::move(request));
}

namespace {
DialogRequest contentRequest(DialogRequest::Kind kind, const QUrl &content, const QVariantMap &properties,
                             bool dismissible)
{
    DialogRequest request;
    request.kind = kind;
    request.content = content;
    request.properties = properties;
    request.dismissible = dismissible;
    return request;
}
} // namespace

NavResult *DialogHost::showSheet(const QUrl &content, const QVariantMap &properties, bool dismissible)
{
    return open(contentRequest(DialogRequest::Kind::Sheet, content, properties, dismissible));
}

NavResult *DialogHost::showDialog(const QUrl &content, const QVariantMap &properties, bool dismissible)
{
    return open(contentRequest(DialogRequest::Kind::Dialog, content, properties, dismissible));
}

int DialogHost::showProgress(const QString &text)
{
    DialogRequest request;
    request.kind = DialogRequest::Kind::Progress;
    request.text = text;
    request.dismissible = false;
    open(std::move(request));
    return lastId();
}

void DialogHost::answer(int id, const QVariant &value)
{
    const int row = rowOf(id);
    if (row >= 0)
        finish(row, value.isValid() ? std::optional<QVariant>(value) : std::nullopt);
}

void DialogHost::dismiss(int id)
{
    const int row = rowOf(id);
    if (row >= 0 && m_open.at(row).request.dismissible)
        finish(row, std::nullopt);
}

void DialogHost::close(int id)
{
    const int row = rowOf(id);
    if (row >= 0)
        finish(row, std::nullopt);
}

void DialogHost::closeAll()
{
    while (!m_open.isEmpty())
        finish(count() - 1, std::nullopt);
}

QList<DialogRequest> DialogHost::openRequests() const
{
    QList<DialogRequest> out;
    for (const Entry &e : m_open)
        out.append(e.request);
    return out;
}

int DialogHost::rowOf(int id) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_open.at(i).id == id)
            return i;
    }
    return -1;
}

void DialogHost::finish(int row, std::optional<QVariant> answer)
{
    // The popup leaves the list before its waiter resumes, so a waiter that opens the next popup sees a clean list.
    QPointer<NavResult> result = m_open.at(row).result;
    beginRemoveRows(QModelIndex(), row, row);
    m_open.removeAt(row);
    endRemoveRows();
    Q_EMIT countChanged();
    if (result)
        result->complete(std::move(answer));
}
