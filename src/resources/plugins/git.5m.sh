#!/bin/zsh
# <xbar.title>Git</xbar.title>
# <xbar.author>Lumenfly</xbar.author>
# <xbar.desc>Repositories with uncommitted changes.</xbar.desc>
# <xbar.version>1.0</xbar.version>
set -u
export LC_ALL=C

root="${REPOS_ROOT:-$HOME/Developer}"

file_link() {
  printf '%s' "$1" | perl -pe 's/([^A-Za-z0-9\-._~\/])/sprintf("%%%02X", ord($1))/ge'
}

dirty=()
clean=()
for repo in "$root"/*(N/); do
  [[ -e "$repo/.git" ]] || continue
  # A repository's own settings must not make the status run its hooks or monitor program.
  changes=$(git -C "$repo" -c core.fsmonitor=false -c core.hooksPath=/dev/null status --porcelain 2>/dev/null | wc -l)
  changes=${changes// /}
  # A "|" in a folder name would let it add parameters, an action among them, to its line.
  name=${${repo:t}//\|/¦}
  if (( changes > 0 )); then
    dirty+=("● ${name} ${changes} | href=file://$(file_link $repo)")
  else
    clean+=("○ ${name} clean | href=file://$(file_link $repo)")
  fi
done

count=$(( ${#dirty} + ${#clean} ))
if (( ${#dirty} > 0 )); then color=orange; else color=green; fi

echo "Git"
echo "${#dirty} dirty | color=$color"
echo "$count repos"
echo "---"
if (( count == 0 )); then
  echo "No repositories in $root"
  exit 0
fi
echo "Watching: $root"
echo "---"
for line in "${dirty[@]}" "${clean[@]}"; do
  echo "$line"
done
