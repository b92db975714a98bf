#!/usr/bin/env bash
# Runs a command on a private virtual X display with a private session bus,
# so that notifications and tray items never reach the user's desktop.
set -u
here=$(cd "$(dirname "$0")" && pwd)
display=$(cd "$here/../../gui" && pwd)/with-display.sh
case " $* " in
  *" --gtest_list_tests"*) exec "$@" ;;
esac
exec "$display" dbus-run-session -- "$@"
