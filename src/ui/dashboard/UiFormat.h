#pragma once

#include "AppLanguage.h"
#include "CoffeeDuration.h"

#include <QStringList>

#include <QObject>
#include <QString>

// Number forms and composed texts for the views: a point as decimal separator in every
// locale, truncated integer parts, and "?" where a figure is not finite.
class UiFormat final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] static QString integerPart(double value);
    Q_INVOKABLE [[nodiscard]] static QString fixed(double value, int decimals);
    // The filled part of a usage bar: `percent` of `width`, never outside 0…width.
    Q_INVOKABLE [[nodiscard]] static double barWidth(double width, double percent);
    // "RAM: 72%  •  Swap: 1.25 GB"
    Q_INVOKABLE [[nodiscard]] static QString verdictFigures(double ramPercent, double swapGB);
    // The tooltip of a process row by its severity (0 normal, 1 elevated, 2 critical).
    Q_INVOKABLE [[nodiscard]] static QString hogTooltip(int severity, const QString& formattedMem,
                                                        AppLanguage lang);
    Q_INVOKABLE [[nodiscard]] static QString flag(AppLanguage lang)
    {
        return Languages::flag(lang);
    }
    Q_INVOKABLE [[nodiscard]] static QString code(AppLanguage lang)
    {
        return Languages::code(lang);
    }
    // Durations travel through the views by their raw values ("15m", ...).
    Q_INVOKABLE [[nodiscard]] static QStringList durations();
    Q_INVOKABLE [[nodiscard]] static QString durationTitle(const QString& raw, AppLanguage lang);
    Q_INVOKABLE [[nodiscard]] static QString durationBadge(const QString& raw);
    Q_INVOKABLE [[nodiscard]] static QString turnOff(AppLanguage lang)
    {
        return lang == AppLanguage::pl ? QStringLiteral("Wyłącz") : QStringLiteral("Turn Off");
    }
    // "v2.2" and a short build descriptor.
    Q_INVOKABLE [[nodiscard]] static QString versionLabel();
};
