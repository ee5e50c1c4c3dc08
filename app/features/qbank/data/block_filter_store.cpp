#include "features/qbank/data/block_filter_store.h"

#include <cmath>
#include <limits>

#include "core/storage/json_object_file.h"
#include "core/util/json_read.h"

using json = nlohmann::ordered_json;

namespace {
JsonObjectFile &filterFile()
{
    static JsonObjectFile file(QStringLiteral("block_filters_v1.json"), "BlockFilterStore");
    return file;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

bool isTimed(const json &entry)
{
    if (!entry.is_object())
        return false;
    const auto mode = entry.find("mode");
    return mode != entry.end() && mode->is_string() && mode->get_ref<const std::string &>() == "timed";
}

} // namespace

QString BlockFilterStore::_file()
{
    return filterFile().path();
}

QCoro::Task<json> BlockFilterStore::_readAll()
{
    return filterFile().read();
}

QCoro::Task<bool> BlockFilterStore::_merge(QString blockId, json fields)
{
    const std::string id = utf8(blockId);
    return filterFile().update([id, fields = std::move(fields)](json &all) {
        json entry = json::object();
        if (const auto it = all.find(id); it != all.end() && it->is_object())
            entry = *it;
        for (const auto &[key, value] : fields.items())
            entry[key] = value;
        all[id] = std::move(entry);
        return true;
    });
}

QCoro::Task<bool> BlockFilterStore::save(QString blockId, QString subjects, QString systems, QString qids)
{
    json fields = json::object();
    fields["systems"] = utf8(systems);
    fields["subjects"] = utf8(subjects);
    fields["qids"] = utf8(qids);
    return _merge(std::move(blockId), std::move(fields));
}

QCoro::Task<bool> BlockFilterStore::saveTimer(QString blockId, bool reveal, double secPerQ)
{
    json fields = json::object();
    fields["mode"] = "timed";
    fields["secPerQ"] = secPerQ;
    fields["reveal"] = reveal;
    fields["elapsed"] = 0;
    return _merge(std::move(blockId), std::move(fields));
}

QCoro::Task<bool> BlockFilterStore::saveName(QString blockId, QString name)
{
    json fields = json::object();
    fields["customName"] = utf8(name.trimmed());
    return _merge(std::move(blockId), std::move(fields));
}

QCoro::Task<bool> BlockFilterStore::updateElapsed(QString blockId, qint64 seconds)
{
    const std::string id = utf8(blockId);
    return filterFile().update([id, seconds](json &all) {
        const auto it = all.find(id);
        if (it == all.end() || !isTimed(*it))
            return false;
        (*it)["elapsed"] = seconds;
        return true;
    });
}

QCoro::Task<bool> BlockFilterStore::removeMany(QStringList blockIds)
{
    return filterFile().update([blockIds = std::move(blockIds)](json &all) {
        bool removed = false;
        for (const QString &blockId : blockIds)
            removed = all.erase(utf8(blockId)) > 0 || removed;
        return removed;
    });
}

QCoro::Task<bool> BlockFilterStore::migrateBlockId(QString oldId, QString newId)
{
    const std::string from = utf8(oldId);
    const std::string to = utf8(newId);
    return filterFile().update([from, to](json &all) {
        if (from == to)
            return false;
        const auto it = all.find(from);
        if (it == all.end())
            return false;
        if (!all.contains(to))
            all[to] = *it;
        all.erase(from);
        return true;
    });
}

QCoro::Task<QMap<QString, QString>> BlockFilterStore::loadAllNames()
{
    const json all = co_await _readAll();
    QMap<QString, QString> names;
    for (const auto &[id, entry] : all.items()) {
        if (!entry.is_object())
            continue;
        const auto name = entry.find("customName");
        if (name == entry.end() || !name->is_string())
            continue;
        const QString trimmed = QString::fromStdString(name->get_ref<const std::string &>()).trimmed();
        if (!trimmed.isEmpty())
            names.insert(QString::fromStdString(id), trimmed);
    }
    co_return names;
}

QCoro::Task<QMap<QString, BlockFilterStore::Timer>> BlockFilterStore::loadAllTimers()
{
    const json all = co_await _readAll();
    QMap<QString, Timer> timers;
    for (const auto &[id, entry] : all.items()) {
        if (!isTimed(entry))
            continue;
        Timer timer;
        if (const auto sec = entry.find("secPerQ"); sec != entry.end() && sec->is_number())
            timer.secPerQ = sec->get<double>();
        if (const auto reveal = entry.find("reveal"); reveal != entry.end() && reveal->is_boolean())
            timer.reveal = reveal->get<bool>();
        if (const auto elapsed = entry.find("elapsed"); elapsed != entry.end() && elapsed->is_number()) {
            if (elapsed->is_number_float()) {
                const double value = std::trunc(elapsed->get<double>());
                if (std::isfinite(value) && std::fabs(value) < 9.0e18)
                    timer.elapsed = qint64(value);
            } else if (elapsed->is_number_unsigned()) {
                timer.elapsed =
                    qint64(std::min<quint64>(elapsed->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
            } else {
                timer.elapsed = elapsed->get<qint64>();
            }
        }
        timers.insert(QString::fromStdString(id), timer);
    }
    co_return timers;
}

QCoro::Task<QMap<QString, BlockFilterStore::Filters>> BlockFilterStore::loadAllRaw()
{
    const json all = co_await _readAll();
    QMap<QString, Filters> raw;
    for (const auto &[id, entry] : all.items()) {
        if (!entry.is_object())
            continue;
        // The stored texts; a value of another kind (written by an older build) in its JSON form.
        raw.insert(QString::fromStdString(id),
                   Filters{JsonRead::text(JsonRead::at(entry, "subjects"), JsonRead::kAllButNullAsJson),
                           JsonRead::text(JsonRead::at(entry, "systems"), JsonRead::kAllButNullAsJson),
                           JsonRead::text(JsonRead::at(entry, "qids"), JsonRead::kAllButNullAsJson)});
    }
    co_return raw;
}
