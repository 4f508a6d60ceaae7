# Package helpers shared by scripts/deps and bench/deps. Sourced, not run.
#
# Nothing here ever removes a package: these scripts run on users' own
# desktops, where a package that conflicts with ours (PipeWire's audio stack
# against PulseAudio, say) may be what their desktop stands on.

# The packages of "$@" that are not installed.
apt_missing() {
  local p status
  for p in "$@"; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
    [[ "$status" == ii* ]] || printf '%s\n' "$p"
  done
}

# The packages apt would remove to install "$@", one a line (a dry run: it
# changes nothing and needs no root).
apt_removals() {
  apt-get install -s -q --no-install-recommends "$@" 2>/dev/null |
    sed -n 's/^Remv \([^ ]*\).*/\1/p'
}

# apt_install WHO PACKAGES...: installs the packages, never removing one.
# apt is told to stop rather than remove anything; if that is what stops it,
# this says which packages stand in the way and what to do. Returns apt's
# failure (non-zero) in that case, with nothing changed.
apt_install() {
  local who=$1
  shift
  local status=0
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --no-remove "$@" ||
    status=$?
  ((status == 0)) && return 0
  local removals
  removals=$(apt_removals "$@" | tr '\n' ' ')
  if [[ -n "$removals" ]]; then
    cat >&2 <<MSG
$who: installing ${*} would remove ${removals% }, which conflicts with it.
$who: nothing was installed or removed. Packages are never removed for you:
$who: if you do not need ${removals% }, remove it yourself and run this again;
$who: otherwise install the listed packages on a machine or container of their own.
MSG
  else
    echo "$who: apt-get install failed (status $status); nothing was removed" >&2
  fi
  return "$status"
}

# ensure_packages WHO HINT PACKAGES...: installs whichever of the packages are
# missing. Without root it installs nothing: it names the missing packages and
# HINT, the one command to run as root, and fails.
ensure_packages() {
  local who=$1 hint=$2
  shift 2
  local missing
  mapfile -t missing < <(apt_missing "$@")
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "$who: missing packages: ${missing[*]}" >&2
    echo "$who: install them as root with: $hint" >&2
    return 1
  fi
  echo "$who: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  apt_install "$who" "${missing[@]}"
}
