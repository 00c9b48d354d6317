#pragma once

#include <QObject>

class AppState;

// The top-bar line for a terminal: printed to standard output at every local refresh.
class TerminalLine final : public QObject {
    Q_OBJECT

public:
    explicit TerminalLine(AppState& state, QObject* parent = nullptr);

    void start();
    void stop();

    // Prints the current line once.
    static void print(const AppState& state);

private:
    AppState& m_state;
    bool m_running = false;
};
