// nnsearch: the nearest points of each query, its neighbours with ties, or
// every point within a radius, by distances from coordinate differences.
//
//   [IDX, D]        = nnsearch(X, Y, 'knn',   K, DISTANCE, PARAMETER, METHOD, LEAFSIZE, THREADS, LAYOUT, SELF)
//   [IDX, D, COUNT] = nnsearch(X, Y, 'ties',  K, ...)
//   [IDX, D, COUNT] = nnsearch(X, Y, 'range', R, ...)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count; each input's class and storage, then each
// input's sizes; the words KIND, DISTANCE, METHOD and LAYOUT in turn; the
// coordinates of Y against those of X; the values of K or R, PARAMETER,
// METHOD for the distance, LEAFSIZE, THREADS and SELF in turn; the size of
// the outputs, and the memory the call needs against the memory available.
// 'knn' creates its outputs once every check has passed; 'ties' and 'range'
// search first, into the kernel's own memory, then check the outputs' size
// and memory, releasing the kernel's lists before any report. A stop asked
// for (Ctrl-C) ends the call once everything is released.

#include <cmath>
#include <cstring>

#include "common/interruption.h"
#include "common/worker_threads.h"
#include "exhaustive_search.h"
#include "host/host.h"
#include "kd_tree.h"
#include "pair_distance.h"

namespace {

// Turns one MEX call into a SearchProblem, hands it to the k-d tree or the exhaustive kernel, and
// shapes the answers as outputs. Each check relies on the ones before it: classes and sizes are
// settled before values are read, and the number of coordinates and queries before PARAMETER and
// SELF are measured against them. The problem points into the input arrays instead of copying
// them, so it is good only for the length of the call. With 'knn' the output size is known
// beforehand and the kernel writes straight into the outputs; the other kinds fill a
// NeighbourLists, whose total sets the size.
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
    IN_SELF,
    INPUT_COUNT
};
enum Output { OUT_IDX, OUT_D, OUT_COUNT, OUTPUT_COUNT };

// A char array, neither sparse nor complex.
bool isRealChar(const mxArray* array)
{
    return isCharArray(array) && !isSparseOrComplex(array);
}

// Row p describes input p, so the rows must stay in the order of the Input enum. The matrix form
// is given to the inputs whose rows and columns are told apart below; the others are used through
// their elements alone. The K row also serves the radius of 'range'.
const InputRule kInputRules[INPUT_COUNT] = {
    {"X", isRealFullDoubleOrSingle, "a real, full double or single matrix", InputForm::matrix},
    {"Y", isRealFullDoubleOrSingle, "a real, full double or single matrix", InputForm::matrix},
    {"KIND", isRealChar, "'knn', 'ties' or 'range'", InputForm::elements},
    {"K", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"DISTANCE", isRealChar, "the name of a distance, a char array", InputForm::elements},
    {"PARAMETER", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"METHOD", isRealChar, "'exhaustive' or 'kdtree'", InputForm::elements},
    {"LEAFSIZE", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"THREADS", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"LAYOUT", isRealChar, "'rows' or 'columns'", InputForm::elements},
    {"SELF", isRealFullDouble, "a real, full double array", InputForm::elements},
};
const EntryRules kEntry = {"nnsearch", kInputRules, INPUT_COUNT};

// The longest word any char input may hold, and room for it.
constexpr size_t kWordBytes = 24;

// One word a char input may hold and the number it stands for. The value is a plain int so that
// one lookup serves several enums and the layout flag; the caller casts it back.
struct Word {
    const char* text;
    int value;
};

// The value of the word of input `position` among `words`, or a report that
// it must be one of them (`what`).
int wordInput(const mxArray* const prhs[], int position, const Word* words, int count, const char* what)
{
    char text[kWordBytes];
    // Text that cannot be read into the buffer gets the same report as an unknown word. The
    // comparison is exact, so 'KNN' does not match 'knn'.
    if (textOf(prhs[position], text, sizeof text))
        for (int w = 0; w < count; ++w)
            if (std::strcmp(text, words[w].text) == 0)
                return words[w].value;
    // No value is returned after this, so the function depends on the report not coming back.
    reportInputError(kEntry, position, "must be %s.", what);
}

const Word kKinds[] = {{"knn", static_cast<int>(SearchKind::nearest)},
                       {"ties", static_cast<int>(SearchKind::ties)},
                       {"range", static_cast<int>(SearchKind::range)}};
// The length of each word table is passed by hand where the table is used, 9 for this one. A new
// word needs that count and the message beside it changed too.
const Word kDistances[] = {{"euclidean", static_cast<int>(Distance::euclidean)},
                           {"squaredeuclidean", static_cast<int>(Distance::squaredEuclidean)},
                           {"seuclidean", static_cast<int>(Distance::standardisedEuclidean)},
                           {"cityblock", static_cast<int>(Distance::cityblock)},
                           {"chebychev", static_cast<int>(Distance::chebychev)},
                           {"minkowski", static_cast<int>(Distance::minkowski)},
                           {"metric", static_cast<int>(Distance::metric)},
                           {"cosine", static_cast<int>(Distance::cosine)},
                           {"correlation", static_cast<int>(Distance::correlation)}};
enum class Method { exhaustive, kdTree };
const Word kMethods[] = {{"exhaustive", static_cast<int>(Method::exhaustive)},
                         {"kdtree", static_cast<int>(Method::kdTree)}};
const Word kLayouts[] = {{"rows", 0}, {"columns", 1}};

// The single element of a scalar input, or a report that it must be one.
double scalarInput(const mxArray* const prhs[], int position, const char* what)
{
    // The count is tested before element 0 is read, as an empty array has no such element.
    if (elementCount(prhs[position]) != 1)
        reportInputError(kEntry, position, "must be %s.", what);
    return doubleData(prhs[position])[0];
}

// The distances a k-d tree may search.
bool treeDistance(Distance distance)
{
    // The key of the three refused distances is not built from one separate term per coordinate
    // difference: metric mixes coordinates through T, and cosine and correlation divide by norms.
    // The gap to a box along one axis therefore gives no direct lower bound on them.
    return distance != Distance::metric && distance != Distance::cosine && distance != Distance::correlation;
}

// X or Y as the kernel reads it: `count` points of m coordinates.
PointSet pointSetOf(const mxArray* array, bool byColumns, int64_t count, int64_t m)
{
    const bool single = isRealFullSingle(array);
    // An empty set gets a null pointer, the one case in which PointSet allows it.
    const void* data = count * m == 0 ? nullptr
        : single                      ? static_cast<const void*>(singleData(array))
                                      : static_cast<const void*>(doubleData(array));
    // In a 5 x 3 matrix with points in rows the strides are 1 and 5, so coordinate 1 of point 2
    // (both 0-based) is at 2 * 1 + 1 * 5 = 7. With the same points in the columns of a 3 x 5
    // matrix they are 3 and 1, and the place is 2 * 3 + 1 * 1 = 7 again.
    return PointSet{data, single ? ValueClass::float32 : ValueClass::float64, count, byColumns ? m : 1,
                    byColumns ? 1 : count};
}

// Ends a call whose kernel did not finish, once its memory is released.
void reportStatus(SearchStatus status)
{
    // A status of done matches none of the tests and the function simply returns, so callers may
    // pass every status through it.
    if (status == SearchStatus::interrupted)
        reportInterrupted();
    if (status == SearchStatus::outOfMemory)
        reportError(kEntry, "outOfMemory", "The working memory of the search could not be obtained.");
    if (status == SearchStatus::threadsNotStarted)
        reportError(kEntry, "THREADS",
                    "The worker threads could not be started; ask for fewer (input 9, THREADS).");
}

// The search, on the method chosen.
SearchStatus runSearch(Method method, const SearchProblem& problem, const NearestOutput* nearest,
                       NeighbourLists* lists)
{
    // Callers pass one of `nearest` and `lists` and null for the other; which one is set tells the
    // kernel where the answers go.
    if (method == Method::kdTree)
        return kdTreeSearch(problem, nearest, lists);
    return exhaustiveSearch(problem, nearest, lists);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Eleven input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkInputRules(kEntry, prhs);

    const auto kind = static_cast<SearchKind>(wordInput(prhs, IN_KIND, kKinds, 3, "'knn', 'ties' or 'range'"));
    const auto distance = static_cast<Distance>(
        wordInput(prhs, IN_DISTANCE, kDistances, 9,
                  "'euclidean', 'squaredeuclidean', 'seuclidean', 'cityblock', 'chebychev', 'minkowski', "
                  "'metric', 'cosine' or 'correlation'"));
    const auto method = static_cast<Method>(wordInput(prhs, IN_METHOD, kMethods, 2, "'exhaustive' or 'kdtree'"));
    const bool byColumns = wordInput(prhs, IN_LAYOUT, kLayouts, 2, "'rows' or 'columns'") == 1;

    // A 100 x 3 X holds 100 points of 3 coordinates by rows, but 3 points of 100 coordinates by
    // columns.
    const int64_t m = byColumns ? rowCount(prhs[IN_X]) : columnCount(prhs[IN_X]);
    const int64_t n = byColumns ? columnCount(prhs[IN_X]) : rowCount(prhs[IN_X]);
    if ((byColumns ? rowCount(prhs[IN_Y]) : columnCount(prhs[IN_Y])) != m)
        reportInputError(kEntry, IN_Y,
                         byColumns ? "must have as many rows as input 1 (X)."
                                   : "must have as many columns as input 1 (X).");
    const int64_t queries = byColumns ? columnCount(prhs[IN_Y]) : rowCount(prhs[IN_Y]);

    // Whichever of k and radius the kind does not use keeps its starting value here.
    int64_t k = 1;
    double radius = 0.0;
    if (kind == SearchKind::range) {
        radius = scalarInput(prhs, IN_K, "a number from 0 to Inf");
        // Written as a negated comparison so that NaN is refused as well; Inf passes and takes
        // every candidate whose distance is not NaN.
        if (!(radius >= 0.0))
            reportInputError(kEntry, IN_K, "must be a number from 0 to Inf.");
    } else {
        const double value = scalarInput(prhs, IN_K, "a whole number from 1 to 2^31-1");
        if (!isWholeNumberIn(value, 1, INT32_MAX))
            reportInputError(kEntry, IN_K, "must be a whole number from 1 to 2^31-1.");
        k = static_cast<int64_t>(value);
    }

    const double* parameter = doubleData(prhs[IN_PARAMETER]);
    const int64_t parameterCount = elementCount(prhs[IN_PARAMETER]);
    double exponent = 2.0;
    if (distance == Distance::standardisedEuclidean) {
        // The count is compared first and `fine` guards both the loop and each read, so
        // `parameter` is not read past its end. NaN fails the comparison with 0 and Inf the one
        // with HUGE_VAL. With no coordinates, an empty PARAMETER passes.
        bool fine = parameterCount == m;
        for (int64_t j = 0; fine && j < m; ++j)
            fine = parameter[j] > 0 && parameter[j] < HUGE_VAL;
        if (!fine)
            reportInputError(kEntry, IN_PARAMETER,
                             "must hold a scale for each coordinate, each above 0 and finite.");
    } else if (distance == Distance::minkowski) {
        // The count test comes first so that element 0 exists when it is read. NaN is refused,
        // while exponents below 1 and Inf are accepted; distanceRule later takes Inf as chebychev.
        if (parameterCount != 1 || !(parameter[0] > 0))
            reportInputError(kEntry, IN_PARAMETER, "must be the exponent of the distance, a number above 0.");
        exponent = parameter[0];
    } else if (distance == Distance::metric) {
        // Only entries with i <= j are tested because the key reads no others: for m = 3 that is 6
        // of the 9. What lies below the diagonal may be anything, NaN included.
        bool fine = rowCount(prhs[IN_PARAMETER]) == m && columnCount(prhs[IN_PARAMETER]) == m;
        for (int64_t j = 0; fine && j < m; ++j)
            for (int64_t i = 0; fine && i <= j; ++i)
                fine = std::isfinite(parameter[i + j * m]);
        if (!fine)
            reportInputError(kEntry, IN_PARAMETER,
                             "must be a square matrix of the size of the coordinates, finite on and above the "
                             "diagonal.");
    } else if (parameterCount != 0) {
        // A parameter the distance would not use is refused, not silently ignored.
        reportInputError(kEntry, IN_PARAMETER, "must be empty for this distance.");
    }

    if (method == Method::kdTree && !treeDistance(distance))
        reportInputError(kEntry, IN_METHOD,
                         "must be 'exhaustive' for the distances 'metric', 'cosine' and 'correlation'.");
    // Checked for both methods, though the exhaustive kernel does not use it.
    const double leafValue = scalarInput(prhs, IN_LEAFSIZE, "a whole number from 1 to 2^31-1");
    if (!isWholeNumberIn(leafValue, 1, INT32_MAX))
        reportInputError(kEntry, IN_LEAFSIZE, "must be a whole number from 1 to 2^31-1.");
    const double threadValue = scalarInput(prhs, IN_THREADS, "a whole number from 0 to 1024");
    if (!isWholeNumberIn(threadValue, 0, kMostWorkers))
        reportInputError(kEntry, IN_THREADS, "must be a whole number from 0 to 1024.");
    const int64_t selfCount = elementCount(prhs[IN_SELF]);
    // A null `self` tells the kernels that every point is a candidate; otherwise each query leaves
    // out one point and keptNeighbours counts one candidate fewer.
    const double* self = selfCount > 0 ? doubleData(prhs[IN_SELF]) : nullptr;
    if (selfCount != 0 && selfCount != queries)
        reportInputError(kEntry, IN_SELF, "must be empty or hold a point number for each query.");
    // Numbers are 1-based, so 1 leaves out point 0 and n the last point. The kernels take these
    // values as point numbers, so they must be within range before the search starts.
    for (int64_t q = 0; q < selfCount; ++q)
        if (!isWholeNumberIn(self[q], 1, static_cast<double>(n)))
            reportInputError(kEntry, IN_SELF, "must hold point numbers, whole numbers from 1 to %lld.",
                             static_cast<long long>(n));

    SearchProblem problem{};
    problem.points = pointSetOf(prhs[IN_X], byColumns, n, m);
    problem.queries = pointSetOf(prhs[IN_Y], byColumns, queries, m);
    problem.m = m;
    problem.distance = distance;
    problem.scales = distance == Distance::standardisedEuclidean ? parameter : nullptr;
    problem.exponent = exponent;
    problem.metric = distance == Distance::metric ? parameter : nullptr;
    problem.kind = kind;
    problem.k = k;
    problem.radius = radius;
    problem.self = self;
    // A THREADS of 0 asks for as many workers as there are cores available; the count includes the
    // calling thread.
    problem.workers = threadValue == 0 ? coresAvailable() : static_cast<int32_t>(threadValue);
    problem.blockQueries = 0;
    problem.leafSize = static_cast<int64_t>(leafValue);
    // The problem keeps a pointer to this local object, so it has to live until the kernel has
    // returned.
    Interruption interruption(hostInterruptPending);
    problem.interruption = &interruption;
    // D is single as soon as either X or Y is; the kernels still compute in double and round at
    // the end. IDX is double in both cases.
    const bool single = isRealFullSingle(prhs[IN_X]) || isRealFullSingle(prhs[IN_Y]);
    const uint64_t distanceBytes = single ? sizeof(float) : sizeof(double);
    // The estimate is made from the problem itself, so its fields must be filled in before this
    // point.
    const uint64_t workingBytes = static_cast<uint64_t>(method == Method::kdTree ? kdTreeWorkingBytes(problem)
                                                                                 : exhaustiveWorkingBytes(problem));

    if (kind == SearchKind::nearest) {
        // With 4 points, k = 10 and SELF given, each query has 3 candidates and 3 are kept, so the
        // output can be narrower than K.
        const int64_t kept = keptNeighbours(problem);
        // The product is formed in 64 bits, so it can be compared with the limit: 1000 neighbours
        // for 3,000,000 queries give 3,000,000,000 and are refused.
        if (kept * queries > INT32_MAX)
            reportInputError(kEntry, IN_K, "times the number of queries must be below 2^31.");
        // Each neighbour takes a double index and a distance of 4 or 8 bytes, and each query a
        // double for COUNT. For 3 neighbours of 100 queries in single that is 300 * 12 + 800 =
        // 4400 bytes. COUNT is included even when it was not asked for.
        const uint64_t outputBytes =
            static_cast<uint64_t>(kept * queries) * (sizeof(double) + distanceBytes) + doubleBytes(queries);
        checkMemoryAvailable(kEntry, "Out of memory:", outputBytes, workingBytes);
        const auto rows = static_cast<int32_t>(byColumns ? kept : queries);
        const auto cols = static_cast<int32_t>(byColumns ? queries : kept);
        mxArray* index = createDoubleOutput(nlhs, plhs, OUT_IDX, rows, cols);
        mxArray* values = single ? createSingleOutput(nlhs, plhs, OUT_D, rows, cols)
                                 : createDoubleOutput(nlhs, plhs, OUT_D, rows, cols);
        // By rows, with 100 queries, rank 2 of query 5 goes to 5 * 1 + 2 * 100 = 205; by columns,
        // with 3 kept, to 5 * 3 + 2 * 1 = 17. Exactly one of the two distance pointers is set, and
        // that choice tells the kernel the class of D.
        const NearestOutput nearest{writableDoubleData(index), single ? nullptr : writableDoubleData(values),
                                    single ? writableSingleData(values) : nullptr, byColumns ? kept : 1,
                                    byColumns ? 1 : queries};
        const SearchStatus status = runSearch(method, problem, &nearest, nullptr);
        // The kernel writes indices and distances whether or not both were asked for, so both
        // arrays exist until here. Surplus ones are released before the status is reported, since
        // a report ends the call.
        releaseUnofferedOutput(nlhs, OUT_IDX, index);
        releaseUnofferedOutput(nlhs, OUT_D, values);
        reportStatus(status);
        if (outputSlotOffered(nlhs, OUT_COUNT)) {
            double* counts =
                writableDoubleData(createDoubleOutput(nlhs, plhs, OUT_COUNT, static_cast<int32_t>(queries), 1));
            // Every query keeps the same number of neighbours, so COUNT is constant and needs
            // nothing from the kernel.
            for (int64_t q = 0; q < queries; ++q)
                counts[q] = static_cast<double>(kept);
        }
        return;
    }

    // Before the search only the size of COUNT is known; the room for IDX and D is checked once
    // the lists have been counted.
    checkMemoryAvailable(kEntry, "Out of memory:", doubleBytes(queries), workingBytes);
    int64_t total = 0;
    uint64_t listBytes = 0, outputBytes = 0;
    bool fits = false;
    {
        // The lists live in this inner block so that they are gone before the reports below it.
        NeighbourLists lists;
        const SearchStatus status = runSearch(method, problem, nullptr, &lists);
        if (status != SearchStatus::done) {
            // Released by hand because the report leaves from inside the block, ahead of the brace
            // that would end the lists' life.
            lists.release();
            reportStatus(status);
        }
        total = lists.total();
        // The lists and the outputs exist side by side while one is copied to the other, so the
        // memory test needs the size of both.
        listBytes = static_cast<uint64_t>(total) * sizeof(Answer) + static_cast<uint64_t>(queries) * 24;
        outputBytes = static_cast<uint64_t>(total) * (sizeof(double) + distanceBytes) + doubleBytes(queries);
        // The total is compared with INT32_MAX first; the casts to int32_t below rely on it.
        fits = total <= INT32_MAX && memoryAvailableFor(outputBytes, listBytes);
        if (fits) {
            // The lists can differ in length from query to query, so IDX and D are single columns
            // and COUNT tells how many entries belong to each query.
            mxArray* index = createDoubleOutput(nlhs, plhs, OUT_IDX, static_cast<int32_t>(total), 1);
            mxArray* values = single ? createSingleOutput(nlhs, plhs, OUT_D, static_cast<int32_t>(total), 1)
                                     : createDoubleOutput(nlhs, plhs, OUT_D, static_cast<int32_t>(total), 1);
            mxArray* counts = createDoubleOutput(nlhs, plhs, OUT_COUNT, static_cast<int32_t>(queries), 1);
            // All three outputs are filled in one copy, so all three are created first and those
            // not asked for are released afterwards.
            lists.copyTo(writableDoubleData(index), single ? nullptr : writableDoubleData(values),
                         single ? writableSingleData(values) : nullptr, writableDoubleData(counts));
            releaseUnofferedOutput(nlhs, OUT_IDX, index);
            releaseUnofferedOutput(nlhs, OUT_D, values);
            releaseUnofferedOutput(nlhs, OUT_COUNT, counts);
        }
    }
    if (fits)
        return;
    // Too many neighbours is told apart from too little memory, because more memory would not help
    // here.
    if (total > INT32_MAX)
        reportError(kEntry, "outOfMemory",
                    "The lists found hold 2^31 neighbours or more, more than an output can.");
    // This asks again now that the lists are released, so it may find enough memory and return.
    // The report after it then ends the call, as there is no longer anything to copy.
    checkMemoryAvailable(kEntry, "Out of memory: the lists found do not fit in the memory available.", outputBytes,
                         listBytes);
    reportError(kEntry, "outOfMemory", "Out of memory: the lists found do not fit in the memory available.");
}
