// nnsearch's exhaustive kernel: every query against every candidate point,
// keys from coordinate differences (pair_distance.h), ranked as
// neighbour_list.h ranks them.
//
// Each query's answers depend on its own coordinates and the points alone,
// so they have the same bits for every instruction set, thread count and
// block of queries, and are those of the plain double loop over the pairs.
//
// The queries are handed out in blocks, from a shared counter, to the
// workers (the calling thread included); each worker asks the Interruption
// before it takes a block. A worker packs, for each block, the block's
// queries and then the candidate points panel by panel (ascending) into its
// own working memory, as doubles, whatever the layout and class of the
// inputs, and runs each query over every panel in ascending point order.
//
// Working memory, all obtained before any thread starts except the growing
// lists of 'ties' and 'range': per worker, a panel of candidates (at most
// 32768 doubles, or one register tile of points when m is larger), the
// block's queries (blockQueries * m doubles) and, for 'nearest' and 'ties',
// blockQueries * k slots of 16 bytes; for cosine and correlation, two
// doubles per point and per query. 'ties' and 'range' also grow, per query
// being searched, its list (16 bytes a candidate taken), and keep every
// answer (16 bytes each) and 24 bytes per query in the NeighbourLists.
// Everything but the NeighbourLists is released before the kernel returns.
#ifndef NBKERNELS_NNSEARCH_EXHAUSTIVE_SEARCH_H
#define NBKERNELS_NNSEARCH_EXHAUSTIVE_SEARCH_H

#include <cstdint>

#include "common/instruction_set.h"
#include "nnsearch/neighbour_list.h"
#include "nnsearch/search_problem.h"

// Runs the search on the widest set this machine runs.
//   problem  [in]  the search; its pointers are read only
//   nearest  [out] for kind nearest: where every query's kept ranks go; else null
//   lists    [out] for kinds ties and range: filled with every query's list
//                  (prepared by the kernel); else null
// Returns done, or why it stopped; the working memory is released either way.
SearchStatus exhaustiveSearch(const SearchProblem& problem, const NearestOutput* nearest, NeighbourLists* lists);

// exhaustiveSearch on a chosen set; every set gives the same bits.
//   set  [in] a set for which instructionSetSupported(set) is true
SearchStatus exhaustiveSearchOn(InstructionSet set, const SearchProblem& problem, const NearestOutput* nearest,
                                NeighbourLists* lists);

// The queries per block the kernel takes when problem.blockQueries is 0.
int64_t exhaustiveBlockQueries(const SearchProblem& problem);

// An upper bound of the bytes of working memory the kernel obtains before its
// threads start, whatever the set (the entry checks it against the memory
// available before it creates the outputs); the growing lists are not in it.
int64_t exhaustiveWorkingBytes(const SearchProblem& problem);

#endif
