#!/usr/bin/env bash
# clang-tidy over the module, the simulated board and the job runner (not the tests), with the
# release build's compile_commands.json; any finding fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
db=build/release/compile_commands.json
[ -f "$db" ] || { echo "tidy: build the release preset first" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
python3 - "$db" <<'PY' | xargs -r -P "$(nproc)" -n 4 clang-tidy -p build/release --quiet >"$log" 2>&1 || status=$?
import json, os, sys
root = os.getcwd() + "/"
seen = set()
for e in json.load(open(sys.argv[1])):
    f = e["file"]
    rel = f[len(root):] if f.startswith(root) else None
    if rel and not rel.startswith(("tests/", "bench/", "build/")) and rel not in seen:
        seen.add(rel)
        print(rel)
PY
# clang-tidy counts the findings it suppressed in system headers; only real findings are shown.
grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed|^Use -header-filter|^Use -system-headers' "$log" || true
if [ "$status" -ne 0 ]; then
    echo "tidy: clang-tidy reported findings" >&2
    exit 1
fi
echo "tidy: no findings"
