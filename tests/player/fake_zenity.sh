#!/bin/sh
# A stand-in for the file dialog program: records its arguments (one per line)
# in $FAKE_ZENITY_LOG, prints $FAKE_ZENITY_CHOICE as the chosen file, and exits
# with $FAKE_ZENITY_STATUS (1 = cancelled).
for a in "$@"; do echo "$a"; done >>"${FAKE_ZENITY_LOG:-/dev/null}"
[ -n "$FAKE_ZENITY_CHOICE" ] && echo "$FAKE_ZENITY_CHOICE"
exit "${FAKE_ZENITY_STATUS:-1}"
