# The Debian mirror this machine's apt already uses. Sourced, not run.

# Prints the mirror's URI (the first non-security deb source), without a
# trailing slash.
debian_mirror() {
  local uri
  uri=$(grep -hs -A3 '^Types:.*\bdeb\b' /etc/apt/sources.list.d/*.sources |
    sed -n 's/^URIs:[[:space:]]*//p' | tr ' ' '\n' | grep -v -- '-security' | head -n1)
  if [[ -z "$uri" ]]; then
    uri=$(grep -hs '^deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
      grep -v -- '-security' | awk '{ for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; exit } }')
  fi
  [[ -n "$uri" ]] || { echo "deps: no Debian mirror in the apt sources" >&2; return 1; }
  echo "${uri%/}"
}
