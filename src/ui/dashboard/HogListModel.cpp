/*
 * Mirrors the store's process list into rows for a view. Each hogsChanged signal, and the end of a
 * freeze, runs sync, which picks the lightest change that fits: new figures in matching rows, or a
 * model reset when the pids differ in number or order. Views read m_rows through data, so sync
 * stores a row before it announces the change.
 */
#include "HogListModel.h"

#include "AppState.h"

#include <algorithm>

HogListModel::HogListModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state)
{
    connect(&m_state, &AppState::hogsChanged, this, &HogListModel::sync);
    sync();
}

int HogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HogListModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before the list shrank gets an empty QVariant instead of an out-of-range
    // read.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ProcessHog& hog = m_rows[index.row()];
    switch (role) {
    case PidRole:
        return hog.id;
    case NameRole:
        return hog.name;
    case DisplayNameRole:
        return hog.displayName;
    case FormattedMemRole:
        return hog.formattedMem();
    case SeverityRole:
        return int(hog.severity());
    case StatusIconRole:
        return hog.statusIcon();
    case SessionRoleRole:
        return int(hog.sessionRole());
    default:
        return {};
    }
}

QHash<int, QByteArray> HogListModel::roleNames() const
{
    return {{PidRole, "pid"},
            {NameRole, "name"},
            {DisplayNameRole, "displayName"},
            {FormattedMemRole, "formattedMem"},
            {SeverityRole, "severity"},
            {StatusIconRole, "statusIcon"},
            {SessionRoleRole, "sessionRole"}};
}

void HogListModel::setFrozen(bool frozen)
{
    if (frozen == m_frozen)
        return;
    m_frozen = frozen;
    Q_EMIT frozenChanged();
    // A new order held back during the freeze would otherwise wait for the next hogsChanged.
    if (!m_frozen)
        sync();
}

void HogListModel::sync()
{
    const QList<ProcessHog>& next = m_state.hogs();
    if (m_frozen) {
        // Each row takes the new figures of its own process (same pid and start); a process
        // that left the list keeps its last figures until the list is let go.
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            // The start time is compared too, because the system can give the pid of an ended
            // process to a new one.
            const auto same = std::find_if(next.cbegin(), next.cend(), [&](const ProcessHog& h) {
                return h.id == m_rows[i].id && h.startTime == m_rows[i].startTime;
            });
            if (same != next.cend() && *same != m_rows[i]) {
                m_rows[i] = *same;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        }
        return;
    }
    const int before = int(m_rows.size());
    // Rows whose pids match in place are updated; otherwise the list is laid out anew.
    bool samePids = next.size() == m_rows.size();
    // Order counts: pids 10, 20 against 20, 10 differ at index 0 and lead to the reset.
    for (qsizetype i = 0; samePids && i < next.size(); ++i)
        samePids = next[i].id == m_rows[i].id;
    if (samePids) {
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (next[i] != m_rows[i]) {
                m_rows[i] = next[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        }
        return;
    }
    beginResetModel();
    m_rows = next;
    endResetModel();
    // Replacing one of five processes resets the rows but leaves the count at five, so no signal
    // is sent.
    if (before != m_rows.size())
        Q_EMIT countChanged();
}
