#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The decisions behind the memory-relief operations, as plain functions of plain inputs.
namespace MemoryRelief {

inline constexpr std::size_t pressureBlockBytes = std::size_t(1) << 27; // 128 MB

// How many 128 MB blocks the pressure step reserves: none with 120 MB inactive or less,
// else the free memory plus 60 % of the inactive one, capped at 5120 MB, at least one block.
[[nodiscard]] int pressureBlockCount(double freeMB, double inactiveMB);

// Reserves up to `blocks` blocks of fresh memory, writes every page, releases them all;
// returns how many it obtained (a failed reservation stops it).
int applyMemoryPressure(int blocks);

// The model names of a model server's "/api/ps" reply, or nothing when the reply is not an
// object with a "models" array of objects. Elements without a usable name are left out.
[[nodiscard]] std::optional<QStringList> modelNames(const QByteArray& reply);

// The protected programs, never signalled: our own, editors, terminals, system daemons.
[[nodiscard]] bool isProtected(const QString& commandPath, const QString& arguments);
// A GPU runner of a local model or image server. Both arguments lower-cased.
[[nodiscard]] bool isRunner(const QString& commandPath, const QString& arguments);

} // namespace MemoryRelief
