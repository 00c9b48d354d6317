#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

// Debian's prometheus-node-exporter on a loopback port of its own choosing, with only the
// collectors whose figures the app reads. Stopped with the object.
class TestNodeExporter final {
public:
    static constexpr const char* binary = "/usr/bin/prometheus-node-exporter";

    TestNodeExporter() = default;
    ~TestNodeExporter() { stop(); }
    TestNodeExporter(const TestNodeExporter&) = delete;
    TestNodeExporter& operator=(const TestNodeExporter&) = delete;

    [[nodiscard]] static bool installed();
    // Starts it and waits until it listens; false (with the reason in error()) when it did not.
    [[nodiscard]] bool start();
    void stop();

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QUrl metricsUrl() const;
    [[nodiscard]] const QString& error() const { return m_error; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
