#pragma once

#include <QMetaType>
#include <QObject>
#include <optional>

// One snapshot of memory, swap and start-up volume. Every size is in binary gigabytes (2^30 bytes).
struct LocalStats {
    Q_GADGET
    Q_PROPERTY(double totalRamGB MEMBER totalRamGB)
    Q_PROPERTY(double usedRamGB MEMBER usedRamGB)
    Q_PROPERTY(double freeRamGB MEMBER freeRamGB)
    Q_PROPERTY(double ramPercent MEMBER ramPercent)
    Q_PROPERTY(double usedSwapGB MEMBER usedSwapGB)
    Q_PROPERTY(double totalSwapGB MEMBER totalSwapGB)
    Q_PROPERTY(double freeDiskGB MEMBER freeDiskGB)
    Q_PROPERTY(double totalDiskGB MEMBER totalDiskGB)

public:
    double totalRamGB = 0;
    double usedRamGB = 0;
    double freeRamGB = 0;
    double ramPercent = 0;
    double usedSwapGB = 0;
    double totalSwapGB = 0;
    double freeDiskGB = 0;
    double totalDiskGB = 0;
    // Whether the figures above came from the system (a failed reading leaves fallbacks).
    bool ramRead = false;
    bool swapRead = false;
    // Percent of the last 10 s in which some task was stalled waiting for memory (the kernel's
    // pressure stall information); absent when the kernel does not report it.
    std::optional<double> psiSomeAvg10;

    friend bool operator==(const LocalStats&, const LocalStats&) = default;
};
Q_DECLARE_METATYPE(LocalStats)
