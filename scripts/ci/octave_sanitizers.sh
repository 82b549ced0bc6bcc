#!/usr/bin/env bash
# The Octave tests in the real host against modules built with
# AddressSanitizer and UndefinedBehaviorSanitizer (preset sanitize-octave,
# build-sanitize-octave/): octave-cli runs with libasan preloaded, every
# sanitizer report is fatal and ends the test, and leaks are looked for at
# exit, Octave's own being suppressed by tests/octave/octave.lsan.supp
# (tests/octave/octave_sanitized.sh). The module tests, the tests of the
# functions written in the language and the self-tests and examples of the
# help files run. It finds, in the modules as Octave calls them, what
# valgrind's runs of the same tests (valgrind_octave_*) cannot: reads and
# writes past stack and global objects, and undefined behaviour; the
# sanitizers stage finds those through the stand-in host only.
# Left to the other stages: the tests that start other programs, which would
# inherit the preloaded runtime: octave-parallel's workers (whose package
# frees a buffer at exit and writes to it after, an error of its own that
# ASan reports), as the parallel test and the README's examples use them,
# the Octave session that the interrupt test signals, and gnuplot, which
# draws the demo's pictures; and octave_build_path, whose
# self-tests are docs_help_selftest's and whose other checks read files and
# help texts.
set -uo pipefail
cd "$(dirname "$0")/../.."

cmake --preset sanitize-octave >/dev/null \
  && cmake --build build-sanitize-octave -j "$(nproc)" >/dev/null \
  && ctest --test-dir build-sanitize-octave --output-on-failure -L octave -E '^(octave_parallel|octave_interrupt|octave_build_path|docs_readme|docs_demo_pictures)$' \
       -j "$(nproc)"
