#!/usr/bin/env python3
"""Lists legacy-SSE instructions inside functions compiled for AVX.

Usage: legacy_sse_in_avx.py BINARY...

A function of a built module counts as compiled for AVX when its code holds
an instruction in the VEX or EVEX encoding (a mnemonic starting with "v" on
an xmm, ymm or zmm register, or any ymm or zmm register). Inside such a
function the compiler itself writes only VEX or EVEX code, so a legacy-SSE
instruction there (one on an xmm register without the "v") comes from inline
assembly written for the base set, and costs a transition between the two
encodings each time it runs on many processors. Each one found is printed as
"binary: function: instruction"; the exit status is 1 when there is any, 2
when a binary cannot be disassembled, else 0.
"""
import re
import subprocess
import sys

FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$")
VECTOR_REGISTER = re.compile(r"%[xyz]mm\d+")
WIDE_REGISTER = re.compile(r"%[yz]mm\d+")


def functions(binary):
    """Yields (name, [(mnemonic, operands)]) for each function of binary."""
    listing = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", "-C", binary],
        check=True, capture_output=True, text=True).stdout
    name, body = None, []
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            if name is not None:
                yield name, body
            name, body = start.group(1), []
            continue
        instruction = INSTRUCTION.match(line)
        if instruction and name is not None:
            body.append((instruction.group(1), instruction.group(2)))
    if name is not None:
        yield name, body


def is_vex(mnemonic, operands):
    return bool(WIDE_REGISTER.search(operands)) or (
        mnemonic.startswith("v") and bool(VECTOR_REGISTER.search(operands)))


def is_legacy_sse(mnemonic, operands):
    return not mnemonic.startswith("v") and "%xmm" in operands


def legacy_in_avx(binary):
    for name, body in functions(binary):
        if any(is_vex(m, o) for m, o in body):
            for mnemonic, operands in body:
                if is_legacy_sse(mnemonic, operands):
                    yield name, f"{mnemonic} {operands}"


def main(binaries):
    found = 0
    for binary in binaries:
        try:
            for name, instruction in legacy_in_avx(binary):
                print(f"{binary}: {name}: {instruction}")
                found += 1
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"{binary}: cannot disassemble: {error}", file=sys.stderr)
            return 2
    if found:
        print(f"{found} legacy-SSE instructions inside functions compiled for AVX")
        return 1
    print(f"no legacy-SSE instruction inside a function compiled for AVX in {len(binaries)} binaries")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
