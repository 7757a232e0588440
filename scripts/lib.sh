# Shared by scripts/test and scripts/demo: configure, build, and a private Wine + Xvfb session.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$here/build}
case "$build" in /*) ;; *) build=$here/$build ;; esac
export KW_DEPS_DIR=${KW_DEPS_DIR:-$here/build/.deps}

# Arguments go to "cmake --build" (e.g. --target NAME...); none builds everything.
kw_build() {
  "$here/scripts/setup"
  cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DKW_DEPS_DIR="$KW_DEPS_DIR" >/dev/null
  # The load limit keeps several builds on one machine from running it out of memory.
  cmake --build "$build" -j"$(nproc)" "$@" -- -l"$(nproc)"
}

xvfb_pid=
kw_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}

# Starts a private X display and a persistent wineserver on the build's own 32-bit prefix.
kw_session_start() {
  export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
  # No debugger on a crash: a crashed test program ends at once instead of hanging ctest.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local num; read -r num <"$fifo"; rm -f "$fifo"
  [ -n "$num" ] || { echo "could not start Xvfb" >&2; exit 1; }
  export DISPLAY=:$num
  trap kw_session_stop EXIT
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  wineserver -p >/dev/null 2>&1 || true
  # Start the prefix's services now, detached from our output: services that a test program
  # starts inherit its pipes and keep ctest waiting for them.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # Xvfb has no window manager: unmanaged windows do not wait for one when they hide.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
}
