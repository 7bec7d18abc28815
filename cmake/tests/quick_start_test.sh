#!/usr/bin/env bash
# Runs the README's quick start (the ```sh block under "## Quick start") line
# by line as it stands, from the top of the source folder, with its build
# folder "build" replaced by a fresh folder of its own, so that the build the
# tests run in is left alone.
#   quick_start_test.sh <source folder>
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tintora-quick-start-XXXXXX")
trap 'rm -rf "$work"' EXIT

block=$(awk '/^## Quick start/ {inside=1; next}
             inside && /^```sh/ {code=1; next}
             code && /^```/ {exit}
             code {print}' "$source/README.md")
[ -n "$block" ] || { echo "quick start test: no \`\`\`sh block under '## Quick start' in README.md" >&2; exit 1; }
# "build" as a folder name: "-B build", "build/...", "--build build".
script=$(printf '%s\n' "$block" | sed -E "s#(^|[[:space:]])build(/|[[:space:]]|\$)#\\1$work/build\\2#g")
echo "$script"
cd "$source"
bash -euo pipefail -c "$script"
[ -s "$work/build/job.out" ] || { echo "quick start test: no converted job" >&2; exit 1; }
