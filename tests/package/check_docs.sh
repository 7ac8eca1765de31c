#!/usr/bin/env bash
# The reference pages against the headers: every export of src/davora32.def has its
# section in docs/api.md and every section there names an export; every entry point
# vyk_plugin.h declares has its section in docs/plugins.md; every constant either
# header defines is named on its page; the README shows the sample host as it is.
# Names what is out of step.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
failures=0

# The names a page's headings give in backquotes, one a line.
heading_names() { grep '^#' "$1" | grep -o '`[A-Za-z_][A-Za-z0-9_]*`' | tr -d '`' | sort -u; }

exports=$(sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*$/\1/p' "$here/src/davora32.def" | sort -u)
documented=$(heading_names "$here/docs/api.md")
for name in $(comm -23 <(echo "$exports") <(echo "$documented")); do
  echo "docs/api.md: no section for the export $name"; failures=$((failures + 1))
done
for name in $(comm -13 <(echo "$exports") <(echo "$documented")); do
  echo "docs/api.md: a section for $name, which src/davora32.def does not export"; failures=$((failures + 1))
done

entry_points=$(grep -o 'WINAPI vyk[A-Za-z]*(' "$here/include/vyk_plugin.h" | sed 's/WINAPI \(.*\)(/\1/' | sort -u)
described=$(heading_names "$here/docs/plugins.md")
for name in $(comm -23 <(echo "$entry_points") <(echo "$described")); do
  echo "docs/plugins.md: no section for the entry point $name"; failures=$((failures + 1))
done

# Every constant a header defines (not its include guard) is named on its page.
for pair in "davora.h api.md" "vyk_plugin.h plugins.md"; do
  read -r header page <<<"$pair"
  for name in $(sed -n 's/^#define \([A-Z][A-Z0-9_]*\) .*/\1/p' "$here/include/$header"); do
    grep -q "\b$name\b" "$here/docs/$page" || { echo "docs/$page: $name of $header is not described"; failures=$((failures + 1)); }
  done
done

# The README shows the sample host as samples/host/host.c is: the first C block of its
# section "Using the DLL from a host".
shown=$(sed -n '/^## Using the DLL from a host$/,/^## /p' "$here/README.md" |
  awk '/^```c$/ && !seen { inside = 1; seen = 1; next } inside && /^```$/ { inside = 0 } inside')
if [ "$shown" != "$(cat "$here/samples/host/host.c")" ]; then
  echo "README.md: the host shown under \"Using the DLL from a host\" is not samples/host/host.c"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
