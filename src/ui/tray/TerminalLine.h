#pragma once

#include <QByteArray>
#include <QObject>

class AppState;

// The top-bar line for a terminal or a status bar: printed to standard output at every local
// refresh, as the text itself or as one JSON object per line.
class TerminalLine final : public QObject {
    Q_OBJECT

public:
    enum class Format { text, json };

    explicit TerminalLine(AppState& state, Format format = Format::text, QObject* parent = nullptr);

    void start();
    void stop();

    // The current line in a format, without the newline.
    [[nodiscard]] static QByteArray line(const AppState& state, Format format);
    // Prints the current line once.
    static void print(const AppState& state, Format format = Format::text);

private:
    AppState& m_state;
    Format m_format;
    bool m_running = false;
    bool m_refreshed = false; // figures came in since the last line
};
