#pragma once

#include "MenuBarText.h"
#include "ProcessHog.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One line of JSON for status bars (waybar's custom module reads this form; polybar, i3blocks
// and tmux scripts can pick fields from it): the top-bar text, a tooltip with the verdict's
// advice and the heaviest processes, a class named after the verdict, the RAM percentage, the
// memory stalls of the last 10 s and the alerts that are firing.
namespace StatusLineJson {

// One configured server as the bar sees it: figures of its latest answer, or why it failed.
struct Server {
    QString name;
    QString kind; // "ssh", "http"
    bool online = false;
    std::optional<double> ramPercent;
    std::optional<double> load1;
    std::optional<double> diskPercent;
    std::optional<QString> error; // the failed poll's sentence; none when not failing
};

struct Inputs {
    QString text;
    VerdictLevel level = VerdictLevel::optimal;
    ReactorAdvice advice;
    QList<ProcessHog> hogs;
    double ramPercent = 0;
    // Percent of the last 10 s some task stalled waiting for memory; the key is left out
    // when the kernel does not report it.
    std::optional<double> psiSomeAvg10;
    QStringList alerts; // the kinds firing now ("memory_critical", ...)
    QList<Server> servers;
    QString failingServersTitle; // the tooltip's heading over the failing servers
};

[[nodiscard]] QString className(VerdictLevel level);
// The object, compact, without a trailing newline.
[[nodiscard]] QByteArray line(const Inputs& inputs);

} // namespace StatusLineJson
