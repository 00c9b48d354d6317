// Any answer into the Prometheus API readers and on to the node figures, as a poll reads them:
// never a crash, an answer is read or refused whole, and what is read keeps its bounds.
#include "FuzzRequire.h"
#include "NodeMetrics.h"
#include "PromApi.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView json(reinterpret_cast<const char*>(data), qsizetype(size));

    const PromApi::Vector vector = PromApi::parseVector(json);
    require(vector.ok() || vector.series.isEmpty(), "a refused answer keeps nothing");
    require(vector.series.size() <= PromApi::seriesLimit, "series within the limit");
    QList<PromText::Sample> samples;
    double evaluatedAt = 0;
    for (const PromApi::Series& series : vector.series) {
        require(series.labels.size() <= PromApi::labelLimit, "labels within the limit");
        require(std::isfinite(series.timeS), "a finite time");
        for (qsizetype i = 0; i < series.labels.size(); ++i) {
            const PromText::Label& label = series.labels[i];
            require(!label.name.isEmpty() && label.name != "__name__", "a plain label name");
            for (qsizetype j = i + 1; j < series.labels.size(); ++j)
                require(label.name != series.labels[j].name, "labels unique");
            require(series.label(label.name) == label.value, "a label found by its name");
        }
        evaluatedAt = std::max(evaluatedAt, series.timeS);
        if (NodeMetrics::names().contains(series.name))
            samples.append(
                PromText::Sample{series.name, series.labels, series.value, std::nullopt});
    }
    // The figures of one server whose every series came in this answer.
    if (const std::optional<VpsTelemetry> telemetry =
            NodeMetrics::telemetry(samples, evaluatedAt)) {
        require(telemetry->ram.has_value() && telemetry->isOnline(), "memory with every sample");
        require(!telemetry->load || telemetry->load->size() <= 3, "at most three loads");
    }

    if (const auto intervals = PromApi::parseTargetIntervals(json)) {
        for (const double interval : *intervals)
            require(interval > 0 && std::isfinite(interval), "a positive, finite interval");
    }
    if (const std::optional<double> seconds =
            PromApi::parseDuration(QString::fromUtf8(json.data(), json.size()))) {
        require(*seconds >= 0 && std::isfinite(*seconds), "a duration of zero or more");
    }
    return 0;
}
