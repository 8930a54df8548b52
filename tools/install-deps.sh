#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Prints one line per phase; the package tools' full output goes to a log
# file (--log FILE, default $TMPDIR/kr615-install-deps.log).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
log=${TMPDIR:-/tmp}/kr615-install-deps.log
while (($#)); do
  case $1 in
    --log)
      log=${2:?--log needs a file}
      shift 2
      ;;
    *)
      echo "usage: bash tools/install-deps.sh [--log FILE]" >&2
      exit 2
      ;;
  esac
done

mapfile -t packages < <(grep -v '^\s*\(#\|$\)' "$here/.ci/packages.txt")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "    all ${#packages[@]} packages are installed"
  exit 0
fi

mkdir -p "$(dirname "$log")"
: >"$log"
# phase TEXT COMMAND...: one line, the command's output into the log.
phase() {
  local text=$1 start=$SECONDS
  shift
  printf '    %s ... ' "$text"
  if "$@" >>"$log" 2>&1; then
    printf 'done (%d s)\n' $((SECONDS - start))
  else
    printf 'failed\n'
    echo "---- last lines of $log ----" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

export DEBIAN_FRONTEND=noninteractive
echo "    ${#missing[@]} of ${#packages[@]} packages to install (the first time about 1.5 GB with what they need; full log: $log)"
phase "updating the package lists" apt-get update
phase "downloading the packages" apt-get install -y --download-only "${missing[@]}"
phase "unpacking and setting up the packages" apt-get install -y "${missing[@]}"
