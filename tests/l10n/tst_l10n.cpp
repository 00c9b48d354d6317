/*
 * Guards the language list and the translation table against accidental edits. Language properties
 * are checked in both directions between enum and raw value, with near misses refused. The
 * translation test walks the L10nKey enum through its meta-object, so a new key is covered without
 * being listed here, and a separate table compares selected texts character by character.
 */
#include "AppLanguage.h"
#include "L10n.h"

#include <QMetaEnum>
#include <QTest>

class TestL10n : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per language. The raw value is lower case and the code upper case, so the two can't
    // be used for one another.
    void languages_data()
    {
        QTest::addColumn<AppLanguage>("lang");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << AppLanguage::en << "en"
                            << "EN" << QString::fromUtf8("🇬🇧") << "English";
        QTest::newRow("pl") << AppLanguage::pl << "pl"
                            << "PL" << QString::fromUtf8("🇵🇱") << "Polski";
    }
    void languages()
    {
        QFETCH(AppLanguage, lang);
        QFETCH(QString, raw);
        QFETCH(QString, code);
        QFETCH(QString, flag);
        QFETCH(QString, title);
        QCOMPARE(Languages::rawValue(lang), raw);
        QCOMPARE(Languages::code(lang), code);
        QCOMPARE(Languages::flag(lang), flag);
        QCOMPARE(Languages::title(lang), title);
        // Reading the raw value back must give the language the row started from.
        QCOMPARE(Languages::fromRawValue(raw), std::optional(lang));
    }

    // Near misses of the accepted values: wrong case, an unknown language, and stray spaces on
    // either side. None may be trimmed or folded into a match.
    void rawValuesAreExact_data()
    {
        QTest::addColumn<QString>("raw");
        for (const char* raw : {"EN", "PL", "de", "", " en", "pl "})
            QTest::newRow(raw) << QString::fromLatin1(raw);
    }
    void rawValuesAreExact()
    {
        QFETCH(QString, raw);
        QCOMPARE(Languages::fromRawValue(raw), std::nullopt);
    }

    void tableHasEveryKeyInBothLanguages()
    {
        // Works only while L10nKey is registered with Qt's meta-object system.
        const QMetaEnum keys = QMetaEnum::fromType<L10nKey>();
        // Adding or removing a key requires changing this count, and the positions below if the
        // key lies before them.
        QCOMPARE(keys.keyCount(), 139);
        QCOMPARE(keys.value(0), int(L10nKey::fleetHudSubtitle));
        // key() takes a position in declaration order, not an enum value. The fixed positions show
        // roughly where a key was inserted, removed or moved: one added between 90 and 105 leaves
        // 89 and 90 intact but shifts the later ones.
        QCOMPARE(keys.key(89), "commandCopied");
        QCOMPARE(keys.key(90), "keychainUnavailableNotice");
        QCOMPARE(keys.key(105), "passwordNeeded");
        QCOMPARE(keys.key(107), "coffeeNoInhibitor");
        QCOMPARE(keys.key(110), "noTrayExtension");
        QCOMPARE(keys.key(111), "copyCommand");
        for (int i = 0; i < keys.keyCount(); ++i) {
            // Goes from position to value before casting, so the loop doesn't rely on the values
            // being consecutive.
            const auto key = L10nKey(keys.value(i));
            // The key's name is passed as the failure message; without it a failure wouldn't say
            // which text is empty. The first empty text ends the test.
            QVERIFY2(!L10n::text(key, AppLanguage::en).isEmpty(), keys.key(i));
            QVERIFY2(!L10n::text(key, AppLanguage::pl).isEmpty(), keys.key(i));
        }
    }

    // Texts whose exact characters are easy to get wrong.
    void exactTexts_data()
    {
        QTest::addColumn<L10nKey>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("polish");
        // Takes plain literals and converts them as UTF-8, which the Polish letters, dashes and
        // emoji depend on.
        auto row = [](const char* name, L10nKey key, const char* en, const char* pl) {
            QTest::newRow(name) << key << QString::fromUtf8(en) << QString::fromUtf8(pl);
        };
        row("same in both", L10nKey::fleetHudSubtitle, "LINUX & FLEET HUD", "LINUX & FLEET HUD");
        // This key and the next share one English word but need different Polish endings, so they
        // can't be merged into a single key.
        row("active (memory)", L10nKey::active, "ACTIVE", "AKTYWNA");
        row("active (badge)", L10nKey::activeBadge, "ACTIVE", "AKTYWNY");
        // Three separate characters, not the single ellipsis character.
        row("three full stops", L10nKey::testingConnection, "Testing connection...",
            "Testowanie połączenia...");
        // The two spaces on each side of "or" and "lub" are part of the text and must survive
        // tidying.
        row("double spaces", L10nKey::magicPastePlaceholder,
            "e.g. ssh root@203.0.113.10  or  203.0.113.10",
            "np. ssh root@203.0.113.10  lub  203.0.113.10");
        row("em dash", L10nKey::vpsWindowSubtitle,
            "Paste your server IP or SSH command — Zentrova handles the rest.",
            "Wklej adres IP lub komendę SSH z panelu — Zentrova sam uzupełni resztę.");
        row("trailing colon", L10nKey::parsedPreviewPrefix, "Detected:", "Rozpoznano:");
        row("emoji", L10nKey::commandCopied, "🟢 Command copied to clipboard!",
            "🟢 Skopiowano komendę do schowka!");
        // The literals are joined before comparison, so the trailing space of a piece matters.
        // Line breaks come only from \n, and each bullet starts a new line. Button names stand in
        // straight quotes in English and in angle quotes in Polish.
        row("elevated body", L10nKey::reactorElevatedBody,
            "The system is starting to use disk Swap.\n• Click 'Flush Cache' if the computer feels "
            "sluggish.\n• Close unused browser tabs or heavy apps below.",
            "System zaczyna przerzucać dane na dysk (Swap).\n• Kliknij «Wyczyść Cache», jeśli "
            "komputer zwolni.\n• Zamknij zbędne karty lub ciężkie aplikacje poniżej.");
        row("critical body", L10nKey::reactorCriticalBody,
            "RAM is nearly full or Swap is heavy, which slows down your computer.\n• Click 'Flush "
            "Cache' or 'Purge VRAM & Cache'.\n• Close top memory hogs (TERM / KILL) in the list "
            "below.",
            "RAM jest prawie pełny lub Swap mocno rośnie — komputer może przycinać.\n• Kliknij "
            "«Wyczyść Cache» lub «Zwolnij VRAM & Cache».\n• Zamknij największe procesy (TERM / "
            "KILL) z listy poniżej.");
        // Texts that name the desktop rather than another system.
        row("memory caption", L10nKey::unifiedMemory, "MEMORY (RAM)", "PAMIĘĆ (RAM)");
        row("disk caption (the file system follows)", L10nKey::diskApfs, "DISK", "DYSK");
        row("empty server card", L10nKey::noServerEmptyDesc,
            "Connect any Linux VPS in 15 seconds to monitor CPU, RAM, and disk from your top bar.",
            "Podłącz dowolny serwer Linux/VPS w 15 sekund, aby monitorować RAM, obciążenie i dysk "
            "z górnego paska.");
        row("compact toggle", L10nKey::compactBar, "Compact top bar", "Kompaktowy pasek");
        row("secret store", L10nKey::keychainNotice,
            "Passwords & tokens are stored securely in your system keyring",
            "Hasła i tokeny są bezpiecznie przechowywane w systemowym pęku kluczy");
    }
    void exactTexts()
    {
        QFETCH(L10nKey, key);
        QFETCH(QString, english);
        QFETCH(QString, polish);
        // English is compared first, and a mismatch there ends the row before Polish is looked at.
        QCOMPARE(L10n::text(key, AppLanguage::en), english);
        QCOMPARE(L10n::text(key, AppLanguage::pl), polish);
    }
};

// Text lookup needs no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestL10n)
#include "tst_l10n.moc"
