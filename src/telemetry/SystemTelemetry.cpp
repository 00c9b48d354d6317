/*
 * Creates the one instance at the first call, which C++ makes thread-safe.
 */
#include "SystemTelemetry.h"

SystemTelemetry& SystemTelemetry::shared()
{
    static SystemTelemetry instance;
    return instance;
}
