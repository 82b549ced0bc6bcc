#!/usr/bin/env bash
# octave-cli for the modules of an NBKERNELS_SANITIZE_OCTAVE build, which
# carry AddressSanitizer and UBSan: the ASan runtime LIBASAN preloaded (it
# must come first among the libraries of a process that loads such a
# module), every report fatal, leaks found at exit. Octave's own blocks that
# it leaves allocated at exit, all made while the interpreter starts, are
# suppressed by octave.lsan.supp beside this script.
#
#   octave_sanitized.sh LIBASAN OCTAVE-CLI ARGUMENTS...
set -euo pipefail
libasan=$1
octave=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
export LD_PRELOAD=$libasan${LD_PRELOAD:+:$LD_PRELOAD}
# The full unwinder on every allocation, so that a leak's stack reaches the
# frame that the suppressions name (Octave is built without frame pointers).
# Its cost grows with the frames kept: 20 frames are over twice as deep as
# that frame lies in any block Octave 7.3 leaves (at most 9 below the
# allocation), and run blockknn_answers_test in 42 s where 64 took 106 s.
# The depth bounds what a report shows and what a suppression can match; a
# module's error or leak is found at any depth.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:fast_unwind_on_malloc=0:malloc_context_size=20
export LSAN_OPTIONS=suppressions=$here/octave.lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
exec "$octave" "$@"
