// libFuzzer target: any call of nnsearch either gives, for each query, the
// lists the plain double loop (tests/support/nnsearch_reference.h) gives,
// bit for bit, in the documented shapes and classes, or ends in an error,
// and leaves nothing behind; whatever the layout, classes and thread count.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_call.h"
#include "support/nnsearch_reference.h"

namespace {

using standin::Arg;
using standin::ClassId;

// Recomputes what a successful call must return and compares it with what came back. Both
// callbacks in kTarget start from accepted(), which checks the inputs again and turns them into a
// SearchProblem; outputShapes then derives the sizes and checkValues the contents. Neither passes
// anything to the other, so each parses the inputs anew and runs the reference search where it
// needs the lists. The enumerators index the input vector, so their order must match the class
// list in kTarget.
enum Input {
    IN_X,
    IN_Y,
    IN_KIND,
    IN_K,
    IN_DISTANCE,
    IN_PARAMETER,
    IN_METHOD,
    IN_LEAFSIZE,
    IN_THREADS,
    IN_LAYOUT,
    IN_SELF
};

// Character inputs arrive as one double per character code, so each is narrowed back to a char; an
// empty input gives an empty string.
std::string textOf(const Arg& arg)
{
    std::string text;
    for (double c : arg.values)
        text.push_back(static_cast<char>(c));
    return text;
}

// Both bounds are inclusive, and NaN fails because its comparisons are false. Callers cast to an
// integer only after this test, so the cast loses nothing.
bool whole(double x, double low, double high)
{
    return x >= low && x <= high && x == std::trunc(x);
}

// The accepted call as the reference reads it; a success the entry should
// have refused is a finding.
struct Accepted {
    // The problem below points into these two buffers, so they must live, unresized, as long as it
    // is used. A copied Accepted would still point at the buffers of its source.
    std::vector<double> x, y;  // as doubles, in the call's layout
    // Its scales, metric and self pointers refer to the input vector instead, which must therefore
    // outlive this struct too.
    SearchProblem problem{};
    bool byColumns = false, single = false;
};

Accepted accepted(const std::vector<Arg>& in)
{
    Accepted a;
    const Arg& X = in[IN_X];
    const Arg& Y = in[IN_Y];
    // Comes first because the strides set below assume a full rows by cols block of values.
    if (X.values.size() != X.rows * X.cols || Y.values.size() != Y.rows * Y.cols)
        fuzzcall::fail("the call succeeded with X or Y beyond the 32-bit sizes");
    const std::string kind = textOf(in[IN_KIND]), distance = textOf(in[IN_DISTANCE]),
                      method = textOf(in[IN_METHOD]), layout = textOf(in[IN_LAYOUT]);
    if (method != "exhaustive" && method != "kdtree")
        fuzzcall::fail("the call succeeded with METHOD " + method);
    if (layout != "rows" && layout != "columns")
        fuzzcall::fail("the call succeeded with LAYOUT " + layout);
    a.byColumns = layout == "columns";
    a.single = X.classId == ClassId::Single || Y.classId == ClassId::Single;
    // With "columns" each point is a column: a 3 x 100 X means m = 3 and n = 100. With "rows" the
    // same X means m = 100 and n = 3.
    const int64_t m = static_cast<int64_t>(a.byColumns ? X.rows : X.cols);
    const int64_t n = static_cast<int64_t>(a.byColumns ? X.cols : X.rows);
    const int64_t ny = static_cast<int64_t>(a.byColumns ? Y.cols : Y.rows);
    if (static_cast<int64_t>(a.byColumns ? Y.rows : Y.cols) != m)
        fuzzcall::fail("the call succeeded with Y of other coordinates than X");
    a.x = X.values;
    a.y = Y.values;
    SearchProblem& p = a.problem;
    // The last two numbers are the steps between points and between coordinates in column-major
    // storage. By rows with n = 4, coordinate 2 of point 1 (both from zero) sits at 1 + 2 * 4 = 9.
    // The class is float64 even for single inputs, since the values are held as doubles here.
    p.points = PointSet{a.x.data(), ValueClass::float64, n, a.byColumns ? m : 1, a.byColumns ? 1 : n};
    p.queries = PointSet{a.y.data(), ValueClass::float64, ny, a.byColumns ? m : 1, a.byColumns ? 1 : ny};
    p.m = m;
    const struct {
        const char* name;
        Distance distance;
    } names[] = {{"euclidean", Distance::euclidean},
                 {"squaredeuclidean", Distance::squaredEuclidean},
                 {"seuclidean", Distance::standardisedEuclidean},
                 {"cityblock", Distance::cityblock},
                 {"chebychev", Distance::chebychev},
                 {"minkowski", Distance::minkowski},
                 {"metric", Distance::metric},
                 {"cosine", Distance::cosine},
                 {"correlation", Distance::correlation}};
    bool known = false;
    for (const auto& name : names)
        if (distance == name.name) {
            p.distance = name.distance;
            known = true;
        }
    if (!known)
        fuzzcall::fail("the call succeeded with DISTANCE " + distance);
    const std::vector<double>& par = in[IN_PARAMETER].values;
    // PARAMETER has one meaning per distance, so both pointers share its data and the checks below
    // test the length for the chosen distance only.
    p.scales = par.data();
    p.metric = par.data();
    // The 2 only avoids reading an empty vector; a minkowski call with no PARAMETER still fails
    // the next check.
    p.exponent = par.empty() ? 2 : par[0];
    if (p.distance == Distance::minkowski && !(par.size() == 1 && par[0] > 0))
        fuzzcall::fail("the call succeeded with a bad exponent");
    if (p.distance == Distance::standardisedEuclidean && static_cast<int64_t>(par.size()) != m)
        fuzzcall::fail("the call succeeded with scales not one per coordinate");
    if (p.distance == Distance::metric && static_cast<int64_t>(par.size()) != m * m)
        fuzzcall::fail("the call succeeded with a metric of another size");
    const std::vector<double>& k = in[IN_K].values;
    if (k.size() != 1)
        fuzzcall::fail("the call succeeded with K not a scalar");
    // K is a neighbour count for "knn" and "ties" but a radius for "range", where fractions, zero
    // and infinity pass and NaN does not.
    if (kind == "knn" || kind == "ties") {
        if (!whole(k[0], 1, 2147483647))
            fuzzcall::fail("the call succeeded with a bad K");
        p.kind = kind == "knn" ? SearchKind::nearest : SearchKind::ties;
        p.k = static_cast<int64_t>(k[0]);
    } else if (kind == "range") {
        if (!(k[0] >= 0))
            fuzzcall::fail("the call succeeded with a bad R");
        p.kind = SearchKind::range;
        p.radius = k[0];
    } else {
        fuzzcall::fail("the call succeeded with KIND " + kind);
    }
    // SELF is optional: empty becomes a null pointer, otherwise it holds one point number per
    // query, counted from 1 to n.
    const std::vector<double>& self = in[IN_SELF].values;
    if (!self.empty() && static_cast<int64_t>(self.size()) != ny)
        fuzzcall::fail("the call succeeded with SELF not one per query");
    for (double s : self)
        if (!whole(s, 1, static_cast<double>(n)))
            fuzzcall::fail("the call succeeded with SELF beyond the points");
    p.self = self.empty() ? nullptr : self.data();
    // Leaf size and thread count are checked but not stored, as is METHOD, because the expected
    // result must not depend on them.
    double leaf = 0, threads = -1;
    if (!fuzzcall::firstValue(in[IN_LEAFSIZE], &leaf) || !whole(leaf, 1, 2147483647)
        || !fuzzcall::firstValue(in[IN_THREADS], &threads) || !whole(threads, 0, 1024))
        fuzzcall::fail("the call succeeded with LEAFSIZE or THREADS outside their ranges");
    p.workers = 1;
    return a;
}

// A "knn" result is a full matrix whose size follows from keptNeighbours without a search. The
// other kinds give lists of varying length, so the search must run to count them: lists of 2, 0
// and 3 entries give 5 x 1, 5 x 1 and 3 x 1.
std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    const Accepted a = accepted(inputs);
    const size_t ny = static_cast<size_t>(a.problem.queries.count);
    if (a.problem.kind == SearchKind::nearest) {
        const size_t kept = static_cast<size_t>(keptNeighbours(a.problem));
        const fuzzcall::Shape shape = a.byColumns ? fuzzcall::Shape{kept, ny} : fuzzcall::Shape{ny, kept};
        return {shape, shape, {ny, 1}};
    }
    const reference::NeighbourLists lists = reference::search(a.problem);
    size_t total = 0;
    for (const std::vector<double>& list : lists.index)
        total += list.size();
    return {{total, 1}, {total, 1}, {ny, 1}};
}

void checkValues(const standin::CallResult& result, const std::vector<Arg>& inputs)
{
    const Accepted a = accepted(inputs);
    const reference::NeighbourLists lists = reference::search(a.problem);
    const size_t ny = lists.index.size();
    std::vector<double> index, distance, counts;
    if (a.problem.kind == SearchKind::nearest) {
        const size_t kept = static_cast<size_t>(keptNeighbours(a.problem));
        index.resize(ny * kept);
        distance.resize(ny * kept);
        for (size_t q = 0; q < ny; ++q)
            for (size_t r = 0; r < kept; ++r) {
                // Storage is column-major, so the layout decides which index runs fastest. With ny
                // = 3 and kept = 2, q = 1 and r = 1 land at 1 + 1 * 2 = 3 by columns and at 1 + 1
                // * 3 = 4 by rows.
                const size_t place = a.byColumns ? r + q * kept : q + r * ny;
                index[place] = lists.index[q][r];
                distance[place] = lists.distance[q][r];
            }
    } else {
        // Lists are joined in query order with no padding, so COUNT is what tells where each
        // query's part ends.
        for (size_t q = 0; q < ny; ++q) {
            index.insert(index.end(), lists.index[q].begin(), lists.index[q].end());
            distance.insert(distance.end(), lists.distance[q].begin(), lists.distance[q].end());
        }
    }
    for (size_t q = 0; q < ny; ++q)
        counts.push_back(static_cast<double>(lists.index[q].size()));
    // One single input among X and Y makes D single. Rounding the expected distances to float is
    // needed for the bitwise comparison to hold; IDX and COUNT are left as they are.
    if (a.single)
        for (double& d : distance)
            d = static_cast<float>(d);
    // A call may return fewer than three outputs, so each is compared only if present.
    if (result.outputs.size() > 0)
        fuzzcall::checkSameBits(result.outputs[0].values, index, "IDX");
    if (result.outputs.size() > 1) {
        if (result.outputs[1].isSingle != a.single)
            fuzzcall::fail("D of the wrong class");
        fuzzcall::checkSameBits(result.outputs[1].values, distance, "D");
    }
    if (result.outputs.size() > 2)
        fuzzcall::checkSameBits(result.outputs[2].values, counts, "COUNT");
}

// The classes are listed by position, so a new input needs its entry here at the same place as in
// Input.
const fuzzcall::FuzzTarget kTarget = {{ClassId::Double, ClassId::Double, ClassId::Char, ClassId::Double,
                                       ClassId::Char, ClassId::Double, ClassId::Char, ClassId::Double,
                                       ClassId::Double, ClassId::Char, ClassId::Double},
                                      outputShapes,
                                      checkValues,
                                      {IN_X, IN_Y}};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
