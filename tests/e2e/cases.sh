# What every end-to-end case file shares; sourced after the case file has
# set $here: the harness, qzctl and the call id of the last matched line.

# shellcheck source=../../tools/demo/harness.sh
source "$here/../../tools/demo/harness.sh"

QZCTL=""  # set once the harness knows the binaries (kr_init)
qz() { "$QZCTL" "$@" >/dev/null || kr_fail "qzctl $* failed"; }

# Without a display of our own the program runs offscreen: no tray, so the
# main window stays shown, which the cases do not mind.
offscreen() {
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY
}

call_id_of() { sed -n 's/.*Notify: CALL \([^ ]*\) STATUS .*/\1/p' <<<"$KR_LINE"; }
