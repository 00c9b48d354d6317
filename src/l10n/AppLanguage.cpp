/*
 * Maps each interface language to its stored value, button label, flag and own name.
 * fromRawValue() reverses rawValue(), so the two must change together or a saved language is no
 * longer recognised.
 */
#include "AppLanguage.h"

namespace Languages {

QString rawValue(AppLanguage lang)
{
    return lang == AppLanguage::pl ? QStringLiteral("pl") : QStringLiteral("en");
}

QString code(AppLanguage lang)
{
    return lang == AppLanguage::pl ? QStringLiteral("PL") : QStringLiteral("EN");
}

QString flag(AppLanguage lang)
{
    return lang == AppLanguage::pl ? QStringLiteral("\U0001F1F5\U0001F1F1")
                                   : QStringLiteral("\U0001F1EC\U0001F1E7");
}

QString title(AppLanguage lang)
{
    return lang == AppLanguage::pl ? QStringLiteral("Polski") : QStringLiteral("English");
}

std::optional<AppLanguage> fromRawValue(QStringView raw)
{
    // No trimming or case folding: "PL", the output of code(), yields nothing.
    if (raw == u"en")
        return AppLanguage::en;
    if (raw == u"pl")
        return AppLanguage::pl;
    return std::nullopt;
}

} // namespace Languages
