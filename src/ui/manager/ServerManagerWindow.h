#pragma once

#include "PromCollector.h"
#include "VpsServerConfig.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <optional>

class AppState;
class Appearance;
class QQmlEngine;

// The server manager window "Zentrova — VPS": the table of servers and the add/edit form. Like
// the panel, nothing of it is loaded before the first opening; it has an engine of its own, the
// only one that loads Qt Quick Controls. One window, raised when opened again.
//
// The QML reads the store (`appState`) and this object (`manager`): the values derived from
// several store properties, and the few actions that are more than one store call.
class ServerManagerWindow final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY formChanged)
    // Reached at a URL: the HTTP agent or a node exporter (isNode tells them apart).
    Q_PROPERTY(bool isHttp READ isHttp NOTIFY formChanged)
    Q_PROPERTY(bool isNode READ isNode NOTIFY formChanged)
    // Read through a Prometheus server: its address, the instance and the token.
    Q_PROPERTY(bool isPrometheus READ isPrometheus NOTIFY formChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY formChanged)
    // "Detected: root@203.0.113.10  •  port 22"; empty when the paste names no host.
    Q_PROPERTY(QString previewText READ previewText NOTIFY formChanged)
    Q_PROPERTY(QStringList keyChoices READ keyChoices NOTIFY formChanged)
    Q_PROPERTY(bool messageSuccess READ messageSuccess NOTIFY formChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY formChanged)
    // id (text), name, type ("SSH"/"HTTP"), detail, active, and what the last poll found:
    // state ("online", "failing", "unknown"), failure, ram, load, disk, lastSeen; in list order,
    // or failing first when sorted by status.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool sortByStatus READ sortByStatus WRITE setSortByStatus NOTIFY rowsChanged)
    // The line that installs the agent on the form's host (see installerCommandFor).
    Q_PROPERTY(QString installerCommand READ installerCommand NOTIFY formChanged)
    // The form field that should take the keyboard focus ("address", "password"), until the
    // form took it; empty when none waits.
    Q_PROPERTY(QString pendingFocus READ pendingFocus NOTIFY pendingFocusChanged)
    Q_PROPERTY(QString footerNotice READ footerNotice NOTIFY footerChanged)
    Q_PROPERTY(bool footerWarning READ footerWarning NOTIFY footerChanged)
    // "Deleted web-1" while a deletion can be undone; empty otherwise.
    Q_PROPERTY(QString undoText READ undoText NOTIFY undoChanged)
    Q_PROPERTY(QString undoLabel READ undoLabel NOTIFY undoChanged)
    // Where the key dialog starts.
    Q_PROPERTY(QUrl sshFolder READ sshFolder CONSTANT)
    // "Import from Prometheus": shown instead of the form; the instances of the last listing as
    // rows of instance, nodename, checked and added (already in the list); a failure's sentence.
    Q_PROPERTY(bool importShown READ importShown NOTIFY importChanged)
    Q_PROPERTY(bool importBusy READ importBusy NOTIFY importChanged)
    Q_PROPERTY(QString importMessage READ importMessage NOTIFY importChanged)
    Q_PROPERTY(QVariantList importRows READ importRows NOTIFY importChanged)
    Q_PROPERTY(int importCheckedCount READ importCheckedCount NOTIFY importChanged)

public:
    static inline const QString title = QStringLiteral("Zentrova \u2014 VPS");
    static inline const QString identifier = QStringLiteral("vps-manager");
    // How long a deleted server can be brought back.
    static constexpr int undoMs = 6000;

    explicit ServerManagerWindow(AppState& state, QObject* parent = nullptr);
    ~ServerManagerWindow() override;

    // Shows the window (creating it at the first call) and brings it forward.
    void show();
    void raise();
    [[nodiscard]] QQuickWindow* window() const { return m_window; }
    [[nodiscard]] Appearance* appearance() const { return m_appearance.get(); }

    [[nodiscard]] bool canSubmit() const;
    [[nodiscard]] bool isHttp() const;
    [[nodiscard]] bool isNode() const;
    [[nodiscard]] bool isPrometheus() const;
    [[nodiscard]] bool isEditing() const;
    [[nodiscard]] QString previewText() const;
    [[nodiscard]] QStringList keyChoices() const;
    [[nodiscard]] bool messageSuccess() const;
    [[nodiscard]] QString messageText() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool sortByStatus() const { return m_sortByStatus; }
    void setSortByStatus(bool sort);
    [[nodiscard]] QString installerCommand() const;
    [[nodiscard]] QString pendingFocus() const { return m_pendingFocus; }
    [[nodiscard]] QString footerNotice() const;
    [[nodiscard]] bool footerWarning() const;
    [[nodiscard]] QString undoText() const;
    [[nodiscard]] QString undoLabel() const;
    [[nodiscard]] static QUrl sshFolder();
    [[nodiscard]] bool importShown() const { return m_importShown; }
    [[nodiscard]] bool importBusy() const { return m_importBusy; }
    [[nodiscard]] QString importMessage() const { return m_importMessage; }
    [[nodiscard]] QVariantList importRows() const;
    [[nodiscard]] int importCheckedCount() const;

    // The row's second line: the URL of an agent, user@host:port of an SSH server.
    [[nodiscard]] static QString rowDetail(const VpsServerConfig& server);
    // A path under `home` written with "~" in its place.
    [[nodiscard]] static QString shortenedKeyPath(const QString& path, const QString& home);
    // The key picker's choices: the discovered files, plus the current path when it is not one.
    [[nodiscard]] static QStringList keyChoicesFor(const QStringList& discovered,
                                                   const QString& current);
    // The agent's installer line. With a real published base URL: "curl -fsSL <base>/install_
    // agent.sh | bash". Else (no URL, or the placeholder) the route that needs nothing
    // published: "zentrova --agent-installer | ssh [-p PORT] USER@HOST sh", with what the form
    // holds (HOST, root and 22 when empty). Only characters a host, user or port can have are
    // taken from the form: the line is pasted into a shell.
    [[nodiscard]] static QString installerCommandFor(const QString& baseUrl, const QString& host,
                                                     const QString& user, const QString& port);
    // A blank-only host or URL counts as empty. A server read through Prometheus needs both: the
    // Prometheus server's address and the instance.
    [[nodiscard]] static bool canSubmitFor(ServerConnectionType type, const QString& host,
                                           const QString& url);

    // What the window does each time it appears: the key files are looked up again, and an
    // empty list opens the form for a first server.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void startAdding();
    Q_INVOKABLE void selectRow(const QString& id);
    Q_INVOKABLE void editRow(const QString& id);
    // Deletes at once; the server can be brought back with undoDelete() for a few seconds.
    Q_INVOKABLE void deleteRow(const QString& id);
    Q_INVOKABLE void undoDelete();
    Q_INVOKABLE void chooseAuthType(const QString& type);
    Q_INVOKABLE void setHttpMode(bool http);
    Q_INVOKABLE void setNodeMode();
    // The file the key dialog returned.
    Q_INVOKABLE void keyFileChosen(const QUrl& file);
    Q_INVOKABLE void copyInstallerCommand();
    // Enter in the form: Connect & Save when the button could be pressed.
    Q_INVOKABLE void submit();
    // Escape: the form closes when it can be cancelled, else the window.
    Q_INVOKABLE void escape();
    // The form took the focus that was asked for.
    Q_INVOKABLE void focusTaken();
    Q_INVOKABLE void openImport();
    Q_INVOKABLE void closeImport();
    // Asks the Prometheus server at `url` which instances have node metrics; every instance not
    // yet in the list starts ticked.
    Q_INVOKABLE void listInstances(const QString& url, const QString& token);
    Q_INVOKABLE void setImportChecked(const QString& instance, bool checked);
    // Adds the ticked instances as servers read through that Prometheus server, and closes.
    Q_INVOKABLE void addImported();

Q_SIGNALS:
    void formChanged();
    void rowsChanged();
    void footerChanged();
    void undoChanged();
    void pendingFocusChanged();
    void importChanged();

private:
    bool ensureWindow();

    AppState& m_state;
    std::unique_ptr<Appearance> m_appearance; // outlives the engine whose views read it
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    // The last deleted server and whether it was the selected one, while it can come back.
    std::optional<VpsServerConfig> m_deleted;
    bool m_deletedWasSelected = false;
    QTimer m_undoTimer;
    QString m_pendingFocus;
    bool m_sortByStatus = false;
    bool m_importShown = false;
    bool m_importBusy = false;
    QString m_importMessage;
    QString m_importUrl; // of the listing shown
    QString m_importToken;
    QList<PromCollector::Instance> m_importInstances;
    QSet<QString> m_importChecked;
    quint64 m_importGeneration = 0; // a listing applies only while this number stays
    QNetworkAccessManager m_importNetwork;
};
