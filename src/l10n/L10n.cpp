/*
 * Holds the interface texts in English and Polish and hands them out by key. Each row of a
 * compile-time table pairs the two wordings of one text, and the numeric value of the key is the
 * index of the row. text() picks the row, then the column for the language, and wraps the stored
 * characters in a QString without copying them. No current language is remembered here: the caller
 * passes it with each call, and has to ask again after a switch to get the other wording.
 */
#include "L10n.h"

#include <iterator>
#include <string>

namespace L10n {
namespace {

// A row has no key field: its position alone ties it to its L10nKey, and the names in the trailing
// comments are only for the reader. A new text therefore needs its row at the same position as its
// key. The static_assert compares counts only, so a forgotten row stops the build, but two swapped
// rows compile and show each other's text. For example, a row inserted at index 1 while its key is
// added at the end of the enum makes optimal show the new text and elevated show "OPTIMAL".
struct Entry {
    // Shown for every language other than Polish, because text() tests only for pl; a third
    // language would get this column until Entry and text() were both extended. Some texts are
    // fragments that text() returns as they stand: "Servers down: " keeps its final space for the
    // count that follows, and "via %1" carries a marker for the name of the jump host. Trimming
    // the one or dropping the marker from the other would spoil the finished sentence, although
    // the table would still compile.
    const char16_t* en;
    // Has to be filled in even where it equals the English, as with "TERM" or "Port". A row with a
    // single literal is still a valid initialiser, but it leaves this pointer null, and text()
    // neither checks for null nor falls back to English. A marker such as %1 belongs in both
    // columns, since one key serves both languages. The columns need not be literal translations:
    // in the a11yLanguage row each one names its own language as the current one and offers the
    // other.
    const char16_t* pl;
};

// In the order of L10nKey; the static_assert below keeps the two in step.
// clang-format off
constexpr Entry table[] = {
    {u"LINUX & FLEET HUD", u"LINUX & FLEET HUD"}, // fleetHudSubtitle
    {u"OPTIMAL", u"OPTYMALNY"}, // optimal
    {u"ELEVATED", u"PODWYŻSZONY"}, // elevated
    {u"CRITICAL LOAD", u"KRYTYCZNY"}, // criticalLoad
    {u"Memory looks great", u"Pamięć w świetnej formie"}, // reactorOptimalTitle
    {u"RAM and Swap are in the safe zone. No action needed.", u"Zużycie RAM i Swap mieści się w normie. Nie musisz nic robić."}, // reactorOptimalBody
    {u"Memory getting tight", u"Rośnie zużycie pamięci"}, // reactorElevatedTitle
    {u"The system is starting to use disk Swap.\n• Click 'Flush Cache' if the computer feels sluggish.\n• Close unused browser tabs or heavy apps below.", u"System zaczyna przerzucać dane na dysk (Swap).\n• Kliknij «Wyczyść Cache», jeśli komputer zwolni.\n• Zamknij zbędne karty lub ciężkie aplikacje poniżej."}, // reactorElevatedBody
    {u"High memory pressure!", u"Krytyczne obciążenie pamięci!"}, // reactorCriticalTitle
    {u"RAM is nearly full or Swap is heavy, which slows down your computer.\n• Click 'Flush Cache' or 'Purge VRAM & Cache'.\n• Close top memory hogs (TERM / KILL) in the list below.", u"RAM jest prawie pełny lub Swap mocno rośnie — komputer może przycinać.\n• Kliknij «Wyczyść Cache» lub «Zwolnij VRAM & Cache».\n• Zamknij największe procesy (TERM / KILL) z listy poniżej."}, // reactorCriticalBody
    {u"MEMORY (RAM)", u"PAMIĘĆ (RAM)"}, // unifiedMemory
    {u"SWAP MEMORY", u"PAMIĘĆ SWAP"}, // swapMemory
    {u"DISK", u"DYSK"}, // diskApfs: the file-system type of "/" follows it when known
    {u"WIRED", u"PRYWATNA"}, // wired
    {u"ACTIVE", u"AKTYWNA"}, // active
    {u"COMPR.", u"SKOMPR."}, // compressed
    {u"FREE", u"WOLNE"}, // free
    {u"TOP MEMORY CONSUMERS", u"NAJWIĘKSZE PROCESY (RAM)"}, // topMemoryHogs
    {u"PID / ACTIONS", u"PID / AKCJE"}, // actionsHeader
    {u"No heavy processes found", u"Brak obciążających procesów"}, // noHogsFound
    {u"TERM", u"TERM"}, // term
    {u"KILL", u"KILL"}, // kill
    {u"Flush Cache", u"Wyczyść Cache"}, // flushCache
    {u"Purge VRAM & Cache", u"Zwolnij VRAM & Cache"}, // ejectAi
    {u"Anti-Sleep (Coffee Mode)", u"Tryb Kawki (Anty-Uśpienie)"}, // coffeeTitle
    {u"Active (Prevent Sleep)", u"Kawka Aktywna (Czuwanie)"}, // coffeeActive
    {u"Normal Display Sleep", u"Normalne Uśpienie Ekranu"}, // coffeeNormal
    {u"Select Duration", u"Wybierz czas trwania"}, // coffeeDurationPrompt
    {u"REMOTE VPS TELEMETRY", u"TELEMETRIA SERWERA VPS"}, // vpsTelemetryTitle
    {u"Close", u"Zamknij"}, // closeBtn
    {u"Servers", u"Serwery"}, // serversBtn
    {u"Configure", u"Konfiguruj"}, // configureBtn
    {u"VPS SERVERS TABLE", u"TABELA SERWERÓW VPS"}, // serversTableTitle
    {u"Add server", u"Dodaj serwer"}, // addServer
    {u"ACTIVE", u"AKTYWNY"}, // activeBadge
    {u"No servers configured. Click 'Add server' to enter connection details.", u"Brak skonfigurowanych serwerów. Kliknij 'Dodaj serwer', aby wprowadzić dane połączenia."}, // noServersConfiguredPrompt
    {u"EDIT VPS SERVER", u"EDYCJA SERWERA VPS"}, // editServerTitle
    {u"ADD VPS SERVER", u"DODAJ SERWER VPS"}, // addServerTitle
    {u"SSH (Hostinger / VPS)", u"SSH (Hostinger / VPS)"}, // sshTab
    {u"HTTP Agent (1-Liner)", u"HTTP Agent (1-Liner)"}, // httpTab
    {u"Server name (e.g. Production VPS)", u"Nazwa serwera (np. Serwer Produkcyjny)"}, // serverNamePlaceholder
    {u"Paste credentials from Hostinger panel (SSH Access tab):", u"Wklej dane z panelu Hostinger (zakładka Dostęp SSH):"}, // sshInstructions
    {u"IP Address / Host (e.g. 203.0.113.10)", u"Adres IP / Host (np. 203.0.113.10)"}, // hostPlaceholder
    {u"User", u"Użytkownik"}, // userPlaceholder
    {u"Port", u"Port"}, // portPlaceholder
    {u"SSH Password", u"Hasło SSH"}, // sshPasswordAuth
    {u"SSH Key", u"Klucz SSH"}, // sshKeyAuth
    {u"Root password from Hostinger panel", u"Hasło roota z panelu Hostinger"}, // sshPasswordPlaceholder
    {u"Key path (e.g. ~/.ssh/id_ed25519)", u"Ścieżka do klucza (np. ~/.ssh/id_ed25519)"}, // sshKeyPathPlaceholder
    {u"Run 1 command in server terminal to install agent:", u"Uruchom 1 komendę w terminalu serwera, aby zainstalować agenta:"}, // httpInstructions
    {u"URL endpoint (e.g. http://203.0.113.10:9123/stats)", u"Adres URL (np. http://203.0.113.10:9123/stats)"}, // httpUrlPlaceholder
    {u"API Key / Token (from installer)", u"Klucz API / Token (z instalatora)"}, // httpKeyPlaceholder
    {u"Test", u"Testuj"}, // testBtn
    {u"Testing connection...", u"Testowanie połączenia..."}, // testingConnection
    {u"Cancel", u"Anuluj"}, // cancelBtn
    {u"Save server", u"Zapisz serwer"}, // saveServerBtn
    {u"Connecting to node", u"Łączenie z węzłem"}, // connectingTo
    {u"Check", u"Sprawdź"}, // checkBtn
    {u"No VPS server configured", u"Brak skonfigurowanego serwera VPS"}, // noServerEmptyTitle
    {u"Connect any Linux VPS in 15 seconds to monitor CPU, RAM, and disk from your top bar.", u"Podłącz dowolny serwer Linux/VPS w 15 sekund, aby monitorować RAM, obciążenie i dysk z górnego paska."}, // noServerEmptyDesc
    {u"Add VPS Server", u"Dodaj serwer VPS"}, // configureVpsBtn
    {u"VPS Servers", u"Serwery VPS"}, // vpsWindowTitle
    {u"Paste your server IP or SSH command — Zentrova handles the rest.", u"Wklej adres IP lub komendę SSH z panelu — Zentrova sam uzupełni resztę."}, // vpsWindowSubtitle
    {u"Server address or SSH command", u"Adres serwera lub komenda SSH"}, // magicPasteLabel
    {u"e.g. ssh root@203.0.113.10  or  203.0.113.10", u"np. ssh root@203.0.113.10  lub  203.0.113.10"}, // magicPastePlaceholder
    {u"Paste directly from Hostinger, Hetzner, DigitalOcean, OVH, or any VPS panel.", u"Wklej prosto z panelu Hostinger, Hetzner, OVH, DigitalOcean, Mikrus itp."}, // magicPasteHint
    {u"Detected:", u"Rozpoznano:"}, // parsedPreviewPrefix
    {u"Advanced options (Name, Port, SSH Key, HTTP Agent)", u"Ustawienia zaawansowane (Nazwa, Port, Klucz SSH, HTTP Agent)"}, // advancedOptions
    {u"Browse...", u"Wybierz plik..."}, // chooseKeyFileBtn
    {u"Connect & Save", u"Połącz i zapisz"}, // connectAndSaveBtn
    {u"Save anyway", u"Zapisz mimo błędu"}, // saveAnywayBtn
    {u"Display name (optional)", u"Nazwa własna (opcjonalnie)"}, // serverNameOptionalLabel
    {u"Leave blank to auto-detect hostname", u"Zostaw puste, aby pobrać nazwę z serwera"}, // serverNameAutoHint
    {u"Connection mode", u"Tryb połączenia"}, // connectionModeLabel
    {u"SSH (Recommended)", u"SSH (Zalecane)"}, // quickSshMode
    {u"HTTP Agent (1-Liner)", u"HTTP Agent (1-Liner)"}, // httpAgentMode
    {u"Wrong password or username. Check if your server uses 'root' or 'ubuntu', or verify your SSH key.", u"Złe hasło lub nazwa użytkownika. Sprawdź, czy logujesz się jako 'root' czy 'ubuntu', albo wybierz właściwy klucz."}, // sshErrAuth
    {u"Server did not respond (timeout). Check the IP address, port, or firewall rules.", u"Serwer nie odpowiada (timeout). Sprawdź adres IP, port albo zaporę sieciową (firewall)."}, // sshErrTimeout
    {u"Connection refused. Verify the SSH port (default 22) and make sure the server is running.", u"Serwer odrzucił połączenie. Sprawdź port SSH (domyślnie 22) i upewnij się, że serwer działa."}, // sshErrRefused
    {u"Address not found. Check for typos in the IP address or domain name.", u"Nie znaleziono takiego adresu. Sprawdź literówki w adresie IP lub domenie."}, // sshErrDns
    {u"Server identity changed (e.g. after OS reinstall). Remove old entry from ~/.ssh/known_hosts.", u"Tożsamość serwera się zmieniła (np. po reinstalacji systemu). Usuń stary wpis w ~/.ssh/known_hosts."}, // sshErrHostKey
    {u"SSH key file permissions are too open. Run: chmod 600 on your key file.", u"Plik klucza SSH ma zbyt otwarte uprawnienia. Uruchom chmod 600 na pliku klucza."}, // sshErrKeyPerm
    {u"SSH key file not found. Select a valid key file or switch to Password.", u"Nie znaleziono pliku klucza SSH. Wybierz istniejący klucz lub przełącz na hasło."}, // sshErrKeyMissing
    {u"Could not connect via SSH. Verify the address, port, and credentials.", u"Nie udało się połączyć przez SSH. Sprawdź adres, port oraz dane logowania."}, // sshErrGeneric
    {u"No valid response from HTTP Agent URL. Check the URL, port, and API token.", u"Brak odpowiedzi od agenta HTTP. Sprawdź adres URL, port oraz token API."}, // httpErrGeneric
    {u"Connected to", u"Połączono z"}, // connectedSummary
    {u"Passwords & tokens are stored securely in your system keyring", u"Hasła i tokeny są bezpiecznie przechowywane w systemowym pęku kluczy"}, // keychainNotice
    {u"Compact top bar", u"Kompaktowy pasek"}, // compactBar
    {u"Launch at login", u"Autostart przy logowaniu"}, // launchAtLogin
    {u"🟢 Command copied to clipboard!", u"🟢 Skopiowano komendę do schowka!"}, // commandCopied
    {u"No system keyring available: passwords are kept only until Zentrova quits", u"Brak systemowego pęku kluczy: hasła są pamiętane tylko do zamknięcia Zentrovy"}, // keychainUnavailableNotice
    {u"Unexpected output format. The server answered, but its reply could not be read.", u"Nieoczekiwany format odpowiedzi. Serwer odpowiedział, ale jego odpowiedzi nie da się odczytać."}, // sshErrOutput
    {u"Notifications", u"Powiadomienia"}, // notificationsTitle: the settings pop-over
    {u"Memory critical", u"Krytyczny stan pamięci"}, // alertMemoryCritical
    {u"Swap heavy", u"Duże użycie swapu"}, // alertSwapHeavy
    {u"Low disk space", u"Mało miejsca na dysku"}, // alertDiskLow
    {u"Server down", u"Serwer nie odpowiada"}, // alertServerDown
    {u"Open", u"Otwórz"}, // openAction: the notifications' action
    {u"Refresh", u"Odśwież"}, // a11yRefresh
    {u"Quit Zentrova", u"Zamknij Zentrovę"}, // a11yQuit
    {u"Keep-awake duration", u"Czas czuwania"}, // a11yKeepAwakeMenu
    {u"Refresh server", u"Odśwież serwer"}, // a11yRefreshServer
    {u"Language: English. Switch to Polish", u"Język: polski. Przełącz na angielski"}, // a11yLanguage
    {u"Memory verdict", u"Ocena pamięci"}, // a11yVerdict
    {u"The HTTP agent refused the API token. Copy the token again from the agent's installer output.", u"Agent HTTP odrzucił token API. Skopiuj token ponownie z wyniku instalatora agenta."}, // httpErrTokenRefused
    {u"Password needed", u"Wymagane hasło"}, // passwordNeeded
    {u"Keep-awake did not start", u"Czuwanie nie zostało włączone"}, // coffeeRefused: a reason follows
    {u"no service of this desktop keeps the display awake (screen saver, session manager, power manager, logind)", u"żadna usługa tego pulpitu nie utrzymuje ekranu w czuwaniu (wygaszacz ekranu, menedżer sesji, zarządzanie energią, logind)"}, // coffeeNoInhibitor
    {u"This desktop shows no tray icons", u"Ten pulpit nie pokazuje ikon w zasobniku"}, // noTrayTitle
    {u"So Zentrova shows here, in a window of its own; closing it keeps Zentrova running. To have the figures in the top bar on GNOME, turn on its tray icons:", u"Dlatego Zentrova pokazuje się tutaj, we własnym oknie; zamknięcie okna nie wyłącza Zentrovy. Aby mieć wskaźniki na górnym pasku w GNOME, włącz ikony zasobnika:"}, // noTrayBody: the command follows
    {u"or install the \"AppIndicator and KStatusNotifierItem Support\" extension.", u"albo zainstaluj rozszerzenie „AppIndicator and KStatusNotifierItem Support”."}, // noTrayExtension
    {u"Copy the command", u"Skopiuj polecenie"}, // copyCommand
    {u"Watch all servers", u"Obserwuj wszystkie serwery"}, // watchAllServers: the manager's switch
    {u"Sort by status", u"Sortuj wg stanu"}, // sortByStatus
    {u"Not checked yet", u"Jeszcze nie sprawdzony"}, // notPolledYet: a server's dot
    {u"Last seen", u"Ostatnio widziany"}, // lastSeen: a time follows
    {u"Never answered", u"Jeszcze nie odpowiedział"}, // neverSeen
    {u"Servers down: ", u"Serwery bez odpowiedzi: "}, // serversDownSummary: a count follows
    {u"Failing servers", u"Serwery z problemem"}, // failingServers: the status bar's tooltip
    {u"Node exporter", u"Node exporter"}, // nodeExporterMode
    {u"The node exporter does not answer: it is stopped, or the address or port is wrong.", u"Node exporter nie odpowiada: jest zatrzymany albo adres lub port są błędne."}, // nodeErrUnreachable
    {u"The node exporter refused the credentials. Check the token or the password.", u"Node exporter odrzucił dane logowania. Sprawdź token lub hasło."}, // nodeErrRefused
    {u"The address answered, but not with a node exporter's metrics. Check the URL (usually http://host:9100/metrics).", u"Adres odpowiedział, ale nie metrykami node exportera. Sprawdź adres URL (zwykle http://host:9100/metrics)."}, // nodeErrNotMetrics
    {u"This server's connection type comes from a newer version of Zentrova.", u"Typ połączenia tego serwera pochodzi z nowszej wersji Zentrovy."}, // serverTypeUnknown
    {u"via %1", u"przez %1"}, // sshVia: the jump host's name
    {u"From your SSH configuration:", u"Z Twojej konfiguracji SSH:"}, // sshConfigHosts: host names follow
    {u"The Prometheus server does not answer: it is stopped, or the address or port is wrong.", u"Serwer Prometheus nie odpowiada: jest zatrzymany albo adres lub port są błędne."}, // promErrUnreachable
    {u"The Prometheus server refused the token. Check the bearer token.", u"Serwer Prometheus odrzucił token. Sprawdź token (bearer)."}, // promErrRefused
    {u"The address answered, but not as a Prometheus server's API. Check the URL (usually http://host:9090).", u"Adres odpowiedział, ale nie jak API serwera Prometheus. Sprawdź adres URL (zwykle http://host:9090)."}, // promErrNotPrometheus
    {u"Prometheus has no figures of this server from its last two scrapes: its node exporter or the server is down.", u"Prometheus nie ma danych tego serwera z dwóch ostatnich odczytów: jego node exporter albo serwer nie działa."}, // promErrStale
    {u"Import from Prometheus", u"Importuj z Prometheusa"}, // importFromPrometheus
    {u"Prometheus server URL, e.g. http://prometheus:9090", u"Adres URL serwera Prometheus, np. http://prometheus:9090"}, // prometheusUrlPlaceholder
    {u"Bearer token (optional)", u"Token bearer (opcjonalny)"}, // bearerTokenPlaceholder
    {u"List servers", u"Pokaż serwery"}, // listInstancesBtn
    {u"Add selected", u"Dodaj zaznaczone"}, // addSelectedBtn
    {u"This Prometheus server has no servers with node metrics.", u"Ten serwer Prometheus nie ma serwerów z metrykami node exportera."}, // importNoInstances
    {u"already added", u"już dodany"}, // importAlreadyAdded: after an instance's name
    {u"The servers whose node exporters Prometheus scrapes are read through it, a few requests for all of them.", u"Serwery, których node exportery odczytuje Prometheus, są czytane przez niego: kilka zapytań dla wszystkich naraz."}, // importHint
    {u"Instance, e.g. host:9100", u"Instancja, np. host:9100"}, // prometheusInstancePlaceholder: the instance label Prometheus gives a server
};
// clang-format on
static_assert(std::size(table) == keyCount);

} // namespace

// The result does not own its characters; it refers to the literals in the table. These have
// static storage, so the string can be stored, copied or returned without regard to lifetime.
// Changing it, for instance by appending a count to "Servers down: ", makes QString allocate a
// copy of its own first, so the table stays as it is. If the texts ever came from a buffer that
// can be freed or rewritten, this function would have to copy them instead.
QString text(L10nKey key, AppLanguage lang)
{
    // The index is used without a range check, so the key must be one that has a row: values have
    // to run from 0 without gaps up to one less than the number of rows. An explicit value in the
    // middle of the enum would shift the keys after it away from their texts, and a number cast to
    // L10nKey from outside that range would read beyond the array.
    const Entry& entry = table[static_cast<int>(key)];
    // For the row at index 1, pl selects "OPTYMALNY" with a length of 9, and en selects "OPTIMAL"
    // with a length of 7. The length is counted in UTF-16 units up to the terminating zero, which
    // is also how QString measures its size: the green circle in commandCopied takes two units, a
    // plain letter one. A zero character inside a literal would cut the text off there. The cast
    // works because QChar is a 16-bit wrapper around the same code unit as char16_t, so the
    // literals must keep their u prefix.
    const char16_t* chosen = lang == AppLanguage::pl ? entry.pl : entry.en;
    // The table is static, so the string can point at it instead of copying it.
    return QString::fromRawData(reinterpret_cast<const QChar*>(chosen),
                                qsizetype(std::char_traits<char16_t>::length(chosen)));
}

} // namespace L10n
