// The process scan of every tick against spawning ps and reading its output, on this
// machine's process table and again with the table grown to 1000 processes.
#include "ScanCost.h"
#include "SystemTelemetry.h"

#include <cstdio>

int main()
{
    // As the app does at start, so that the scan keeps as many files open as it would there.
    SystemTelemetry::raiseOpenFileLimit();
    ScanCost::print("this machine", ScanCost::measure());
    ScanCost::Sleepers sleepers;
    sleepers.topUpTo(1000);
    ScanCost::print("with the table grown to 1000 processes", ScanCost::measure());
    return 0;
}
