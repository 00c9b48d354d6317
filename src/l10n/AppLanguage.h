#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>

// The two languages of the user interface. The raw value ("en", "pl") is what is stored
// in the settings; `code` is the upper-case label shown on the language button.
namespace Languages {
Q_NAMESPACE

enum class AppLanguage { en, pl };
Q_ENUM_NS(AppLanguage)

inline constexpr std::array<AppLanguage, 2> allCases{AppLanguage::en, AppLanguage::pl};

[[nodiscard]] QString rawValue(AppLanguage lang);
[[nodiscard]] QString code(AppLanguage lang);
[[nodiscard]] QString flag(AppLanguage lang);
[[nodiscard]] QString title(AppLanguage lang);

// Accepts exactly "en" and "pl" (case-sensitive); anything else yields no language.
[[nodiscard]] std::optional<AppLanguage> fromRawValue(QStringView raw);

} // namespace Languages

using Languages::AppLanguage;
