#!/usr/bin/env bash
# What the Windows tree lifted while it built is byte for byte what the Linux tree lifted: the VU corpus of
# tests/vu1lift (vu_corpus_gen.exe: hand-written and random microprograms through the translator) and the demo
# disc's files and VU sources of tests/vu_images (demo_discgen.exe --files, verdax_tool.exe vu-sources). The
# Windows suites compile and run those sources; this says they are the sources the Linux suites check.
#
# Usage: build_lift_match.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
linux=$1
windows=$2

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

compared=0
for folder in tests/vu1lift tests/vu_images/demo_files tests/vu_images/lifted; do
  [ -d "$linux/$folder" ] || { echo "FAILED: the Linux tree $linux has no $folder: build it first" >&2; exit 1; }
  [ -d "$windows/$folder" ] || { fail "the Windows tree has no $folder"; continue; }
  pattern='*'
  [ "$folder" = tests/vu1lift ] && pattern='vu_corpus_*.cc'
  linux_names=$(cd "$linux/$folder" && find . -type f -name "$pattern" | sort)
  windows_names=$(cd "$windows/$folder" && find . -type f -name "$pattern" | sort)
  [ -n "$linux_names" ] || fail "the Linux tree's $folder holds no $pattern"
  [ "$linux_names" = "$windows_names" ] ||
    fail "$folder: the Windows tree made $(echo $windows_names), the Linux tree $(echo $linux_names)"
  for name in $linux_names; do
    [ -f "$windows/$folder/$name" ] || continue
    compared=$((compared + 1))
    cmp "$linux/$folder/$name" "$windows/$folder/$name" >&2 || fail "$folder/${name#./} differs"
  done
done
echo "compared $compared files"
((failures == 0))
