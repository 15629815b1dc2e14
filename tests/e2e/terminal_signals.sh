#!/usr/bin/env bash
# SIGTERM and SIGHUP in the middle of a session that formatted a track, one in the editor's key
# read and one on a results screen that loops on key tests: the run ends as if it had ended
# there (status 128 + signal), the terminal is given back (main screen, cursor
# shown) and the image file holds what the headless run of the same keys saves. A crash
# gives the terminal back too.
source "${BASH_SOURCE[0]%/*}/terminal_lib.bash"
e2e_init "$1"

for sig in TERM HUP; do
    if [ $sig = TERM ]; then last=(8 8); else last=('<F10>' F10); fi
    img="$WORK/disk-$sig.img"
    ref="$WORK/ref-$sig.img"
    truncate -s 1474560 "$img"
    cp "$img" "$ref"
    cp "$img" "$WORK/pristine.img"
    E2E_PRISTINE_A="$WORK/pristine.img"
    e2e_start --fast --drive-a "$img"
    e2e_key 9 9                             # format a track with the standard values
    for i in 1 2 3 4 5 6 7 8; do e2e_key '<Enter>' Enter; done
    e2e_key "${last[@]}"                    # then the signal
    # The same keys headless, on a copy of the same blank image.
    "$BIN" --fast --drive-a "$ref" --keys "$E2E_KEYS" >/dev/null 2>&1
    kill -"$sig" "$APP_PID"
    e2e_wait_end || fail "SIG$sig did not end the run"
    want=$((128 + $(kill -l "$sig")))
    [ "$(pane_status)" = "$want" ] || fail "SIG$sig: exit status $(pane_status), not $want"
    e2e_terminal_back "SIG$sig"
    cmp -s "$img" <(head -c 1474560 /dev/zero) && fail "SIG$sig: image unchanged"
    cmp -s "$img" "$ref" || fail "SIG$sig: image differs from the headless run's"
done

# A crash still gives the terminal back before the process dies of it.
E2E_PRISTINE_A=""
e2e_start --fast
e2e_key 8 8
kill -SEGV "$APP_PID"
e2e_wait_end || fail "SIGSEGV did not end the tool"
[ "$(pane_status)" = $((128 + $(kill -l SEGV))) ] || fail "SIGSEGV: exit status $(pane_status)"
e2e_terminal_back SIGSEGV
e2e_finish
