#!/bin/sh
# Drives link_vault_read/link_vault_write through the harness against a real
# gnome-keyring-daemon in a private D-Bus session and a throw-away home.
set -eu
harness="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY
cat > "$tmp/run.sh" <<'INNER'
set -eu
eval "$(printf 'velto-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
printf '%s\n' \
  '{"id":1,"cmd":"link_vault_read"}' \
  '{"id":2,"cmd":"link_vault_write","args":{"data":"enlace \"uno\" ñ"}}' \
  '{"id":3,"cmd":"link_vault_read"}' \
  '{"id":4,"cmd":"link_vault_write","args":{"data":"dos"}}' \
  '{"id":5,"cmd":"link_vault_read"}' \
  '{"id":6,"cmd":"link_vault_write","args":{}}' | "$HARNESS" > "$OUT"
INNER
HARNESS="$harness" OUT="$tmp/out" dbus-run-session -- sh "$tmp/run.sh" 2>"$tmp/err" || { cat "$tmp/err"; exit 1; }
expected='{"id":1,"ok":null}
{"id":2,"ok":null}
{"id":3,"ok":"enlace \"uno\" ñ"}
{"id":4,"ok":null}
{"id":5,"ok":"dos"}
{"id":6,"err":"invalid args `data` for command `link_vault_write`: command link_vault_write missing required key data"}'
if [ "$(cat "$tmp/out")" != "$expected" ]; then
  echo "unexpected harness output:"; cat "$tmp/out"; exit 1
fi
echo "link vault: 1 passed, 0 failed"
