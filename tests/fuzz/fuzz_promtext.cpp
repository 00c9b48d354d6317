// Any page into the metrics text reader and the node figures: never a crash, a page is either read
// or refused whole, and reading only some metrics agrees with reading all of them.
#include "FuzzRequire.h"
#include "NodeMetrics.h"
#include "PromText.h"

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    // The same page is read twice, once whole and once keeping only the metrics NodeMetrics uses,
    // so the two results can be held against each other.
    const PromText::Parsed all = PromText::parse(text);
    const PromText::Parsed some = PromText::parse(text, &NodeMetrics::names());
    require(all.ok() == all.error.isEmpty(), "error text with an error");
    require(all.ok() || all.samples.isEmpty(), "a refused page keeps nothing");
    // The filter may drop samples but not checks: a fault on the line of an unwanted metric must
    // still refuse the page, at the same line number.
    require(all.ok() == some.ok() && all.errorLine == some.errorLine, "same verdict when filtered");
    if (!all.ok())
        return 0;

    // Index of the next filtered sample. It moves only on a wanted name, so the two lists must
    // agree in order as well as in content.
    qsizetype wanted = 0;
    for (const PromText::Sample& sample : all.samples) {
        require(!sample.name.isEmpty(), "a name");
        for (qsizetype i = 0; i < sample.labels.size(); ++i) {
            for (qsizetype j = i + 1; j < sample.labels.size(); ++j)
                require(sample.labels[i].name != sample.labels[j].name, "labels unique");
        }
        if (NodeMetrics::names().contains(sample.name)) {
            // Checked before indexing, so a sample the filter lost is reported here and not read
            // past the end.
            require(wanted < some.samples.size(), "filtered keeps every wanted sample");
            const PromText::Sample& kept = some.samples[wanted];
            require(kept.name == sample.name && kept.labels == sample.labels &&
                        kept.timestampMs == sample.timestampMs,
                    "filtered sample the same");
            // NaN is a legal value but never equals itself, so two NaNs are accepted as the same.
            require(kept.value == sample.value ||
                        (std::isnan(kept.value) && std::isnan(sample.value)),
                    "filtered value the same");
            ++wanted;
        }
    }
    // Anything left over in the filtered list is a sample the full reading lacks or a name nobody
    // wanted.
    require(wanted == some.samples.size(), "filtered keeps only wanted samples");

    const std::optional<VpsTelemetry> telemetry = NodeMetrics::telemetry(some.samples, 1.0);
    if (telemetry) {
        require(telemetry->ram.has_value() && telemetry->isOnline(), "memory with every sample");
        require(!telemetry->load || telemetry->load->size() <= 3, "at most three loads");
    }
    return 0;
}
