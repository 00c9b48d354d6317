#pragma once

#include <optional>
#include <string_view>

// How much of the recent time tasks were stalled waiting for memory, as the kernel's pressure
// stall information tells it in /proc/pressure/memory:
//   some avg10=3.21 avg60=1.05 avg300=0.30 total=123456
//   full avg10=0.80 avg60=0.20 avg300=0.05 total=23456
// "some": at least one task waited; "full": every task that could run waited.
namespace MemoryPressure {

struct Stalls {
    double someAvg10 = 0; // percent of the last 10 s
    std::optional<double> fullAvg10;
};

// Absent when there is no whole "some" line with an avg10 between 0 and 100; a malformed
// "full" line leaves only fullAvg10 absent.
[[nodiscard]] std::optional<Stalls> parse(std::string_view text);

} // namespace MemoryPressure
