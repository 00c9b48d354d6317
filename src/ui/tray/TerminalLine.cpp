/*
 * Builds the app state's current line as text or JSON and writes it to standard output. start()
 * prints one line at once, and after that the state's two signals drive the output through
 * m_refreshed. line() and print() are static and use none of the object's members, so one line can
 * be had without an instance.
 */
#include "TerminalLine.h"

#include "AppState.h"
#include "StatusLineJson.h"

#include <cstdio>

TerminalLine::TerminalLine(AppState& state, Format format, QObject* parent)
    : QObject(parent), m_state(state), m_format(format)
{
    // A refresh announces the figures first and then, once everything it read is in place
    // (the process list too), the store as a whole: the line goes out at that end.
    connect(&m_state, &AppState::statsChanged, this, [this] { m_refreshed = true; });
    connect(&m_state, &AppState::changed, this, [this] {
        if (m_running && m_refreshed)
            print(m_state, m_format);
        // Cleared even while stopped, so a refresh that ended before start() cannot make a later,
        // unrelated change print a line.
        m_refreshed = false;
    });
}

void TerminalLine::start()
{
    // A second start() while running must not print the line twice.
    if (m_running)
        return;
    m_running = true;
    print(m_state, m_format);
}

void TerminalLine::stop()
{
    // The connections stay in place; the flag alone silences them, so start() can resume.
    m_running = false;
}

QByteArray TerminalLine::line(const AppState& state, Format format)
{
    if (format == Format::text)
        return state.menuBarText().toUtf8();
    StatusLineJson::Inputs inputs;
    inputs.text = state.menuBarText();
    inputs.level = MenuBar::verdictLevel(state.stats());
    inputs.advice = state.reactorAdvice();
    inputs.hogs = state.hogs();
    inputs.ramPercent = state.stats().ramPercent;
    inputs.psiSomeAvg10 = state.stats().psiSomeAvg10;
    inputs.alerts = state.firingAlerts();
    inputs.failingServersTitle = state.t(L10nKey::failingServers);
    for (const VpsServerConfig& server : state.servers()) {
        StatusLineJson::Server line;
        line.name = server.name;
        line.kind = ServerConnectionTypes::rawValue(server.connectionType).toLower();
        // A server without a status yet is still listed, with the defaults of its other fields.
        if (const ServerStatus* status = state.serverStatus(server.id)) {
            line.online = status->state == ServerStatus::State::online;
            if (status->sample) {
                line.ramPercent = ServerFigures::ramPercent(*status->sample);
                line.load1 = ServerFigures::load1(*status->sample);
                line.diskPercent = ServerFigures::diskPercent(*status->sample);
            }
            if (status->state == ServerStatus::State::failing)
                line.error = status->failure;
        }
        inputs.servers.append(line);
    }
    return StatusLineJson::line(inputs);
}

void TerminalLine::print(const AppState& state, Format format)
{
    const QByteArray text = line(state, format);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is block-buffered, so without the flush a reader would get lines late and
    // in batches.
    std::fflush(stdout);
}
