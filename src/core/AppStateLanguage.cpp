#include "AppState.h"

#include "ReliefMessages.h"

#include <QMetaEnum>
#include <QSettings>

QString AppState::t(L10nKey key) const
{
    // The disk's caption names this system's file system of "/" ("DISK EXT4").
    if (key == L10nKey::diskApfs && !m_rootFileSystemType.isEmpty())
        return L10n::text(key, m_language) + u' ' + m_rootFileSystemType;
    return L10n::text(key, m_language);
}

const QVariantMap& AppState::texts() const
{
    if (m_texts.isEmpty()) {
        const QMetaEnum keys = QMetaEnum::fromType<L10nKey>();
        for (int i = 0; i < keys.keyCount(); ++i)
            m_texts.insert(QString::fromLatin1(keys.key(i)), t(L10nKey(keys.value(i))));
    }
    return m_texts;
}

void AppState::toggleLanguage()
{
    setLanguage(m_language == AppLanguage::en ? AppLanguage::pl : AppLanguage::en);
}

void AppState::setLanguage(AppLanguage language)
{
    // Announced even when unchanged: a view that asked for the language gets its answer.
    m_language = language;
    m_texts.clear();
    if (m_killConfirmation.pending()) {
        KillConfirmation asked = m_killConfirmation;
        asked.question = ReliefMessages::endingAsk(ProcessClassifier::sessionRole(asked.name),
                                                   asked.name, asked.force, m_language);
        setKillConfirmation(std::move(asked));
    }
    Q_EMIT languageChanged();
    storeLanguage();
    // A failure on show is told again in the new language by the next fetch.
    if (!vpsFailure().isEmpty()) {
        Q_EMIT vpsChanged();
        refreshVps();
    }
}

void AppState::restoreLanguage()
{
    // Only the exact raw values count; anything else starts in English and stays stored as is.
    const QString stored = m_settings->value(languageStorageKey).toString();
    m_language = Languages::fromRawValue(stored).value_or(AppLanguage::en);
    m_texts.clear();
}

void AppState::storeLanguage()
{
    m_settings->setValue(languageStorageKey, Languages::rawValue(m_language));
    m_settings->sync();
}
