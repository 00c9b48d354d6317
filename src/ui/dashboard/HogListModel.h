#pragma once

#include "ProcessHog.h"

#include <QAbstractListModel>

class AppState;

// The store's heaviest processes as rows keyed by pid: a refresh updates rows in place,
// so a row under the pointer stays the same row while its figures change.
class HogListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        PidRole = Qt::UserRole + 1,
        NameRole,
        DisplayNameRole,
        FormattedMemRole,
        SeverityRole,
        StatusIconRole
    };

    explicit HogListModel(AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void sync();

    AppState& m_state;
    QList<ProcessHog> m_rows;
};
