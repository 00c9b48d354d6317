#pragma once

#include "AlertKind.h"
#include "AlertMachine.h"

#include <QList>
#include <array>
#include <optional>

// The four alerts of the program, each with its switch. A switched-off alert takes no samples
// and never fires; switching it off forgets its state.
class Alerts final {
public:
    Alerts();

    std::optional<AlertTransition> feed(AlertKind kind, AlertCondition condition, qint64 nowMs);
    void reset(AlertKind kind) { machine(kind).reset(); }

    [[nodiscard]] bool enabled(AlertKind kind) const { return m_enabled[index(kind)]; }
    // True when the switch changed.
    bool setEnabled(AlertKind kind, bool enabled);
    [[nodiscard]] bool firing(AlertKind kind) const { return machine(kind).firing(); }
    // The kinds firing now, in the order of AlertKinds::all.
    [[nodiscard]] QList<AlertKind> firingKinds() const;

private:
    static constexpr std::size_t index(AlertKind kind) { return static_cast<std::size_t>(kind); }
    [[nodiscard]] AlertMachine& machine(AlertKind kind) { return m_machines[index(kind)]; }
    [[nodiscard]] const AlertMachine& machine(AlertKind kind) const
    {
        return m_machines[index(kind)];
    }

    std::array<AlertMachine, AlertKinds::all.size()> m_machines;
    std::array<bool, AlertKinds::all.size()> m_enabled{};
};
