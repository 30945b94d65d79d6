#!/usr/bin/env bash
# Makes the Wine prefix named by WINEPREFIX (or brings an existing one up to date) and
# checks that it runs a program. A program that crashes in it ends with the debugger's
# report on standard error: the crash dialog, which would wait on the X display until
# the test's time-out, is turned off. An existing prefix that fails the check is made anew
# once; a prefix that still fails is reported as broken and the script fails.
# Usage: WINEPREFIX=... scripts/wine-prefix.sh   (the other Wine settings from the caller)
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set}"

# check : fails, naming what is wrong, unless the prefix is complete and runs a program.
check() {
  local status=0
  wineboot -i || status=$?
  if [ "$status" -ne 0 ]; then
    problem="wineboot -i exited with $status"
  elif [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    problem="it has no drive_c/windows/system32/kernel32.dll"
  elif ! wine cmd /c echo wine-prefix-runs 2>&1 | tr -d '\r' | grep -qx wine-prefix-runs; then
    problem="cmd.exe does not run in it"
  elif ! wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1; then
    problem="its crash dialog could not be turned off"
  else
    return 0
  fi
  return 1
}

problem=
if check; then exit 0; fi
if [ -e "$WINEPREFIX/system.reg" ]; then
  echo "wine-prefix: $WINEPREFIX failed its check ($problem): making it anew" >&2
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  if check; then exit 0; fi
fi
echo "wine-prefix: the Wine prefix $WINEPREFIX is broken: $problem" >&2
exit 1
