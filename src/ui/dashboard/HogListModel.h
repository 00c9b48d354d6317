#pragma once

#include "ProcessHog.h"

#include <QAbstractListModel>

class AppState;

// The store's heaviest processes as rows keyed by pid: a refresh updates rows in place,
// so a row under the pointer stays the same row while its figures change. While `frozen`
// (the pointer is over the list, or a row has the keyboard focus) the rows keep their order
// and pids whatever the store's new order: only their figures change, and the new order
// comes when the list is let go, so a click lands on the process the user read.
class HogListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(bool frozen READ frozen WRITE setFrozen NOTIFY frozenChanged)

public:
    enum Role {
        PidRole = Qt::UserRole + 1,
        NameRole,
        DisplayNameRole,
        FormattedMemRole,
        SeverityRole,
        StatusIconRole,
        // ProcessHog::SessionRole as a number: 0 for a process that ends alone.
        SessionRoleRole
    };

    explicit HogListModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] bool frozen() const { return m_frozen; }
    void setFrozen(bool frozen);

Q_SIGNALS:
    void countChanged();
    void frozenChanged();

private:
    void sync();

    AppState& m_state;
    QList<ProcessHog> m_rows;
    bool m_frozen = false;
};
