#!/usr/bin/env python3
"""The guest-code lines of the code the setup program generates, shared by the demo game's coverage and mutation
commands (bench/README.md says how lines are counted).

A guest-code line is a line inside the body of a generated function that stands for guest code: a translated
function (`void NAME(ee::Context& ctx)`), a lifted VU function (`void NAME(vl::Run &c)`) or a lifted IOP module's
code (a chunk function taking the native frame `F`, whose jump table is left out). The fixed helpers every generated file starts with, the
declarations, the registration tables and the generated headers are not guest code.

  demo_lines.py coverage LCOV_FILE GENERATED_ROOT   per kind and per file: guest-code lines that ran, of all
  demo_lines.py lines FILE                          the guest-code line numbers of one generated file
"""
import os
import re
import sys

KINDS = ("translated", "VU1", "VU0", "IOP")
GUEST_FUNCTION = re.compile(
    r"^(?:static\s+)?(?:inline\s+)?(?:void|uint32_t|bool)\s+\w+\s*\(\s*(?:ee::Context\s*&|vl::Run\s*&|"
    r"F\s*&)")
# The jump table at the start of a lifted IOP chunk: one entry per instruction address, for entering the chunk
# there; it is the dispatcher's, not an instruction's.
DISPATCH = re.compile(r"^\s*case \d+u: goto L_\w+;\s*$")
# Tables a lifted VU function carries (its pcs, its pairs' timing facts): data, not code.
TABLE = re.compile(r"^\s*(?:\{\{|static const |static std::atomic)")


def kind_of(relative):
    """The kind of a generated file from its path below the generated root (recomp/verdax), or None."""
    parts = relative.replace(os.sep, "/").split("/")
    if not parts[-1].endswith(".cpp"):
        return None
    if parts[0] == "vu1":
        return "VU1"
    if parts[0] == "vu0":
        return "VU0"
    if parts[0] == "iop":
        return None if parts[-1] == "iop_registry.cpp" else "IOP"
    if parts[0] == "output" or (parts[0] == "overlays" and len(parts) > 2 and parts[2] == "output"):
        return "translated"
    return None


def guest_lines(path):
    """Line numbers (from 1) inside the bodies of the file's guest functions, their braces left out."""
    lines = set()
    inside = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if not inside:
                if GUEST_FUNCTION.match(line) and not line.rstrip().endswith(";"):
                    inside = True
                continue
            if line.startswith("}"):
                inside = False
                continue
            if line.strip() not in ("", "{", "};") and not DISPATCH.match(line) and not TABLE.match(line):
                lines.add(number)
    return lines


def read_lcov(path):
    """File path to {line: count} from an lcov trace."""
    files, current = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("SF:"):
                current = files.setdefault(os.path.realpath(line[3:]), {})
            elif line.startswith("DA:") and current is not None:
                number, count = line[3:].split(",")[:2]
                current[int(number)] = max(current.get(int(number), 0), int(count))
    return files


def coverage(lcov_path, root):
    traces = read_lcov(lcov_path)
    root = os.path.realpath(root)
    per_kind = {k: [0, 0, 0, 0] for k in KINDS}  # lines ran, lines, files, files with a line that ran
    rows = []
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            kind = kind_of(relative)
            if kind is None:
                continue
            trace = traces.get(os.path.realpath(path), {})
            # A guest-code line counts when the compiler gave it a counter (lines of code, not braces or comments).
            counted = [n for n in guest_lines(path) if n in trace]
            ran = sum(1 for n in counted if trace[n] > 0)
            rows.append((kind, relative, ran, len(counted)))
            total = per_kind[kind]
            total[0] += ran
            total[1] += len(counted)
            total[2] += 1
            total[3] += ran > 0
    print("generated guest-code lines that ran, per file")
    for kind, relative, ran, count in sorted(rows):
        share = 100.0 * ran / count if count else 100.0
        print(f"  {kind:<10} {relative:<48} {ran:6} of {count:6} lines  {share:6.1f} %")
    print("per kind")
    for kind in KINDS:
        ran, count, files, touched = per_kind[kind]
        share = 100.0 * ran / count if count else 0.0
        print(f"  {kind:<10} {ran:6} of {count:6} lines ran  {share:6.1f} %   ({files} files)")


def main(argv):
    if len(argv) == 4 and argv[1] == "coverage":
        coverage(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "lines":
        print("\n".join(str(n) for n in sorted(guest_lines(argv[2]))))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
