#!/usr/bin/env bash
# The layering check passes on the tree and fails, naming the file and the include, on a
# copy with an upward include planted in the library and one program including another.
set -euo pipefail
src=$1
scratch=$2  # a folder of the build, not the machine's /tmp
work=$(mktemp -d "$scratch/check-layers.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$src/scripts/check-layers" "$src" >/dev/null

mkdir -p "$work/scripts"
cp "$src/scripts/check-layers" "$work/scripts/"
for d in config-lib/src cli/src webui/src; do
  mkdir -p "$work/$d"
  cp -r "$src/$d/." "$work/$d/"
done
"$work/scripts/check-layers" "$work" >/dev/null

echo '#include "store/apply.hpp"' >> "$work/config-lib/src/text/text.hpp"
if out=$("$work/scripts/check-layers" "$work"); then
  echo "an upward include passed"; exit 1
fi
grep -qF 'config-lib/src/text/text.hpp:' <<<"$out" || { echo "no file in: $out"; exit 1; }
grep -qF '"store/apply.hpp"' <<<"$out" || { echo "no include in: $out"; exit 1; }

sed -i '$d' "$work/config-lib/src/text/text.hpp"
echo '#include "routes/api_support.hpp"' >> "$work/cli/src/main.cpp"
if out=$("$work/scripts/check-layers" "$work"); then
  echo "a program including another passed"; exit 1
fi
grep -qF 'cli/src/main.cpp:' <<<"$out" || { echo "no file in: $out"; exit 1; }
echo ok
