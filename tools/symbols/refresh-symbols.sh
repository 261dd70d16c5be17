#!/usr/bin/env bash
# Refreshes the bundled symbols from the Phosphor icon package on npm (MIT licence): every row of
# src/resources/symbols/symbols.tsv becomes src/resources/symbols/<name>.svg, and the package's
# licence is copied beside them. Run it after editing the table; commit what it writes.
set -euo pipefail

version="${PHOSPHOR_VERSION:-2.1.1}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
symbols="$root/src/resources/symbols"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && npm pack --silent "@phosphor-icons/core@$version" > /dev/null && tar xzf phosphor-icons-core-*.tgz)
assets="$work/package/assets"

find "$symbols" -maxdepth 1 -name '*.svg' -delete
while IFS=$'\t' read -r name icon weight; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  if [[ "$weight" == regular ]]; then
    source="$assets/regular/$icon.svg"
  else
    source="$assets/$weight/$icon-$weight.svg"
  fi
  if [[ ! -f "$source" ]]; then
    echo "refresh-symbols: $name: no $weight icon named $icon in the package" >&2
    exit 1
  fi
  cp "$source" "$symbols/$name.svg"
done < "$symbols/symbols.tsv"
cp "$work/package/LICENSE" "$symbols/LICENSE"
echo "refresh-symbols: $(find "$symbols" -maxdepth 1 -name '*.svg' | wc -l) symbols from @phosphor-icons/core $version"
