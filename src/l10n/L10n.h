/*
 * Declares the keys that stand for interface texts and the lookup that turns a key plus an
 * AppLanguage into a QString. The enum is registered with Qt's meta-object system, so key names
 * can be read at run time. The closing using-declaration lets files that include this header write
 * L10nKey unqualified, while text and keyCount still need the L10n prefix.
 */
#pragma once

#include "AppLanguage.h"

#include <QObject>
#include <QString>

// Every fixed text of the user interface, looked up by key and language.
namespace L10n {
// Gives the namespace the static meta-object that Q_ENUM_NS below registers the enum in; moc has
// to process this header for it to be defined.
Q_NAMESPACE

enum class L10nKey {
    fleetHudSubtitle,
    optimal,
    elevated,
    criticalLoad,
    reactorOptimalTitle,
    reactorOptimalBody,
    reactorElevatedTitle,
    reactorElevatedBody,
    reactorCriticalTitle,
    reactorCriticalBody,
    unifiedMemory,
    swapMemory,
    diskApfs,
    wired,
    active,
    compressed,
    free,
    topMemoryHogs,
    actionsHeader,
    noHogsFound,
    term,
    kill,
    flushCache,
    ejectAi,
    coffeeTitle,
    coffeeActive,
    coffeeNormal,
    coffeeDurationPrompt,
    vpsTelemetryTitle,
    closeBtn,
    serversBtn,
    configureBtn,
    serversTableTitle,
    addServer,
    activeBadge,
    noServersConfiguredPrompt,
    editServerTitle,
    addServerTitle,
    sshTab,
    httpTab,
    serverNamePlaceholder,
    sshInstructions,
    hostPlaceholder,
    userPlaceholder,
    portPlaceholder,
    sshPasswordAuth,
    sshKeyAuth,
    sshPasswordPlaceholder,
    sshKeyPathPlaceholder,
    httpInstructions,
    httpUrlPlaceholder,
    httpKeyPlaceholder,
    testBtn,
    testingConnection,
    cancelBtn,
    saveServerBtn,
    connectingTo,
    checkBtn,
    noServerEmptyTitle,
    noServerEmptyDesc,
    configureVpsBtn,
    vpsWindowTitle,
    vpsWindowSubtitle,
    magicPasteLabel,
    magicPastePlaceholder,
    magicPasteHint,
    parsedPreviewPrefix,
    advancedOptions,
    chooseKeyFileBtn,
    connectAndSaveBtn,
    saveAnywayBtn,
    serverNameOptionalLabel,
    serverNameAutoHint,
    connectionModeLabel,
    quickSshMode,
    httpAgentMode,
    sshErrAuth,
    sshErrTimeout,
    sshErrRefused,
    sshErrDns,
    sshErrHostKey,
    sshErrKeyPerm,
    sshErrKeyMissing,
    sshErrGeneric,
    httpErrGeneric,
    connectedSummary,
    keychainNotice,
    compactBar,
    launchAtLogin,
    commandCopied,
    keychainUnavailableNotice,
    // Names read out by screen readers for controls that show only a symbol.
    a11yRefresh,
    a11yQuit,
    a11yKeepAwakeMenu,
    a11yRefreshServer,
    a11yLanguage,
    a11yVerdict,
    httpErrTokenRefused,
    // Values run from 0 without gaps, so this last key is 98 and keyCount is 99. The count is
    // written by hand: adding or removing a key means changing it too, and a key inserted higher
    // up shifts the value of those after it.
    passwordNeeded,
};
Q_ENUM_NS(L10nKey)

inline constexpr int keyCount = 99;

// The text of `key` in `lang`: Polish for `pl`, English otherwise. Never fails.
[[nodiscard]] QString text(L10nKey key, AppLanguage lang);

} // namespace L10n

using L10n::L10nKey;
