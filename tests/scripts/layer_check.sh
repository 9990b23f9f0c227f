#!/usr/bin/env bash
# scripts/layer-check.py on a small tree of its own: an include that points up, one
# into a folder that is no layer, a file outside the layers, and the includes that
# are allowed (own layer, below, a rule plugin beside its loader, a system header).
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/layer-check.py
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
put() { mkdir -p "$(dirname "$tree/src/$1")"; printf '%s\n' "${@:2}" >"$tree/src/$1"; }
put base/Clock.h '#include <string>' '#include "exceptions/Oops.h"'
put exceptions/Oops.h '// nothing'
put records/Player.h '#include "base/Clock.h"' '#include "Event.h"'
put records/Event.h '  #  include "publish/NewsRun.h"'
put publish/NewsRun.h '#include "records/Player.h"'
put rules/PluginRegistry.cc '#include "rules/peach/Peach.h"'
put rules/peach/Peach.h '#include "rules/PluginRegistry.h"' '#include "forms/Field.h"'
put forms/Field.h '#include "misc/Helper.h"'
put misc/Helper.h '// nowhere'
put Loose.cc '#include "base/Clock.h"'

status=0
out=$(python3 "$check" "$tree") || status=$?
expected="src/Loose.cc: in no layer (src/. is not one of LAYOUT.md's folders)
src/forms/Field.h:1: includes misc/Helper.h, which is in no layer
src/misc/Helper.h: in no layer (src/misc is not one of LAYOUT.md's folders)
src/records/Event.h:1: includes publish/NewsRun.h: publish is above records
layer-check: 4 finding(s)"
if [ "$status" -ne 1 ] || [ "$out" != "$expected" ]; then
  echo "layer-check on the fixture: status $status, printed:"; echo "$out"
  echo "expected status 1 and:"; echo "$expected"
  exit 1
fi
echo "layer-check finds what it must, and nothing else"
