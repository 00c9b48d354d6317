#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's prometheus on a loopback port of its own choosing, with a throw-away configuration and
// data folder, scraping the given targets ("127.0.0.1:port") every second. Stopped with the
// object.
class TestPrometheus final {
public:
    static constexpr const char* binary = "/usr/bin/prometheus";

    TestPrometheus() = default;
    ~TestPrometheus() { stop(); }
    TestPrometheus(const TestPrometheus&) = delete;
    TestPrometheus& operator=(const TestPrometheus&) = delete;

    [[nodiscard]] static bool installed();
    // Starts it and waits until it listens; false (with the reason in error()) when it did not.
    [[nodiscard]] bool start(const QStringList& targets);
    void stop();

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString url() const;
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
