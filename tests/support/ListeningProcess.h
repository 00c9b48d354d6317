#pragma once

#include <QProcess>
#include <QString>

// Servers of the Prometheus family (the server itself, its node exporter) told to listen on
// port 0 take a free port and name it in their log: `msg="Listening on" address=127.0.0.1:PORT`.
namespace ListeningProcess {

// Starts the process as set up and waits up to waitMs until it names its port: the port, or 0
// with the reason in error (the process is then stopped). name says who it is in the reason.
[[nodiscard]] quint16 start(QProcess& process, const QString& name, int waitMs, QString& error);

// Asks the process to end, and kills it when it has not within waitMs.
void stop(QProcess& process, int waitMs);

} // namespace ListeningProcess
