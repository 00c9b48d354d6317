/*
 * Converts a VpsTelemetry from and to JSON. decode() wraps the root object in a Reader, whose
 * typed getters return nothing both for an absent key and for a wrong type; the reader's flag
 * tells the two apart. readRam() and readDisk() open a second Reader on the nested object and pass
 * its verdict to the outer one. The flag is checked once, after the last field. encode() needs no
 * Reader and writes present fields only.
 */
#include "VpsTelemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// Reading fails as a whole at the first value of the wrong type; `ok` remembers that.
class Reader {
public:
    explicit Reader(const QJsonObject& object) : m_object(object) {}

    [[nodiscard]] bool ok() const { return m_ok; }

    // The typed getters all start here, so a missing key and an explicit null look the same to
    // them and leave the flag alone.
    std::optional<QJsonValue> value(QLatin1String key)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return v;
    }

    std::optional<QString> text(QLatin1String key)
    {
        const auto v = value(key);
        if (!v)
            return std::nullopt;
        if (!v->isString())
            return fail<QString>();
        return v->toString();
    }

    std::optional<double> number(QLatin1String key)
    {
        const auto v = value(key);
        if (!v)
            return std::nullopt;
        // isDouble() holds for whole numbers too: 42 passes, "42" clears the flag.
        if (!v->isDouble())
            return fail<double>();
        return v->toDouble();
    }

    // Unlike number(), this also clears the flag when the key is absent or null. The result can
    // still be empty, so callers need a fallback value.
    std::optional<double> requiredNumber(QLatin1String key)
    {
        const auto n = number(key);
        if (!n)
            m_ok = false;
        return n;
    }

    // A null in place of the list counts as absent, but a null inside it is an item of the wrong
    // type: [0.5, null] fails as a whole. An empty array gives a present, empty list.
    std::optional<QList<double>> numbers(QLatin1String key)
    {
        const auto v = value(key);
        if (!v)
            return std::nullopt;
        if (!v->isArray())
            return fail<QList<double>>();
        QList<double> list;
        const QJsonArray array = v->toArray();
        list.reserve(array.size());
        for (const QJsonValue& item : array) {
            if (!item.isDouble())
                return fail<QList<double>>();
            list.append(item.toDouble());
        }
        return list;
    }

    std::optional<QJsonObject> object(QLatin1String key)
    {
        const auto v = value(key);
        if (!v)
            return std::nullopt;
        if (!v->isObject())
            return fail<QJsonObject>();
        return v->toObject();
    }

    // A failure of a nested reader is a failure of this one.
    void adopt(const Reader& inner) { m_ok = m_ok && inner.ok(); }

private:
    template <typename T> std::optional<T> fail()
    {
        m_ok = false;
        return std::nullopt;
    }

    // Held by value, because decode() passes a temporary that is gone once the constructor
    // returns.
    QJsonObject m_object;
    // Nothing sets this back to true, so a good value read later cannot hide an earlier bad one.
    bool m_ok = true;
};

std::optional<VpsRamStats> readRam(Reader& outer)
{
    const auto object = outer.object(QLatin1String("ram"));
    if (!object)
        return std::nullopt;
    Reader r(*object);
    VpsRamStats ram;
    ram.total_mb = r.requiredNumber(QLatin1String("total_mb")).value_or(0);
    ram.used_mb = r.requiredNumber(QLatin1String("used_mb")).value_or(0);
    ram.percent = r.number(QLatin1String("percent"));
    outer.adopt(r);
    return ram;
}

std::optional<VpsDiskStats> readDisk(Reader& outer)
{
    const auto object = outer.object(QLatin1String("disk"));
    if (!object)
        return std::nullopt;
    Reader r(*object);
    VpsDiskStats disk;
    disk.total_gb = r.requiredNumber(QLatin1String("total_gb")).value_or(0);
    disk.used_gb = r.requiredNumber(QLatin1String("used_gb")).value_or(0);
    disk.free_gb = r.number(QLatin1String("free_gb"));
    disk.percent = r.number(QLatin1String("percent"));
    // The inner reader is local, so without this step a bad disk figure would go unnoticed.
    outer.adopt(r);
    return disk;
}

template <typename T> void put(QJsonObject& object, QLatin1String key, const std::optional<T>& v)
{
    if (v)
        object.insert(key, *v);
}

} // namespace

namespace VpsTelemetryJson {

std::optional<VpsTelemetry> decode(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    // Valid JSON whose root is an array is turned down here as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    Reader r(document.object());
    VpsTelemetry telemetry;
    telemetry.status = r.text(QLatin1String("status"));
    telemetry.hostname = r.text(QLatin1String("hostname"));
    telemetry.ram = readRam(r);
    telemetry.load = r.numbers(QLatin1String("load"));
    telemetry.uptime = r.text(QLatin1String("uptime"));
    telemetry.disk = readDisk(r);
    telemetry.timestamp = r.text(QLatin1String("timestamp"));
    // Checked only after the last read, since any getter above may have cleared the flag.
    if (!r.ok())
        return std::nullopt;
    return telemetry;
}

QByteArray encode(const VpsTelemetry& telemetry, bool indented)
{
    QJsonObject object;
    put(object, QLatin1String("status"), telemetry.status);
    put(object, QLatin1String("hostname"), telemetry.hostname);
    if (telemetry.ram) {
        // Both figures are written even when they are 0, because decode() rejects a memory object
        // lacking either.
        QJsonObject ram{{QLatin1String("total_mb"), telemetry.ram->total_mb},
                        {QLatin1String("used_mb"), telemetry.ram->used_mb}};
        put(ram, QLatin1String("percent"), telemetry.ram->percent);
        object.insert(QLatin1String("ram"), ram);
    }
    // An empty list is written as [], which keeps it distinct from an absent one.
    if (telemetry.load) {
        QJsonArray load;
        for (double v : *telemetry.load)
            load.append(v);
        object.insert(QLatin1String("load"), load);
    }
    put(object, QLatin1String("uptime"), telemetry.uptime);
    if (telemetry.disk) {
        QJsonObject disk{{QLatin1String("total_gb"), telemetry.disk->total_gb},
                         {QLatin1String("used_gb"), telemetry.disk->used_gb}};
        put(disk, QLatin1String("free_gb"), telemetry.disk->free_gb);
        put(disk, QLatin1String("percent"), telemetry.disk->percent);
        object.insert(QLatin1String("disk"), disk);
    }
    put(object, QLatin1String("timestamp"), telemetry.timestamp);
    // QJsonObject keeps its keys sorted, so the order of the insertions above does not show in the
    // text.
    return QJsonDocument(object).toJson(indented ? QJsonDocument::Indented
                                                 : QJsonDocument::Compact);
}

} // namespace VpsTelemetryJson
