// Pasted text into the ssh command parser: it must never crash, and what it returns must hold
// together whatever was pasted.
#include "FuzzRequire.h"
#include "SshInputParser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool hasEdge(const QString& text, QChar c)
{
    return text.startsWith(c) || text.endsWith(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ParsedSshInput parsed = SshInputParser::parse(text);

    require(!parsed.port || (*parsed.port >= 1 && *parsed.port <= 65535), "port out of range");
    require(parsed.wasSmartParsed || (!parsed.user && !parsed.port && !parsed.keyPath),
            "a value was recognised without saying so");
    require(!parsed.user || !parsed.user->isEmpty(), "empty user");
    require(!parsed.keyPath || !parsed.keyPath->isEmpty(), "empty key path");
    require(!hasEdge(parsed.host, u'/') && !hasEdge(parsed.host, u'"') &&
                !hasEdge(parsed.host, u'\''),
            "host keeps a slash or quote at an end");
    for (QChar c : parsed.host)
        require(!c.isSpace(), "white space in the host");
    require(parsed.isValid() == !parsed.host.isEmpty(), "validity");
    // Surrounding white space never changes the outcome.
    const QString padded = QStringLiteral(" \n") + text + QStringLiteral("\t ");
    require(SshInputParser::parse(padded) == parsed, "outer white space changed the result");
    return 0;
}
