// What a server printed into the SSH output parser and the error classification: never a crash,
// and every result is either a whole sample or one of the two fixed failures.
#include "FuzzRequire.h"
#include "SshErrorKind.h"
#include "SshOutput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ServerTestResult result = SshOutput::parse(bytes, 1700000000.5);
    require(result.telemetry.has_value() != result.errorKind.has_value(), "sample xor failure");
    require(result.errorKind.has_value() == result.rawError.has_value(), "kind with its text");
    if (result.errorKind) {
        require(*result.errorKind == SshErrorKind::unexpectedOutput, "kind of a parse failure");
        require(*result.rawError == QLatin1String("Empty response") ||
                    *result.rawError == QLatin1String("Unexpected output format"),
                "text of a parse failure");
    } else {
        const VpsTelemetry& t = *result.telemetry;
        require(t.status == QStringLiteral("online"), "status");
        require(t.hostname && t.load && t.ram && t.disk && t.uptime, "every field");
        require(t.timestamp == QStringLiteral("1700000000.5"), "timestamp");
        for (const QString* field : {&*t.hostname, &*t.uptime})
            require(!field->contains(u'|') && !field->contains(u'\n'), "one field of one line");
        require(!t.disk->percent || t.disk->free_gb, "disk percent only after free space");
    }

    // Letter case never changes the class of an error text (checked on ASCII, where upper and
    // lower case map back and forth exactly).
    const QString text = QString::fromUtf8(bytes);
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        require(SshErrors::classifySshStderr(text) == SshErrors::classifySshStderr(text.toUpper()),
                "case of an error text");
    }
    return 0;
}
