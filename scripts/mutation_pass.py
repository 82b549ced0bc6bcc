#!/usr/bin/env python3
"""The mutation pass: one-line faults, each applied alone to a clone of the
repository's committed tree, which is built and given the fast suite (every
ctest test but the slow and the valgrind ones: a fault must fail a test that
shows the behaviour, not memcheck or the machine's limits). Usage:

    python3 scripts/mutation_pass.py CLONE BUILD [ID ...]

clones the repository this script is in into CLONE (which must not exist),
configures BUILD (Release) there, checks that the fast suite passes
unchanged, then for each fault (all, or the IDs given) applies it, builds,
runs the suite, prints a line "ID | file | fault | failing tests" (SURVIVED
when none fails) and restores the file. The faults name the text they
replace, which must occur once; a fault whose text has changed since is
reported as not found, and is to be written again. docs/testing.md gives the
last pass and its result. CLONE and BUILD are left for a look afterwards."""
import os
import re
import subprocess
import sys
import time

# id, file, the text replaced (once in the file), its replacement, what the fault does
FAULTS = [
    ('A1', 'knnblock/knnblock.cpp',
     '    checkMemoryAvailable(kEntry, "Out of memory:", 2 * doubleBytes',
     '    if (false) checkMemoryAvailable(kEntry, "Out of memory:", 2 * doubleBytes',
     "knnblock's memory check dropped"),
    ('A2', 'blockknn/blockknn.m',
     '    d = sqrt(max(d, 0));',
     '    d = sqrt(abs(d));',
     "sqrt(abs(d)) for 'Squared', false"),
    ('A3', 'blockknn/private/checkAnswer.m',
     '  col = 1 + mod(double(tic()), nb);',
     '  col = 1;',
     'the column recomputed in full fixed to 1'),
    ('A4', 'blockknn/private/checkAnswer.m',
     ' | isnan(d(:)) | d(:) == Inf)) = true;',
     ' | isnan(d(:)))) = true;',
     'a neighbour at +Inf not refused'),
    ('A5', 'scaleshift/scale_and_shift.cpp',
     '        return L::add(L::add(L::mul(a, k), u), v);',
     '        return L::add(L::add(u, L::mul(a, k)), v);',
     'operands of one add swapped in the shared body'),
    ('M18', 'blockknn/private/outputsRefusal.m',
     '  if doubles * 8 > usable',
     '  if doubles > usable',
     'bytes compared with doubles'),
    ('M1', 'host/host.cpp',
     '    if (peak <= available)\n',
     '    if (outputBytes + workingBytes <= available)\n',
     "memory check ignores the host's copy of the outputs on return"),
    ('M2', 'host/host.cpp',
     '    return x >= low && x <= high && x == std::trunc(x);',
     '    return x >= low && x <= high;',
     'whole-number check accepts fractions'),
    ('M3', 'common/available_memory.h',
     '    return bytes - bytes / 10;',
     '    return bytes;',
     'no memory kept for the host'),
    ('M4', 'knnblock/nearest_neighbours.cpp',
     'if (i < w.n && i != self[c])',
     'if (i < w.n)',
     'query point not left out of its own list'),
    ('M5', 'knnblock/nearest_neighbours.cpp',
     '            stopped = call.work.interruption != nullptr && call.work.interruption->stopRequested(worker);',
     '            stopped = false;',
     'Ctrl-C never asked'),
    ('M6', 'knnblock/nearest_neighbours.cpp',
     'call.nextBlock.fetch_add(1, std::memory_order_relaxed) * call.blockQueries;',
     '(call.nextBlock.fetch_add(1, std::memory_order_relaxed) + 1) * call.blockQueries;',
     'first block of queries skipped'),
    ('M7', 'knnblock/knnblock.cpp',
     '    const bool excludeSelf = selfValue == 0;',
     '    const bool excludeSelf = selfValue != 0;',
     'SELF read the wrong way round'),
    ('M8', 'ksmallest/ksmallest_order.h',
     '    return last > x;',
     '    return last >= x;',
     'a value equal to the last kept one taken'),
    ('M9', 'ksmallest/ksmallest.cpp',
     '    const int32_t k = truncateToInt32(countValue);',
     '    const int32_t k = truncateToInt32(countValue + 0.5);',
     'k rounded instead of truncated'),
    ('M10', 'pairstress/find_point_number_fault.cpp',
     '    return x >= 1.0 && x < above;',
     '    return x >= 1.0 && x <= above;',
     'point number N+1 accepted'),
    ('M11', 'pairstress/pair_pass_general.cpp',
     '        const double delta = a[j] - b[j];',
     '        const double delta = b[j] - a[j];',
     'difference reversed in the general pass (same square; only NaN payloads change)'),
    ('M12', 'quadgather/accumulate_neighbour_pairs.cpp',
     '    const bool absolute = mode[0] == 0;',
     '    const bool absolute = mode[0] <= 0;',
     'negative MODE taken as absolute'),
    ('M13', 'quadgather/find_range_fault.cpp',
     '            if (static_cast<uint32_t>(neighbours[j]) >= columns)',
     '            if (static_cast<uint32_t>(neighbours[j]) > columns)',
     'neighbour index N accepted'),
    ('M14', 'scaleshift/scale_and_shift.cpp',
     '            const Vector u = L::set(columnOffsets[j]);',
     '            const Vector u = L::set(columnOffsets[j > 0 ? j - 1 : 0]);',
     'column offset of the previous column'),
    ('M15', 'scaleshift/scaleshift.cpp',
     '    const int32_t multiplier = truncateToInt32(firstDoubleElement(prhs[IN_K]));',
     '    const int32_t multiplier = static_cast<int32_t>(firstDoubleElement(prhs[IN_K]));',
     'k converted without the documented truncation rule'),
    ('M16', 'blockknn/blockknn.m',
     '  kBlock = max(1, min(k, candidates));',
     '  kBlock = max(1, min(k, N));',
     'a row too many per block without Self'),
    ('M17', 'blockknn/private/checkAnswer.m',
     '  inOrder = before < after | (before == after & NB(1:end - 1, :) > NB(2:end, :));',
     '  inOrder = before < after | (before == after & NB(1:end - 1, :) < NB(2:end, :));',
     'answer check takes the wrong order among ties'),
    ('M19', 'host/host.cpp',
     '    mexErrMsgIdAndTxt("nbkernels:interrupted", "%s",',
     '    mexErrMsgIdAndTxt("nbkernels:knnblock:interrupted", "%s",',
     'another identifier for a stop'),
    ('M20', 'nnsearch/pair_distance.h',
     '            if (!(a <= key)) {',
     '            if (a > key) {',
     'Chebychev: a NaN difference no longer ends the maximum as NaN'),
    ('M21', 'nnsearch/exhaustive_search.cpp',
     '        if (interruption != nullptr && interruption->stopRequested(worker))\n            return;',
     '        if (false && interruption != nullptr && interruption->stopRequested(worker))\n            return;',
     "nnsearch's exhaustive search never asks for a stop"),
    ('M22', 'nnsearch/neighbour_list.h',
     '    if (sameKey(a, b))\n        return i < j;',
     '    if (sameKey(a, b))\n        return i > j;',
     'nnsearch: among equal keys the higher point number first'),
    ('M23', 'blockknn/blockknn.m',
     '    opts.self = true;   % no query point is one of the points\n',
     '',
     'with Query, column j of Y left out of its list as if it were point j'),
    ('M24', 'blockknn/blockknn.m',
     '  if k > candidates && ncols > 0',
     '  if k >= candidates && ncols > 0',
     'the padding warning also when K equals the candidates'),
]


def fastSuite(build, jobs):
    run = subprocess.run(['ctest', '--test-dir', build, '-LE', 'slow|valgrind', '-j', str(jobs), '--timeout', '300'],
                         capture_output=True, text=True)
    return re.findall(r'^\s*\d+ - (\S+) \(', run.stdout, re.M)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    clone, build, wanted = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    jobs = min(6, os.cpu_count() or 1)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run(['git', 'clone', '-q', root, clone], check=True)
    subprocess.run(['cmake', '-S', clone, '-B', build, '-DCMAKE_BUILD_TYPE=Release'], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(['cmake', '--build', build, '-j', str(jobs)], check=True, stdout=subprocess.DEVNULL)
    failing = fastSuite(build, jobs)
    if failing:
        sys.exit('the fast suite fails without any fault: ' + ', '.join(failing))
    for fault, name, old, new, what in FAULTS:
        if wanted and fault not in wanted:
            continue
        path = os.path.join(clone, name)
        with open(path) as f:
            text = f.read()
        if text.count(old) != 1:
            print('%s | %s | %s | not found once: write the fault again' % (fault, name, what), flush=True)
            continue
        with open(path, 'w') as f:
            f.write(text.replace(old, new, 1))
        started = time.time()
        built = subprocess.run(['cmake', '--build', build, '-j', str(jobs)], capture_output=True)
        failing = fastSuite(build, jobs) if built.returncode == 0 else ['(does not build)']
        print('%s | %s | %s | %s | %.0f s' % (fault, name, what, ', '.join(failing) or 'SURVIVED',
                                              time.time() - started), flush=True)
        subprocess.run(['git', '-C', clone, 'checkout', '--', name], check=True)
    subprocess.run(['cmake', '--build', build, '-j', str(jobs)], stdout=subprocess.DEVNULL)


if __name__ == '__main__':
    main()
