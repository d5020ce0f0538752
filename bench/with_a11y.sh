#!/usr/bin/env bash
# Runs a command as it runs beside a screen reader: on a private D-Bus session, whose
# accessibility bus at-spi2-core starts on demand, with GTK 2's accessibility bridge loaded
# (GTK_MODULES=gail:atk-bridge). With READER=1 a stand-in reader (a11y_reader.py) listens to
# every text change meanwhile and prints what it was told when the command has ended.
#
#   bench/with_a11y.sh COMMAND [ARG...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${QLX_A11Y_SESSION:-} ]]; then
  exec dbus-run-session -- env QLX_A11Y_SESSION=1 "$0" "$@"
fi
export GTK_MODULES=gail:atk-bridge
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
reader=""
if [[ ${READER:-0} == 1 ]]; then
  /usr/bin/python3 "$here/a11y_reader.py" &
  reader=$!
  # Its listener must be known to the registry before the program starts announcing.
  sleep 2
fi
status=0
"$@" || status=$?
if [[ -n $reader ]]; then
  kill -TERM "$reader"
  wait "$reader" || true
fi
exit "$status"
