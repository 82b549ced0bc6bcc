// nnsearch's k-d tree: the answers of the exhaustive search, bit for bit,
// from a tree built for the call, for the distances whose keys grow with
// every coordinate's difference (euclidean, squaredEuclidean,
// standardisedEuclidean, cityblock, chebychev, minkowski).
//
// The tree holds the points whose coordinates are all finite, copied into
// tree order as doubles; it splits a node at the middle of its points by the
// coordinate in which the node's box is widest, down to leaves of at most
// leafSize points, and keeps each node's box (the least and the greatest of
// each coordinate over its points). The points with a NaN or an infinite
// coordinate stay out of it and are candidates of every query; a query with
// such a coordinate is answered by going through every point.
//
// A query starts at the leaf its coordinates fall in and climbs to the root,
// going down into each sibling's subtree nearer child first; a node is left
// out when the lower bound of the keys of its box exceeds the key the query's
// list needs (its k-th key for 'nearest' and 'ties', the range's key bound
// for 'range'). The lower bound is the key formula applied to the gaps
// max(lo - y, y - hi, 0) in place of the differences, with the same
// operations in the same order: every operation is rounded monotonically, so
// it never exceeds the computed key of a point in the box, and a node is
// left out only when its bound is strictly above (a candidate with an equal
// key and a lower point number can still enter). For minkowski, whose pow is
// not known to be monotone, the bound is lowered by a relative margin (see
// kd_tree.cpp). Keys come from pair_distance.h, the lists from
// neighbour_list.h, so the ranking by (key, point number) holds whatever the
// order of the visits.
//
// The queries are taken in the tree's order (the points' own order when the
// queries are the points, else sorted by the leaf each falls in), in blocks
// handed out from a shared counter to the workers; the calling thread asks
// the problem's Interruption once before any thread starts (so a stop
// already pending always ends the call) and then before each task it takes.
// The build is split over the same workers: the upper levels node by node,
// the subtrees below them whole.
#ifndef NBKERNELS_NNSEARCH_KD_TREE_H
#define NBKERNELS_NNSEARCH_KD_TREE_H

#include <cstdint>

#include "nnsearch/neighbour_list.h"
#include "nnsearch/search_problem.h"

// The search of `problem` through a k-d tree built for the call.
//   problem  [in]  distance: one of the six above; leafSize >= 1; workers 1 ..
//                  kMostWorkers; blockQueries >= 0; every other field as
//                  search_problem.h says
//   nearest  [out] kind nearest: where the answers go (every place of
//                  keptNeighbours(problem) ranks of each query written);
//                  null otherwise
//   lists    [out] kind ties or range: receives every query's list
//                  (prepare is called here); null otherwise
// Returns done, outOfMemory (the working memory, or a list's growth, could
// not be had), threadsNotStarted or interrupted; every worker is joined and
// the working memory released before it returns, and the outputs are then
// unspecified unless done.
//
// Working memory (kdTreeWorkingBytes): the tree, n*(m+1) doubles of points
// in tree order (the coordinates and the point number) and, for 2^(depth+1)-1
// nodes, 2*m doubles of box each and the splits of the inner ones; n point
// numbers of the points left out; 2 per query for the order of the queries
// (none when the queries are the points); per worker min(k, n) list slots and
// m doubles of query. The growing lists of 'ties' and 'range' come on top
// (neighbour_list.h).
SearchStatus kdTreeSearch(const SearchProblem& problem, const NearestOutput* nearest, NeighbourLists* lists);

// An upper bound of the bytes of working memory kdTreeSearch obtains before
// its threads start (the entry checks it against the memory available before
// it creates the outputs); the growing lists of 'ties' and 'range' are not in it.
//   problem  [in] as for kdTreeSearch
int64_t kdTreeWorkingBytes(const SearchProblem& problem);

#endif
