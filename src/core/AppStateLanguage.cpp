#include "AppState.h"

#include <QSettings>

QString AppState::t(L10nKey key) const
{
    return L10n::text(key, m_language);
}

void AppState::toggleLanguage()
{
    setLanguage(m_language == AppLanguage::en ? AppLanguage::pl : AppLanguage::en);
}

void AppState::setLanguage(AppLanguage language)
{
    // Announced even when unchanged: a view that asked for the language gets its answer.
    m_language = language;
    Q_EMIT languageChanged();
    storeLanguage();
}

void AppState::restoreLanguage()
{
    // Only the exact raw values count; anything else starts in English and stays stored as is.
    const QString stored = m_settings->value(languageStorageKey).toString();
    m_language = Languages::fromRawValue(stored).value_or(AppLanguage::en);
}

void AppState::storeLanguage()
{
    m_settings->setValue(languageStorageKey, Languages::rawValue(m_language));
    m_settings->sync();
}
