#!/usr/bin/env bash
# The whole C++ test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (leak detection on, every report fatal) in build-sanitize/ (preset sanitize),
# then run. The one sanitizer run of the C++ tests: every strategy and
# instruction set, the memory tests and the top of the 32-bit range; fuzz
# runs the entries on random inputs, octave_sanitizers the Octave tests.
set -uo pipefail
cd "$(dirname "$0")/../.."

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=report_objects=1

cmake --preset sanitize >/dev/null \
  && cmake --build build-sanitize -j "$(nproc)" >/dev/null \
  && ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
