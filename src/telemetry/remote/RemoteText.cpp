/*
 * Makes server text fit for display by overwriting unsafe characters in a copy, one UTF-16 unit at
 * a time.
 */
#include "RemoteText.h"

namespace {

bool isUnsafe(char16_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Arabic letter mark, LRM/RLM, LRE/RLE/PDF/LRO/RLO, LRI/RLI/FSI/PDI.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

namespace RemoteText {

QString plain(QStringView text)
{
    QString result = text.toString();
    for (QChar& c : result) {
        // One unit replaces one unit, so the length stays the same.
        if (isUnsafe(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return result;
}

} // namespace RemoteText
