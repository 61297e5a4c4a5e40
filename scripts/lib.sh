# Shared by scripts/test and scripts/run: installs what is missing, builds, and
# manages the project's own Wine prefix and Xvfb screen.
set -euo pipefail

QMV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QMV_BUILD_NATIVE=${QMV_BUILD_NATIVE:-$QMV_ROOT/build/native}
QMV_BUILD_WIN=${QMV_BUILD_WIN:-$QMV_ROOT/build/win32}
QMV_JOBS=${QMV_JOBS:-$(nproc)}

export WINEPREFIX="$QMV_BUILD_WIN/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

qmv_log() { printf '== %s\n' "$*" >&2; }

qmv_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages the build and the tests need; only the missing ones are installed.
# Extra package names may be given.
qmv_install_packages() {
  local wanted=(cmake make g++ python3 g++-mingw-w64-i686-posix wine wine32:i386 xvfb googletest
                cups printer-driver-cups-pdf poppler-utils libcups2:i386 dcmtk imagemagick "$@")
  local missing=()
  local p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  qmv_log "installing: ${missing[*]}"
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    qmv_sudo dpkg --add-architecture i386
  fi
  qmv_sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive qmv_sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The print spooler with a PDF printer "QMVPDF" as the default, for the printing
# tests: cupsd started when it is not running, the printer added once. Its PDFs land
# in $HOME/PDF of the user the job runs as. Wine lists the printer from its next start.
qmv_cups_start() {
  if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    qmv_log "starting cupsd"
    qmv_sudo /usr/sbin/cupsd
  fi
  local i
  for i in $(seq 1 50); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    sleep 0.1
  done
  if ! lpstat -p QMVPDF >/dev/null 2>&1; then
    qmv_log "adding the PDF printer QMVPDF"
    qmv_sudo lpadmin -p QMVPDF -v cups-pdf:/ -E -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
  fi
  lpstat -d 2>/dev/null | grep -q 'QMVPDF' || qmv_sudo lpadmin -d QMVPDF
}

qmv_configure_build() {
  cmake -S "$QMV_ROOT" -B "$QMV_BUILD_NATIVE" -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake -S "$QMV_ROOT" -B "$QMV_BUILD_WIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$QMV_ROOT/cmake/mingw-i686.cmake" >/dev/null
}

qmv_build() {
  qmv_log "building (native, sanitizers)"
  cmake --build "$QMV_BUILD_NATIVE" -j "$QMV_JOBS"
  qmv_log "building (Windows, MinGW-w64 i686)"
  cmake --build "$QMV_BUILD_WIN" -j "$QMV_JOBS"
}

# The project's own prefix inside the build folder; created once.
qmv_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    qmv_log "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    WINEARCH=win32 wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # Keep one wineserver alive for the whole run: every test then starts in well under a second.
  wineserver -p || true  # one may already run for this prefix
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # Text files open in Notepad, as on Windows (Help opens the program's guide so);
  # Wine's own prefix knows the text-file type but not its extension.
  wine reg add 'HKCR\.txt' /ve /d txtfile /f </dev/null >/dev/null 2>&1 || true
}

qmv_wine_stop() { wineserver -k 2>/dev/null || true; }

# Starts an Xvfb screen of 1280 x 1024 x 24 on a free display; sets DISPLAY and QMV_XVFB_PID.
qmv_xvfb_start() {
  local n
  for n in $(seq 90 140); do
    # A display is taken while the server named in its lock runs; a lock left by a
    # server that is gone is taken over (the server replaces it).
    if [ -e "/tmp/.X$n-lock" ]; then
      local holder
      holder=$(tr -d ' ' < "/tmp/.X$n-lock" 2>/dev/null)
      [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null && continue
    elif [ -e "/tmp/.X11-unix/X$n" ]; then
      continue
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    QMV_XVFB_PID=$!
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$QMV_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      return 0
    fi
  done
  echo "no free display for Xvfb" >&2
  return 1
}

qmv_xvfb_stop() {
  if [ -n "${QMV_XVFB_PID:-}" ]; then
    kill "$QMV_XVFB_PID" 2>/dev/null || true
    wait "$QMV_XVFB_PID" 2>/dev/null || true
    QMV_XVFB_PID=
  fi
}

# The default settings: the program's ini beside qmv.exe, the maker's ini in the
# prefix's Windows folder (it is opened by its bare name).
qmv_install_settings() {
  cp "$QMV_ROOT/settings/Zrt.ini" "$QMV_BUILD_WIN/shell/Zrt.ini"
  cp "$QMV_ROOT/settings/Quarvel.ini" "$WINEPREFIX/drive_c/windows/Quarvel.ini"
}
