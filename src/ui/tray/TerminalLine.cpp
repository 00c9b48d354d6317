#include "TerminalLine.h"

#include "AppState.h"

#include <cstdio>

TerminalLine::TerminalLine(AppState& state, QObject* parent) : QObject(parent), m_state(state)
{
    connect(&m_state, &AppState::statsChanged, this, [this] {
        if (m_running)
            print(m_state);
    });
}

void TerminalLine::start()
{
    if (m_running)
        return;
    m_running = true;
    print(m_state);
}

void TerminalLine::stop()
{
    m_running = false;
}

void TerminalLine::print(const AppState& state)
{
    const QByteArray line = state.menuBarText().toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
