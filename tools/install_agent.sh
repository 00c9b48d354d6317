#!/bin/sh
# Installs zentrova-agent on a Linux server with systemd, upgrades it when run again (the token
# is kept), or removes it. Run as root, for example:
#
#   curl -fsSL https://zentrova.example/agent/install_agent.sh | bash
#   curl -fsSL https://zentrova.example/agent/install_agent.sh | bash -s -- --uninstall
#   zentrova --agent-installer | ssh root@server sh
#
# Options:
#   --base-url URL  where zentrova-agent-linux-ARCH and its .sha256 file are downloaded from
#                   (also $ZENTROVA_AGENT_BASE_URL)
#   --port N        the port the agent listens on (default 9123)
#   --prefix DIR    install under DIR instead of / (a staging root); needs --no-systemd
#   --no-systemd    write the unit file, but do not enable or start it
#   --uninstall     stop the agent and remove its binary, token and unit
#   --help          show this text
set -eu

default_base_url="https://zentrova.example/agent"

# >>> embedded agent
# A copy of this script printed by "zentrova --agent-installer" carries the agent built with
# the app here, so that it installs with nothing published anywhere.
embedded_agent_arch=""
embedded_agent_sha256=""
write_embedded_agent() {
    return 1
}
# <<< embedded agent

service=zentrova-agent
base_url=""
port=9123
prefix=""
use_systemd=yes
action=install
tmp=""

say() {
    printf '%s\n' "$*"
}

fail() {
    printf 'zentrova-agent installer: %s\n' "$*" >&2
    exit 1
}

usage() {
    cat <<'USAGE'
Usage: install_agent.sh [--base-url URL] [--port N] [--prefix DIR] [--no-systemd]
       install_agent.sh --uninstall [--prefix DIR] [--no-systemd]

Installs zentrova-agent with a hardened systemd unit and a fresh token, upgrades it when run
again (the token is kept), or with --uninstall removes the binary, the token and the unit.

  --base-url URL  where zentrova-agent-linux-ARCH and its .sha256 file are downloaded from
                  (also $ZENTROVA_AGENT_BASE_URL)
  --port N        the port the agent listens on (default 9123)
  --prefix DIR    install under DIR instead of / (a staging root); needs --no-systemd
  --no-systemd    write the unit file, but do not enable or start it
USAGE
}

cleanup() {
    if [ -n "$tmp" ]; then
        rm -rf "$tmp"
    fi
}

machine_arch() {
    case "$(uname -m)" in
        x86_64 | amd64) echo x86_64 ;;
        aarch64 | arm64) echo aarch64 ;;
        *) return 1 ;;
    esac
}

download() {
    if command -v curl >/dev/null 2>&1; then
        curl -fsSL -o "$2" "$1"
    elif command -v wget >/dev/null 2>&1; then
        wget -q -O "$2" "$1"
    else
        fail "neither curl nor wget is installed."
    fi
}

# Prints the SHA-256 of a file; fails when no tool for it is installed.
sha256_of() {
    if command -v sha256sum >/dev/null 2>&1; then
        sha256sum "$1" | awk '{print $1}'
    elif command -v shasum >/dev/null 2>&1; then
        shasum -a 256 "$1" | awk '{print $1}'
    elif command -v openssl >/dev/null 2>&1; then
        openssl dgst -sha256 -r "$1" | awk '{print $1}'
    else
        return 1
    fi
}

is_sha256() {
    case "$1" in
        *[!0-9a-f]* | "") return 1 ;;
    esac
    [ "${#1}" -eq 64 ]
}

# Puts the agent for this machine at $1, checked against its SHA-256.
fetch_agent() {
    arch=$(machine_arch) || fail "no agent is built for the architecture $(uname -m)."
    if [ "$embedded_agent_arch" = "$arch" ] && command -v base64 >/dev/null 2>&1 &&
        write_embedded_agent "$1"; then
        expected=$embedded_agent_sha256
        origin="the copy carried by this script"
    else
        case "$base_url" in
            http://*) say "Warning: $base_url is plain HTTP; only its checksum vouches for the download." >&2 ;;
        esac
        url="${base_url%/}/zentrova-agent-linux-$arch"
        download "$url" "$1" || fail "cannot download $url"
        download "$url.sha256" "$1.sha256" || fail "cannot download $url.sha256"
        expected=$(awk 'NR == 1 {print tolower($1)}' "$1.sha256")
        origin=$url
    fi
    is_sha256 "$expected" || fail "no valid SHA-256 checksum for $origin."
    actual=$(sha256_of "$1") || fail "no SHA-256 tool (sha256sum, shasum or openssl) is installed."
    if [ "$actual" != "$expected" ]; then
        fail "the checksum of $origin does not match (expected $expected, got $actual); nothing was installed."
    fi
}

check_systemd() {
    if [ ! -d /run/systemd/system ] || ! command -v systemctl >/dev/null 2>&1; then
        fail "this server does not run systemd. Install with --no-systemd and start /usr/local/bin/zentrova-agent from your own service manager."
    fi
    version=$(systemctl --version | awk 'NR == 1 {print $2}')
    case "$version" in
        '' | *[!0-9]*) version=0 ;;
    esac
    # The unit hands the token over with LoadCredential=, which systemd has had since 247.
    [ "$version" -ge 247 ] ||
        fail "systemd $version is too old (247 or later is needed); install with --no-systemd and run the agent yourself."
}

write_unit() {
    cat >"$1" <<UNIT
[Unit]
Description=Zentrova telemetry agent (memory, load, disk and uptime as JSON over HTTP)
After=network-online.target
Wants=network-online.target

[Service]
ExecStart=/usr/local/bin/zentrova-agent --address 0.0.0.0 --port $port
# systemd reads the root-only token file and hands the agent a private copy.
LoadCredential=token:/etc/zentrova-agent/token
DynamicUser=yes
ProtectSystem=strict
ProtectHome=yes
PrivateTmp=yes
PrivateDevices=yes
NoNewPrivileges=yes
CapabilityBoundingSet=
RestrictAddressFamilies=AF_INET AF_INET6
ProtectKernelTunables=yes
ProtectKernelModules=yes
ProtectKernelLogs=yes
ProtectControlGroups=yes
ProtectClock=yes
RestrictNamespaces=yes
RestrictRealtime=yes
RestrictSUIDSGID=yes
LockPersonality=yes
MemoryDenyWriteExecute=yes
SystemCallArchitectures=native
# The agent reads /proc/meminfo, /proc/loadavg, /proc/uptime, statvfs("/") and the host name,
# and listens on one TCP port: nothing here takes any of that away.
SystemCallFilter=@system-service
SystemCallFilter=~@privileged @resources
SystemCallErrorNumber=EPERM
ProtectProc=invisible
ProtectHostname=yes
PrivateUsers=yes
PrivateMounts=yes
DevicePolicy=closed
AmbientCapabilities=
RemoveIPC=yes
KeyringMode=private
UMask=0077
Restart=on-failure
RestartSec=5

[Install]
WantedBy=multi-user.target
UNIT
}

new_token() {
    od -An -v -tx1 -N32 /dev/urandom | tr -d ' \n'
}

server_address() {
    address=$(hostname -I 2>/dev/null | awk '{print $1}') || address=""
    [ -n "$address" ] || address="SERVER-ADDRESS"
    echo "$address"
}

install_agent() {
    [ -r /dev/urandom ] || fail "/dev/urandom cannot be read."
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/zentrova-agent.XXXXXX") || fail "cannot create a temporary directory."
    fetch_agent "$tmp/zentrova-agent"

    # Only now, with a checked binary in hand, does anything change on this machine.
    umask 022
    mkdir -p "$bindir" "$unitdir"
    cp "$tmp/zentrova-agent" "$bindir/.zentrova-agent.new"
    chmod 0755 "$bindir/.zentrova-agent.new"
    mv -f "$bindir/.zentrova-agent.new" "$bindir/zentrova-agent"

    umask 077
    mkdir -p "$confdir"
    chmod 0700 "$confdir"
    token=""
    if [ -f "$token_file" ]; then
        token=$(tr -d ' \t\r\n' <"$token_file")
    fi
    if [ -n "$token" ]; then
        kept=yes
    else
        kept=no
        token=$(new_token)
        [ "${#token}" -eq 64 ] || fail "cannot read 32 random bytes from /dev/urandom."
        printf '%s\n' "$token" >"$token_file.new"
        mv -f "$token_file.new" "$token_file"
    fi
    chmod 0600 "$token_file"

    umask 022
    write_unit "$unitdir/.$service.service.new"
    chmod 0644 "$unitdir/.$service.service.new"
    mv -f "$unitdir/.$service.service.new" "$unitdir/$service.service"

    version=$("$bindir/zentrova-agent" --version 2>/dev/null) || version="zentrova-agent"
    if [ "$use_systemd" = yes ]; then
        systemctl daemon-reload
        systemctl enable --quiet "$service.service"
        systemctl restart "$service.service"
        sleep 1
        if ! systemctl is-active --quiet "$service.service"; then
            systemctl --no-pager status "$service.service" >&2 || true
            fail "the agent was installed but did not start; see the status above."
        fi
        say "$version is installed and running."
    else
        say "$version is installed under ${prefix:-/} (systemd left alone)."
        say "Start it with: /usr/local/bin/zentrova-agent --token-file /etc/zentrova-agent/token --port $port"
    fi
    if [ "$kept" = yes ]; then
        say "The existing token was kept."
    fi
    say ""
    say "Paste these into Zentrova (add server, HTTP Agent):"
    say "  URL:   http://$(server_address):$port/stats"
    say "  Token: $token"
    say ""
    say "The agent speaks plain HTTP. Across the internet, put a TLS reverse proxy in front of it"
    say "or let only your own address reach port $port."
}

uninstall_agent() {
    if [ "$use_systemd" = yes ]; then
        systemctl disable --now --quiet "$service.service" 2>/dev/null || true
    fi
    rm -f "$unitdir/$service.service" "$unitdir/.$service.service.new"
    if [ "$use_systemd" = yes ]; then
        systemctl daemon-reload
    fi
    rm -f "$bindir/zentrova-agent" "$bindir/.zentrova-agent.new"
    rm -rf "$confdir"
    say "zentrova-agent is removed (binary, token and unit)."
}

main() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --base-url) [ $# -ge 2 ] || fail "--base-url needs a value."; base_url=$2; shift ;;
            --base-url=*) base_url=${1#*=} ;;
            --port) [ $# -ge 2 ] || fail "--port needs a value."; port=$2; shift ;;
            --port=*) port=${1#*=} ;;
            --prefix) [ $# -ge 2 ] || fail "--prefix needs a value."; prefix=$2; shift ;;
            --prefix=*) prefix=${1#*=} ;;
            --no-systemd) use_systemd=no ;;
            --uninstall) action=uninstall ;;
            -h | --help) usage; exit 0 ;;
            *) fail "unknown option $1 (see --help)." ;;
        esac
        shift
    done
    [ -n "$base_url" ] || base_url=${ZENTROVA_AGENT_BASE_URL:-$default_base_url}
    case "$port" in
        '' | *[!0-9]*) fail "not a port number: $port" ;;
    esac
    if [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
        fail "not a port number: $port"
    fi
    if [ "$port" -lt 1024 ]; then
        fail "the agent runs without any privilege and cannot listen on port $port; choose a port from 1024 up."
    fi

    [ "$(uname -s)" = Linux ] || fail "zentrova-agent runs on Linux only."
    root=""
    if [ -n "$prefix" ]; then
        [ -d "$prefix" ] || fail "--prefix $prefix is not a directory."
        root=$(cd "$prefix" && pwd) || fail "cannot enter $prefix."
        [ "$root" != / ] || root=""
    fi
    if [ -n "$root" ] && [ "$use_systemd" = yes ]; then
        fail "--prefix installs into another root; add --no-systemd (systemctl would act on this machine)."
    fi
    if [ -z "$root" ] && [ "$(id -u)" -ne 0 ]; then
        fail "run this as root (for example: ... | sudo sh)."
    fi
    if [ "$use_systemd" = yes ]; then
        check_systemd
    fi

    bindir="$root/usr/local/bin"
    confdir="$root/etc/zentrova-agent"
    token_file="$confdir/token"
    unitdir="$root/etc/systemd/system"

    trap cleanup EXIT
    trap 'exit 130' INT TERM
    if [ "$action" = uninstall ]; then
        uninstall_agent
    else
        install_agent
    fi
}

main "$@"
