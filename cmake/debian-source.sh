#!/usr/bin/env bash
# Unpacks Debian's source package <package> (with Debian's patches applied) into
# <folder>, for the parts of the Windows build Debian does not package for mingw-w64.
# The source lines are the machine's own Debian lines turned into deb-src, kept in
# a private apt state beside <folder>: the machine's apt configuration is not touched.
#
#   cmake/debian-source.sh <package> <folder>
set -euo pipefail
package=$1
folder=$2
state=$(dirname "$folder")/apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial"

# Debian's own stanzas only (signed with Debian's archive key), as deb-src.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e $f ]] || continue
    awk -v RS= -v ORS='\n\n' '/debian-archive-keyring/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
} >"$state/debian.sources"
{
  [[ -e /etc/apt/sources.list ]] && grep -E '^deb[[:space:]]' /etc/apt/sources.list |
    grep -E '/debian(-security)?/?[[:space:]]' | sed 's/^deb[[:space:]]/deb-src /'
  true
} >"$state/sources.list"
mkdir -p "$state/parts"
cp "$state/debian.sources" "$state/parts/debian.sources"

apt=(apt-get -qq -o "Dir::Etc::SourceList=$state/sources.list"
  -o "Dir::Etc::SourceParts=$state/parts" -o "Dir::State::Lists=$state/lists"
  -o "Dir::Cache=$state/cache" -o "APT::Sandbox::User=root")
if [[ ! -e $state/lists.stamp ]]; then
  "${apt[@]}" update
  touch "$state/lists.stamp"
fi
work=$(mktemp -d "$state/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && "${apt[@]}" source --download-only "$package" >/dev/null)
dsc=$(ls "$work"/*.dsc)
rm -rf "$folder"
(cd "$work" && dpkg-source --no-check -x "$dsc" "$folder" >/dev/null)
