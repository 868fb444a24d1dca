#!/usr/bin/env python3
"""Mutation run over the demo game's generated guest code (bench/demo_mutation.sh sets up WORK).

Each mutant changes one guest-code line (bench/demo_lines.py) of one generated file in WORK/recomp: an operator, a
register operand or a constant. The game is rebuilt with ninja and run; the mutant is caught when the build's game
exits non-zero (a check that does not hold) or does not finish in time. Mutants that do not compile are drawn
again and not counted.

  demo_mutation.py WORK COUNT SEED [LCOV]   (LCOV: a coverage trace, to mark survivors on lines that never ran)

A mutant whose game runs more than 30 times as long as the unchanged game's (at least 10 s) counts as caught.
"""
import os
import random
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_lines  # noqa: E402

OPERATORS = [("+", "-"), ("-", "+"), ("&", "|"), ("|", "&"), ("^", "&"), ("<<", ">>"), (">>", "<<"), ("<", "<="),
             (">", ">="), ("<=", "<"), (">=", ">"), ("==", "!="), ("!=", "=="), ("*", "+")]
# A binary operator between spaces, as the generators write them.
OPERATOR = re.compile(r"(?<= )(<<|>>|<=|>=|==|!=|[-+&|^<>*])(?= )")
REGISTER = re.compile(r"\b(gpr|vf|vi|R)\[(\d+)\]")
# Bookkeeping of the generated code rather than the instruction's meaning: where execution goes on (pc and branch
# targets beside a goto to the same place), the instruction budget, the load-delay slot's register, labels.
BOOKKEEPING = re.compile(
    r"\b(?:pc|bt) = (?:0x[0-9A-Fa-f]+|\d+)u|IOPN_COMMIT\(\d+u\)|\bgoto \w+|f\.executed \+ n|"
    r"\bn == budget|budget - n < \d+u|\+\+n|\bL_\w+:|(?:EE_FUNCTION_ENTRY|KV_PROLOGUE)\([^)]*\)|a_ & 0x1FFFFFFFu|"
    # VU: each pair's MAC and status flag lines, which no demo program reads (an FMAC operation's lane mask decides
    # only its flags; the blend around it decides the lanes it writes). They were set aside while the conformance
    # part compared no flags; it now compares the flags a function leaves, and they stay out so that a seed draws
    # the mutants it drew before (the flag lines of a function's start and end are drawn). And the guard
    # of an integer write to a register the instruction names by a constant (any constant but 0 gives the same).
    # The timing statements are mutated: the conformance part compares cycles, readiness and the horizon.
    r"vl::LiftAccess::flags\w+\([^;]*\);|\bbbVal = 0, ov = 0;|(?<=fmac<)\w+, \d+(?=>)|if \(\d+ != 0\)|"
    r"if \(fl\.pending\) \{[^}]*\}|\blast(?:Mac|Cur) = [^;]*;|\bsticky6 \|= [^;]*;")
# Guards of accesses beyond RAM, misaligned accesses and undo records, with the branches they lead to: paths for
# hardware and faults that the game's code never takes.
GUARDS = ("if (p_ > IOPN_RAM", "if (a_ & ", "if (f.undo", "if (!f.hw")


def mask_guards(code):
    for guard in GUARDS:
        at = code.find(guard)
        while at >= 0:
            brace = code.find("{", at)
            depth, end = 0, brace
            while brace >= 0 and end < len(code):
                depth += {"{": 1, "}": -1}.get(code[end], 0)
                if depth == 0:
                    break
                end += 1
            stop = end + 1 if brace >= 0 else len(code)
            code = code[:at] + " " * (stop - at) + code[stop:]
            at = code.find(guard, stop)
    return code
CONSTANT = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d+)(?=[uU]?[lL]{0,2}\b)(?![.\w]*\.)")


def candidates(line):
    """Every single mutation of a line: (kind, start, end, replacement)."""
    found = []
    code = mask_guards(BOOKKEEPING.sub(lambda m: " " * len(m.group(0)), line.split("//", 1)[0]))
    for m in OPERATOR.finditer(code):
        for before, after in OPERATORS:
            if m.group(1) == before:
                found.append(("operator", m.start(1), m.end(1), after))
    for m in REGISTER.finditer(code):
        number = int(m.group(2))
        limit = 16 if m.group(1) == "vi" else 32
        other = number + 1 if number + 1 < limit else number - 1
        if other == 0:
            other = 2 if limit > 2 else 1
        found.append(("register", m.start(2), m.end(2), str(other)))
    plain = REGISTER.sub(lambda m: " " * len(m.group(0)), code)  # register numbers are the register kind's
    for m in CONSTANT.finditer(plain):
        text = m.group(1)
        value = int(text, 16) if text.lower().startswith("0x") else int(text)
        changed = value + 1 if value % 2 == 0 else value - 1
        replacement = f"0x{changed:0{len(text) - 2}X}" if text.lower().startswith("0x") else str(changed)
        found.append(("constant", m.start(1), m.end(1), replacement))
    return found


def generated_files(root):
    files = {k: [] for k in demo_lines.KINDS}
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(directory, name)
            kind = demo_lines.kind_of(os.path.relpath(path, root))
            if kind:
                files[kind].append(path)
    return files


def run(command, timeout):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return None


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    work, count, seed = argv[1], int(argv[2]), int(argv[3])
    ran_lines = {}
    if len(argv) == 5 and os.path.exists(argv[4]):
        ran_lines = demo_lines.read_lcov(argv[4])
    root = os.path.join(work, "recomp", "verdax")
    build = os.path.join(work, "build")
    game = [os.path.join(build, "verdax"), os.path.join(work, "run")]
    files = generated_files(root)
    lines_of = {}
    rng = random.Random(seed)
    results = []
    uncompiled = 0
    # A mutant that makes the game loop for ever is caught when it takes far longer than the unchanged game.
    began = time.time()
    run(game, 600)
    limit = max(10.0, 30 * (time.time() - began))
    start = time.time()
    while len(results) < count:
        kind = demo_lines.KINDS[len(results) % len(demo_lines.KINDS)]  # the kinds in turn
        if not files[kind]:
            continue
        path = rng.choice(files[kind])
        if path not in lines_of:
            with open(path, encoding="utf-8") as f:
                text = f.read().split("\n")
            lines_of[path] = [n for n in sorted(demo_lines.guest_lines(path)) if candidates(text[n - 1])]
        if not lines_of[path]:
            continue
        number = rng.choice(lines_of[path])
        with open(path, encoding="utf-8") as f:
            original = f.read()
        lines = original.split("\n")
        what, begin, end, replacement = rng.choice(candidates(lines[number - 1]))
        before = lines[number - 1]
        lines[number - 1] = before[:begin] + replacement + before[end:]
        marker = os.path.join(work, "mutating")
        with open(marker, "w", encoding="utf-8") as f:
            f.write(os.path.relpath(path, root))  # so an interrupted run's next start rebuilds this file
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        try:
            if run(["ninja", "-C", build, "verdax"], 1200) != 0:
                uncompiled += 1
                continue
            status = run(game, limit)
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
            os.remove(marker)
        caught = status != 0
        # The coverage run measured the data folder's files, of which WORK holds copies: match by relative path.
        suffix = os.sep + os.path.join("verdax", os.path.relpath(path, root))
        trace = next((t for name, t in ran_lines.items() if name.endswith(suffix)), {})
        never_ran = trace.get(number, 0) == 0 if trace else None
        results.append((caught, kind, what, os.path.relpath(path, root), number, before.strip(),
                        lines[number - 1].strip(), status, never_ran))
        mark = "caught" if caught else "SURVIVED"
        print(f"  {len(results):3}/{count} {mark:<8} {kind:<10} {what:<8} {os.path.relpath(path, root)}:{number}",
              flush=True)
    run(["ninja", "-C", build, "verdax"], 1200)  # the build of the unchanged code again

    caught = sum(1 for r in results if r[0])
    print(f"demo_mutation: {caught} of {len(results)} mutants caught ({100.0 * caught / max(1, len(results)):.1f} %), "
          f"seed {seed}, {uncompiled} mutants that did not compile drawn again, {time.time() - start:.0f} s")
    for kind in demo_lines.KINDS:
        mine = [r for r in results if r[1] == kind]
        if mine:
            print(f"  {kind:<10} {sum(1 for r in mine if r[0])} of {len(mine)} caught")
    survivors = [r for r in results if not r[0]]
    if survivors:
        print("survivors:")
        for _, kind, what, relative, number, before, after, _, never_ran in survivors:
            note = "" if never_ran is None else (" (the line never ran)" if never_ran else " (the line ran)")
            print(f"  {kind} {what} {relative}:{number}{note}\n    - {before}\n    + {after}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
