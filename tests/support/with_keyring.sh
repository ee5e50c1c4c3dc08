#!/usr/bin/env bash
# Runs a command inside a private D-Bus session that holds a fresh, unlocked gnome-keyring Secret Service, with
# HOME and the XDG folders in a new temporary folder, so the real keyring of the user is never touched and every run
# starts from an empty keyring.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi

if [ -z "${TORVANE_KEYRING_SESSION:-}" ]; then
  exec dbus-run-session -- env TORVANE_KEYRING_SESSION=1 bash "$0" "$@"
fi

root="$(mktemp -d "${TMPDIR:-/tmp}/torvane-keyring.XXXXXX")"
daemon_pid=""
cleanup() {
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

export HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$root" "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
# QtKeychain picks KWallet on a KDE desktop; outside one it uses libsecret, which is what this session serves.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_KEYRING_CONTROL
# Without a display the unlock prompter of a locked keyring fails at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY

# The keyring is created with this password and unlocked by it; a fresh folder per run keeps the two equal.
password="torvane-test-$$-${RANDOM}"
printf '%s' "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$root/keyring.log" 2>&1 &
daemon_pid=$!

if ! gdbus wait --session --timeout 15 org.freedesktop.secrets; then
  echo "with_keyring: the Secret Service did not appear on the session bus" >&2
  cat "$root/keyring.log" >&2 || true
  exit 1
fi

export TORVANE_TEST_KEYRING=1
set +e
"$@"
status=$?
set -e
exit "$status"
