#!/usr/bin/env python3
"""The guest-code lines of the code the setup program generates, shared by the demo game's coverage and mutation
commands (bench/README.md says how lines are counted).

A guest-code line is a line inside the body of a generated function that stands for guest code: a translated
function (`void NAME(ee::Context& ctx)`), a lifted VU function (`void NAME(vl::Run &c)`) or a lifted IOP module's
code (a chunk function taking the native frame `F`, whose jump table is left out). The fixed helpers every generated file starts with, the
declarations, the registration tables and the generated headers are not guest code.

  demo_lines.py coverage LCOV_FILE GENERATED_ROOT   per kind and per file: guest-code lines that ran, of all
  demo_lines.py lines FILE                          the guest-code line numbers of one generated file
  demo_lines.py copies FILE                         of those, the delay-slot copies no execution can reach (IOP)
"""
import os
import re
import sys

KINDS = ("translated", "VU1", "VU0", "IOP")
# A translated function, a lifted VU function, a lifted IOP chunk. The IOP file's store helper (`inline void
# iopnStore(F &...)`) and its run function (`uint32_t iopn_run_NAME(F &f)`, which steps from chunk to chunk) take
# the frame too but are the lifter's fixed code, not guest code.
GUEST_FUNCTION = re.compile(
    r"^(?:void\s+\w+\s*\(\s*(?:ee::Context\s*&|vl::Run\s*&)|static\s+uint32_t\s+\w+\s*\(\s*F\s*&)")
# The jump table at the start of a lifted IOP chunk: one entry per instruction address, for entering the chunk
# there, and its default; it is the dispatcher's, not an instruction's.
DISPATCH = re.compile(r"^\s*(?:case \d+u: goto L_\w+|default: goto out);\s*$")
# A lifted IOP instruction's block starts at its label; a jump's block runs its delay slot itself and starts with
# this budget check (it needs room for two instructions).
IOP_LABEL = re.compile(r"^L_([0-9a-f]+):")
IOP_JUMP = "if (budget - n < 2u)"
# A label alone on its line (a block's start): clang gives it a counter of its own, which repeats its block's.
LABEL = re.compile(r"^\s*\w+:\s*$")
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
            if (line.strip() not in ("", "{", "};") and not DISPATCH.match(line) and not TABLE.match(line)
                    and not LABEL.match(line)):
                lines.add(number)
    return lines


def _group_of(line, at):
    """The innermost brace group of a line around position at (the whole line when there is none)."""
    depth, begin = 0, 0
    for i in range(at - 1, -1, -1):
        depth += {"}": 1, "{": -1}.get(line[i], 0)
        if depth < 0:
            begin = i
            break
    depth, end = 0, len(line)
    for i in range(at, len(line)):
        depth += {"{": 1, "}": -1}.get(line[i], 0)
        if depth < 0:
            end = i + 1
            break
    return line[begin:end]


def delay_slot_copies(path):
    """Guest-code lines of a lifted IOP file that no execution can reach, by how the lifter writes jumps.

    The lifter writes every instruction address as a block, and a jump's block runs the instruction in its delay
    slot itself; an import stub's block hands the call to the runtime, which returns to the caller. So the
    instruction after a jump or a stub is written again as a block of its own, which is unreachable when:
    - the block before it never falls through into it: its last statement is a goto or a return, and it is always
      taken (no condition, or the constant condition `0u == 0u` of an unconditional `b`), so its not-taken exit
      to the next address never runs;
    - and nothing else in the file names its address (a goto to its label, a pc or return address set to it),
      besides the dispatch table and exits that leave the delay slot to the interpreter with the branch pending
      (`bp = true`), after which the run function does not enter lifted code.
    Only a computed jump into a delay slot could enter such a block, and compiled code never makes one.
    """
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read().split("\n")
    blocks = []  # [address, first line number, last line number], numbers from 1
    for number, line in enumerate(text, 1):
        m = IOP_LABEL.match(line)
        if m:
            if blocks and blocks[-1][2] == len(text):
                blocks[-1][2] = number - 1
            blocks.append([int(m.group(1), 16), number, len(text)])
        elif blocks and blocks[-1][2] == len(text) and (line.startswith("}") or line.startswith("out:")):
            blocks[-1][2] = number - 1
    unreachable = set()
    for jump, copy in zip(blocks, blocks[1:]):
        if copy[0] != jump[0] + 4 or copy[1] != jump[2] + 1:
            continue
        body = [line.strip() for line in text[jump[1]:jump[2]] if line.strip() not in ("", "{", "}")]
        if not body or not (body[0].startswith(IOP_JUMP) or "!f.importCall" in body[0]):
            continue
        if body[-1].startswith("if") or not re.search(r"(?:^|; )(?:goto \w+|return [^;]+);$", body[-1]):
            continue
        conditions = [line for line in body if line.startswith("const bool tk_ = ")]
        if conditions and conditions != ["const bool tk_ = 0u == 0u;"]:
            continue
        label, address = re.compile(rf"\bL_{copy[0]:x};"), re.compile(rf"\b0x{copy[0]:08X}u")
        named = False
        for n, line in enumerate(text, 1):
            if copy[1] <= n <= copy[2] or DISPATCH.match(line):
                continue
            if jump[1] <= n <= jump[2] and line.strip().startswith("if (!tk_)"):
                continue  # the not-taken exit of an always-taken branch
            for m in list(label.finditer(line)) + list(address.finditer(line)):
                if "bp = true" not in _group_of(line, m.start()):
                    named = True
        if not named:
            unreachable.update(range(copy[1], copy[2] + 1))
    return unreachable & guest_lines(path)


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
    # Per kind: lines ran, lines, and the same without the IOP delay-slot copies no execution can reach.
    per_kind = {k: [0, 0, 0, 0, 0] for k in KINDS}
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
            copies = delay_slot_copies(path) if kind == "IOP" else set()
            reachable = [n for n in counted if n not in copies]
            rows.append((kind, relative, ran, len(counted), len(counted) - len(reachable)))
            total = per_kind[kind]
            total[0] += ran
            total[1] += len(counted)
            total[2] += 1
            total[3] += sum(1 for n in reachable if trace[n] > 0)
            total[4] += len(reachable)
    share = lambda ran, count: 100.0 * ran / count if count else 100.0  # noqa: E731
    print("generated guest-code lines that ran, per file (IOP: and of the lines left once the delay-slot copies "
          "no execution can reach are set aside)")
    for kind, relative, ran, count, copies in sorted(rows):
        line = f"  {kind:<10} {relative:<48} {ran:6} of {count:6} lines  {share(ran, count):6.1f} %"
        if copies:
            line += f"   {share(ran, count - copies):6.1f} % of {count - copies} ({copies} unreachable copies)"
        print(line)
    print("per kind")
    for kind in KINDS:
        ran, count, files, ran_reachable, reachable = per_kind[kind]
        line = f"  {kind:<10} {ran:6} of {count:6} lines ran  {share(ran, count):6.1f} %   ({files} files)"
        if reachable != count:
            line += (f"; without the {count - reachable} lines of delay-slot copies: {ran_reachable} of {reachable}"
                     f"  {share(ran_reachable, reachable):6.1f} %")
        print(line)


def main(argv):
    if len(argv) == 4 and argv[1] == "coverage":
        coverage(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] in ("lines", "copies"):
        lines = guest_lines(argv[2]) if argv[1] == "lines" else delay_slot_copies(argv[2])
        print("\n".join(str(n) for n in sorted(lines)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
