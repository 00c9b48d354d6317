#include "AppState.h"

#include "SystemTelemetry.h"

void AppState::setHogsWatched(bool watched)
{
    const bool started = watched && !m_hogsWatched;
    const bool ended = !watched && m_hogsWatched;
    m_hogsWatched = watched;
    if (started) {
        scanHogs();
        Q_EMIT changed();
    } else if (ended) {
        // No scan is due until someone looks again: the files it keeps open can go.
        SystemTelemetry::shared().releaseProcessScan();
    }
}

void AppState::scanHogs()
{
    m_hogs = SystemTelemetry::shared().fetchTopProcesses(5, m_environment.systemRoot.constData());
    Q_EMIT hogsChanged();
}
