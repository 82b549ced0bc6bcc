// The shared pieces under every module: the truncating conversion, the 32-bit
// size tests, the host layer's predicates, rules and messages, and the
// stand-in host's view of a call (so that a module that misbehaves is caught,
// not excused).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "common/int32_arithmetic.h"
#include "common/truncation.h"
#include "host/host.h"
#include "standin/standin.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Apart from being an input value, this marks the refused cases in the table of host answers
// below, which is why that test looks for it with std::isnan: NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fraction is dropped before the range is judged, so 2147483647.9 becomes INT32_MAX while
// 2147483648.0 is already out of range. INT32_MIN alone does not tell a caller that a value was
// out of range: -2147483648.9 truncates to it properly, and -2147483649.0 gets it as the
// out-of-range answer.
TEST(Truncation, IntegerPartOrLowestValue)
{
    const struct {
        double x;
        int32_t expected;
    } cases[] = {
        {2.7, 2},
        {-2.7, -2},
        {0.9, 0},
        {-0.5, 0},
        {-0.0, 0},
        {1.0, 1},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {3e9, INT32_MIN},
        {-3e9, INT32_MIN},
        {1e300, INT32_MIN},
        {kInf, INT32_MIN},
        {-kInf, INT32_MIN},
        {kNaN, INT32_MIN},
        {-kNaN, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncateToInt32(c.x), c.expected) << c.x;
}

TEST(SharedPredicates, RangesAndProducts)
{
    // The bounds apply to the truncated value: 3.99 counts as 3 and lies in 1..3, while 0.99
    // counts as 0 and does not.
    EXPECT_TRUE(truncatesIntoRange(1.0, 1, 3));
    EXPECT_TRUE(truncatesIntoRange(3.99, 1, 3));
    EXPECT_FALSE(truncatesIntoRange(0.99, 1, 3));
    EXPECT_FALSE(truncatesIntoRange(4.0, 1, 3));
    // NaN and -Inf are refused even for the full int32 range. Truncating first and comparing
    // afterwards would accept them, because truncateToInt32 turns both into INT32_MIN, which lies
    // inside that range.
    EXPECT_FALSE(truncatesIntoRange(kNaN, INT32_MIN, INT32_MAX));
    EXPECT_FALSE(truncatesIntoRange(-kInf, INT32_MIN, INT32_MAX));
    EXPECT_TRUE(truncatesIntoRange(-2147483648.5, INT32_MIN, INT32_MAX));

    // Here nothing is truncated: a value with any fraction is refused, even when its integer part
    // lies within the bounds, as with 1.5.
    EXPECT_TRUE(isWholeNumberIn(1.0, 1, 65535));
    EXPECT_TRUE(isWholeNumberIn(65535.0, 1, 65535));
    // Negative zero compares equal to 0, so it passes a lower bound of 0.
    EXPECT_TRUE(isWholeNumberIn(-0.0, 0, 1));
    EXPECT_FALSE(isWholeNumberIn(0.0, 1, 65535));
    EXPECT_FALSE(isWholeNumberIn(65536.0, 1, 65535));
    EXPECT_FALSE(isWholeNumberIn(1.5, 1, 65535));
    // This is the double just below 65535, one step of 2^-37 away; a comparison with a tolerance
    // would wrongly accept it.
    EXPECT_FALSE(isWholeNumberIn(65534.999999999993, 1, 65535));
    EXPECT_FALSE(isWholeNumberIn(kNaN, 1, 65535));
    EXPECT_FALSE(isWholeNumberIn(kInf, 1, 65535));

    // 46340 * 46340 is 2147395600, below 2^31 - 1; 46341 * 46341 is 2147488281, just above it.
    // These are the largest equal factors that fit and the smallest that do not.
    EXPECT_TRUE(productFitsInt32(46340, 46340));
    EXPECT_FALSE(productFitsInt32(46341, 46341));
    EXPECT_TRUE(productFitsInt32(INT32_MAX, 1));
    EXPECT_TRUE(productFitsInt32(0, INT32_MAX));
    // Each factor has to be a valid count by itself: 2^31 is refused although the product with 0
    // is 0, and so is a negative factor.
    EXPECT_FALSE(productFitsInt32(int64_t(1) << 31, 0));
    EXPECT_FALSE(productFitsInt32(-1, 1));
    EXPECT_FALSE(productFitsInt32(65536, 65536));  // 2^32: zero in 32-bit arithmetic
    EXPECT_TRUE(fitsInt32Count(0));
    EXPECT_TRUE(fitsInt32Count(INT32_MAX));
    EXPECT_FALSE(fitsInt32Count(int64_t(INT32_MAX) + 1));
    EXPECT_FALSE(fitsInt32Count(-1));

    // The arguments are the number of outputs asked for and a slot index from 0. Slot 0 is offered
    // even when the caller asks for no output, since the host can still take that value as ans; a
    // later slot is offered only when its index is below the count.
    EXPECT_TRUE(outputSlotOffered(0, 0));
    EXPECT_FALSE(outputSlotOffered(0, 1));
    EXPECT_TRUE(outputSlotOffered(2, 1));
    EXPECT_FALSE(outputSlotOffered(2, 2));
}

// The text has as many digits as are needed to get the same double back: 0.1 stays short, while
// 0.1 + 0.2 needs 17 digits to differ from 0.3.
TEST(Messages, NumbersReadBackAsTheSameDouble)
{
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-1.5, "-1.5"},
        {3.0, "3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2147483648.0, "2147483648"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {-1.0 / 3.0, "-0.3333333333333333"},
        {kNaN, "NaN"},
        {-kNaN, "NaN"},
        {kInf, "Inf"},
        {-kInf, "-Inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(numberText(c.x).text), c.text);
        // NaN would fail an equality test, so it and the infinities are checked by their text
        // alone. Negative zero does come through here, but == ignores its sign, so only the text
        // comparison above proves the minus.
        if (std::isfinite(c.x)) {
            EXPECT_EQ(std::strtod(numberText(c.x).text, nullptr), c.x);
        }
    }
}

// ---- The stand-in host ------------------------------------------------------

// Entries that do one thing each, good or bad.
void entrySizes(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    (void)nrhs;
    // The predicates have to run inside a call to see the array as a module does, so their answers
    // travel back as a row of 1.0 and 0.0. The order of the six slots must match the expected
    // lists in ClassesStorageAndSizesAsTheModuleSeesThem.
    double* out = writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 6));
    out[0] = hasInt32Sizes(prhs[0]) ? 1.0 : 0.0;
    out[1] = hasInt32ElementCount(prhs[0]) ? 1.0 : 0.0;
    out[2] = isRealFullDouble(prhs[0]) ? 1.0 : 0.0;
    out[3] = isRealFullInt32(prhs[0]) ? 1.0 : 0.0;
    out[4] = hasAtLeastElements(prhs[0], 2) ? 1.0 : 0.0;
    out[5] = hasAtLeastElements(prhs[0], int64_t(1) << 31) ? 1.0 : 0.0;
}

void entryColumns(int nlhs, mxArray* plhs[], int, const mxArray* prhs[])
{
    // The host layer's own accessor is called before this entry touches the data, so any order a
    // compact array needs has to be kept inside columnCount.
    const int32_t columns = columnCount(prhs[0]);
    writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 1))[0] = columns;
}

void entryColumnsFromTheHostFirst(int nlhs, mxArray* plhs[], int, const mxArray* prhs[])
{
    const double columns = static_cast<double>(mxGetN(prhs[0]));
    (void)mxGetPr(prhs[0]);
    writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 1))[0] = columns;
}

void entryStoresThree(int, mxArray* plhs[], int, const mxArray**)
{
    // nlhs is ignored and three slots are filled regardless, so the entry is correct only when
    // called for three outputs.
    for (int i = 0; i < 3; ++i)
        plhs[i] = mxCreateDoubleMatrix(1, 1, mxREAL);
}

void entryForgetsAnArray(int nlhs, mxArray* plhs[], int, const mxArray**)
{
    // The first array reaches its output slot. The 2 x 2 one is neither stored nor destroyed, so
    // exactly one array is left unaccounted for.
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
    mxCreateDoubleMatrix(2, 2, mxREAL);
}

// Three inputs under the rules of a matrix, an int32 array and a double array.
const InputRule kRules[] = {
    {"X", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"NB", isRealFullInt32, "a real, full int32 array", InputForm::elements},
    {"D", isRealFullDouble, "a real, full double array", InputForm::elements},
};
// The name becomes the middle part of each identifier, as in nbkernels:probe:NB, and the rule's
// own name the last. The count must equal the length of kRules, whose order is the order of the
// inputs.
const EntryRules kEntry = {"probe", kRules, 3};

// The output exists before the error is raised, so the call fails but does not count as a clean
// refusal. reportError passes its text on as it stands, hence the lower-case x, whereas
// reportInputError builds the prefix from the rule.
void entryFailsAfterCreating(int nlhs, mxArray* plhs[], int, const mxArray**)
{
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
    reportError(kEntry, "X", "Input 1 (x) must be something else.");
}

void entryReleasesAnInput(int nlhs, mxArray* plhs[], int, const mxArray* prhs[])
{
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
    // The caller owns the inputs, so a module may not destroy them; the const_cast is there only
    // to make the misuse compile.
    mxDestroyArray(const_cast<mxArray*>(prhs[0]));
}

void entryAsksForInfinity(int nlhs, mxArray* plhs[], int, const mxArray**)
{
    // A call that claimed success without storing anything would return -1, a value no case
    // expects.
    double infinity = -1.0;
    if (!infinityFromHost(&infinity))
        reportError(kEntry, "inf", "refused");
    writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 1))[0] = infinity;
}

void entryWithRules(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    // The count comes first because the later checks read prhs[0] to prhs[2], which exist only
    // once three inputs are known to be there. The output is created last, so every refusal leaves
    // nothing behind.
    checkInputCount(kEntry, nrhs, "Three input arguments required.");
    checkOutputCount(kEntry, nlhs, 1);
    checkFirstInputIsDouble(kEntry, prhs);
    checkInputRules(kEntry, prhs);
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
}

void entryReportsAnInputError(int, mxArray**, int, const mxArray**)
{
    // The index counts from 0 while the message counts from 1: index 1 gives the prefix "Input 2
    // (NB)", and the formatted text follows it.
    reportInputError(kEntry, 1, "element %d is %s.", 7, numberText(-0.5).text);
}

// Asks the interrupt query prhs[0](1) times on the calling thread, and once on
// another thread when prhs[0](2) is 1; reports the stop when it was asked for,
// or returns how many answers were true.
void entryAsksForInterrupts(int nlhs, mxArray* plhs[], int, const mxArray* prhs[])
{
    const double* asks = doubleData(prhs[0]);
    if (asks[1] == 1) {
        std::thread other([] { (void)hostInterruptPending(); });
        other.join();
    }
    int pending = 0;
    for (int i = 0; i < static_cast<int>(asks[0]); ++i)
        pending += hostInterruptPending() ? 1 : 0;
    if (asks[2] == 1 && pending > 0)
        reportInterrupted();
    writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 1))[0] = pending;
}

// Asks for the memory of an output of prhs[0](1) bytes and prhs[0](2) of
// working space.
void entryAsksForMemory(int, mxArray**, int, const mxArray* prhs[])
{
    // Element 0 is the size of the outputs and element 1 the working space. Both come as doubles,
    // which hold whole numbers exactly up to 2^53, far above the sizes used in the table.
    const double* bytes = doubleData(prhs[0]);
    checkMemoryAvailable(kEntry, "Out of memory:", static_cast<uint64_t>(bytes[0]),
                         static_cast<uint64_t>(bytes[1]));
}

TEST(StandinHost, ClassesStorageAndSizesAsTheModuleSeesThem)
{
    using standin::ClassId;
    // The size columns differ where one dimension is too large but the array is empty: 2^31 x 0
    // fails the size test yet has a valid count of 0. With 65536 x 32768 both dimensions fit, but
    // the product is 2^31, so both tests fail. Compact storage still counts as real full double;
    // sparse and complex do not.
    const struct {
        standin::Arg arg;
        // 32-bit sizes, 32-bit element count, real full double, real full int32,
        // at least 2 elements, at least 2^31 elements
        std::vector<double> expected;
    } cases[] = {
        {standin::matrix(2, 3, {}), {1, 1, 1, 0, 1, 0}},
        {standin::int32Column({1, 2}), {1, 1, 0, 1, 1, 0}},
        {standin::zeros(ClassId::Single, 1, 1), {1, 1, 0, 0, 0, 0}},
        {standin::asSparse(standin::scalar(1)), {1, 1, 0, 0, 0, 0}},
        {standin::asComplex(standin::int32Column({1})), {1, 1, 0, 0, 0, 0}},
        {standin::asCompact(standin::matrix(3, 3, {})), {1, 1, 1, 0, 1, 0}},
        {standin::asCompact(standin::shapeOnly(ClassId::Double, 0, 2147483648u)), {0, 1, 1, 0, 0, 0}},
        {standin::shapeOnly(ClassId::Double, 2147483647u, 1), {1, 1, 1, 0, 1, 0}},
        {standin::shapeOnly(ClassId::Double, 2147483648u, 0), {0, 1, 1, 0, 0, 0}},
        {standin::shapeOnly(ClassId::Double, 0, 2147483648u), {0, 1, 1, 0, 0, 0}},
        {standin::shapeOnly(ClassId::Double, 65536, 32768), {0, 0, 1, 0, 1, 1}},
        {standin::shapeOnly(ClassId::Int32, 1, 2147483648u), {0, 0, 0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        const auto result = standin::call(entrySizes, 1, {c.arg});
        // ASSERT leaves the test at once, so the outputs are not read after a call that failed.
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        EXPECT_EQ(result.outputs[0].values, c.expected);
    }
}

TEST(StandinHost, ColumnsOfCompactArraysAreReadWithoutLosingMemory)
{
    // The host layer never asks a compact array for its columns before its
    // data, whatever its shape; the stand-in sees a module that does.
    for (size_t rows : {0, 1, 3})
        for (size_t cols : {0, 1, 4}) {
            SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
            const auto result =
                standin::call(entryColumns, 1, {standin::asCompact(standin::matrix(rows, cols, {}))});
            ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
            EXPECT_EQ(result.outputs[0].values[0], static_cast<double>(cols));
        }
    const auto early =
        standin::call(entryColumnsFromTheHostFirst, 1, {standin::asCompact(standin::matrix(1, 3, {}))});
    EXPECT_FALSE(early.misuse.empty());
    // The same entry on a full array is the control: it shows that the misuse above comes from the
    // compact storage, not from the order of the calls alone.
    const auto full = standin::call(entryColumnsFromTheHostFirst, 1, {standin::matrix(1, 3, {})});
    EXPECT_TRUE(standin::succeededCleanly(full)) << full.misuse;
}

TEST(StandinHost, RulesReportTheFirstFaultWithItsIdentifier)
{
    using standin::ClassId;
    // X, NB and D are acceptable together, so each refusal below comes from the argument put in
    // their place. hugeX has 2^31 elements, one past the limit; hugeNB has 2^32, a count that
    // would wrap to 0 in 32 bits and look empty.
    const standin::Arg X = standin::matrix(2, 2, {});
    const standin::Arg NB = standin::int32Column({1});
    const standin::Arg D = standin::column({1});
    const standin::Arg hugeX = standin::shapeOnly(ClassId::Double, 1, 2147483648u);
    const standin::Arg hugeNB = standin::shapeOnly(ClassId::Int32, 65536, 65536);
    // The case with hugeX and a single D has two faults, and D's class is the one reported:
    // classes are checked for all inputs before any size. A shape of 2^31 x 0 is refused for X,
    // whose form is matrix, but accepted for D, whose form is elements and whose count is 0.
    const struct {
        const char* what;
        int nlhs;
        std::vector<standin::Arg> inputs;
        const char* identifier;  // nullptr: accepted
        const char* message;
    } cases[] = {
        {"all sound", 1, {X, NB, D}, nullptr, nullptr},
        {"two inputs", 1, {X, NB}, "nbkernels:probe:nargin", "Three input arguments required."},
        {"two outputs", 2, {X, NB, D}, "nbkernels:probe:nargout", "Too many output arguments."},
        {"single X",
         1,
         {standin::zeros(ClassId::Single, 1, 1), NB, D},
         "nbkernels:probe:X",
         "Input array must be of type double."},
        {"sparse X",
         1,
         {standin::asSparse(X), NB, D},
         "nbkernels:probe:X",
         "Input 1 (X) must be a real, full double matrix."},
        {"double NB", 1, {X, D, D}, "nbkernels:probe:NB", "Input 2 (NB) must be a real, full int32 array."},
        {"complex D",
         1,
         {X, NB, standin::asComplex(D)},
         "nbkernels:probe:D",
         "Input 3 (D) must be a real, full double array."},
        {"class of a later input before the size of an earlier one",
         1,
         {hugeX, NB, standin::zeros(ClassId::Single, 1, 1)},
         "nbkernels:probe:D",
         "Input 3 (D) must be a real, full double array."},
        {"X of 2^31 elements",
         1,
         {hugeX, NB, D},
         "nbkernels:probe:X",
         "Input 1 (X) must have fewer than 2^31 rows, columns and elements."},
        {"X of 2^31 rows and no column",
         1,
         {standin::shapeOnly(ClassId::Double, 2147483648u, 0), NB, D},
         "nbkernels:probe:X",
         "Input 1 (X) must have fewer than 2^31 rows, columns and elements."},
        {"NB of 2^32 elements",
         1,
         {X, hugeNB, D},
         "nbkernels:probe:NB",
         "Input 2 (NB) must have fewer than 2^31 elements."},
        {"D of 2^31 rows and no column",
         1,
         {X, NB, standin::shapeOnly(ClassId::Double, 2147483648u, 0)},
         nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = standin::call(entryWithRules, c.nlhs, c.inputs);
        if (c.message == nullptr) {
            EXPECT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        } else {
            EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
            EXPECT_EQ(result.identifier, c.identifier);
            EXPECT_EQ(result.message, c.message);
        }
    }
    const auto formatted = standin::call(entryReportsAnInputError, 1, {});
    EXPECT_EQ(formatted.message, "Input 2 (NB) element 7 is -0.5.");
    EXPECT_EQ(formatted.identifier, "nbkernels:probe:NB");
    // Only a count of exactly 1 takes the singular; 0 takes the plural.
    EXPECT_STREQ(elementsText(1).text, "1 element");
    EXPECT_STREQ(elementsText(0).text, "0 elements");
    EXPECT_STREQ(elementsText(2147483647).text, "2147483647 elements");
}

// A call is refused when what it needs is more than the machine has
// available now, with both sizes; what fits, to the byte, passes.
TEST(StandinHost, MemoryBeyondWhatIsAvailableIsRefusedWithBothSizes)
{
    // With 600 and 400 bytes the return decides: 2 * 600 = 1200 is more than 600 + 400, so 1200
    // available passes and 1199 fails, although both print as 1.2 kB. With 100 and 1000 the
    // running call decides, at 1100. Units step by 1000, with one decimal below 100 and none from
    // there on, and working space of 0 is left out of the text.
    const struct {
        uint64_t available;
        double outputs, working;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {1200, 600, 400, nullptr},
        // The stand-in host, like GNU Octave, copies the outputs on return:
        // the peak is the larger of outputs and working memory (while the
        // call runs) and twice the outputs (as it returns).
        {1199, 600, 400,
         "Out of memory: This call needs 1.2 kB at its peak (600 bytes of outputs, which the host "
         "copies when the call returns, and 400 bytes of working space) and 1.2 kB are available."},
        {1000, 100, 1000,
         "Out of memory: This call needs 1.1 kB at its peak (100 bytes of outputs, which the host "
         "copies when the call returns, and 1.0 kB of working space) and 1.0 kB are available."},
        {1, 2, 0,
         "Out of memory: This call needs 4 bytes at its peak (2 bytes of outputs, which the host copies "
         "when the call returns) and 1 byte is available."},
        {0, 0, 1,
         "Out of memory: This call needs 1 byte at its peak (0 bytes of outputs, which the host copies "
         "when the call returns, and 1 byte of working space) and 0 bytes are available."},
        {uint64_t(9300000000), 17088000000.0, 4313000000.0,
         "Out of memory: This call needs 34.2 GB at its peak (17.1 GB of outputs, which the host copies when the "
         "call returns, and 4.3 GB of working space) and 9.3 GB are available."},
        {uint64_t(123456789012), 234567890123.0, 0,
         "Out of memory: This call needs 469 GB at its peak (235 GB of outputs, which the host copies when the "
         "call returns) and 123 GB are available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        // The setter returns the former value, which is put back before any expectation runs, so
        // no case changes what later calls find available.
        const uint64_t usual = standin::setAvailableMemory(c.available);
        const auto result = standin::call(entryAsksForMemory, 0, {standin::column({c.outputs, c.working})});
        standin::setAvailableMemory(usual);
        if (c.message == nullptr) {
            // This entry creates no output even when the memory suffices, so acceptance is judged
            // by the absence of a failure.
            EXPECT_FALSE(result.failed) << result.message;
        } else {
            EXPECT_TRUE(standin::refusedCleanly(result));
            EXPECT_EQ(result.identifier, "nbkernels:probe:outOfMemory");
            EXPECT_EQ(result.message, c.message);
        }
    }
}

TEST(StandinHost, SeesWhatAModuleGetsWrong)
{
    // One output is asked for and three are stored, so two land beyond the slots. The same entry
    // called for three outputs is clean, which ties the flag to the number asked for.
    const auto beyond = standin::call(entryStoresThree, 1, {});
    EXPECT_TRUE(beyond.wroteBeyondSlots);
    EXPECT_FALSE(standin::succeededCleanly(beyond));
    EXPECT_TRUE(standin::succeededCleanly(standin::call(entryStoresThree, 3, {})));

    const auto forgotten = standin::call(entryForgetsAnArray, 1, {});
    EXPECT_EQ(forgotten.arraysUnaccounted, 1);
    EXPECT_FALSE(standin::succeededCleanly(forgotten));

    const auto late = standin::call(entryFailsAfterCreating, 1, {});
    EXPECT_TRUE(late.failed);
    EXPECT_EQ(late.message, "Input 1 (x) must be something else.");
    // Failing is not enough for a clean refusal; nothing may have been created by then either.
    EXPECT_FALSE(standin::refusedCleanly(late)) << "an output was created before the refusal";

    const auto released = standin::call(entryReleasesAnInput, 1, {standin::scalar(1)});
    EXPECT_FALSE(released.misuse.empty());
    EXPECT_FALSE(standin::succeededCleanly(released));
}

TEST(StandinHost, InterruptQueryAnswersAsSetAndOnlyOnTheCallingThread)
{
    const struct {
        int64_t after;  // setInterruptAfter's count
        double asks, pending;
    } cases[] = {{-1, 5, 0}, {0, 5, 5}, {3, 5, 2}, {5, 5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        standin::setInterruptAfter(c.after);
        const auto result = standin::call(entryAsksForInterrupts, 1, {standin::column({c.asks, 0, 0})});
        EXPECT_EQ(standin::setInterruptAfter(-1), c.asks);
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        EXPECT_EQ(result.outputs[0].values[0], c.pending);
    }

    standin::setInterruptAfter(0);
    const auto stopped = standin::call(entryAsksForInterrupts, 1, {standin::column({1, 0, 1})});
    standin::setInterruptAfter(-1);
    EXPECT_TRUE(standin::refusedCleanly(stopped));
    EXPECT_EQ(stopped.identifier, "nbkernels:interrupted");
    EXPECT_EQ(stopped.message,
              "Stopped by an interrupt (Ctrl-C) before the call finished; no output was returned.");

    const auto elsewhere = standin::call(entryAsksForInterrupts, 1, {standin::column({1, 1, 0})});
    EXPECT_EQ(elsewhere.misuse, "the interrupt query was asked on a thread other than the calling one");
}

TEST(StandinHost, InfinityIsTakenOnlyFromARealFullDoubleAnswer)
{
    using standin::ClassId;
    // An answer is accepted by class, storage and having at least one element, not by its value: 5
    // from a row of three is taken as it is. Having no element is refused whether the shape is 0 x
    // 0 or 1 x 0.
    const struct {
        const char* what;
        std::optional<standin::Arg> answer;
        double expected;  // NaN: refused
    } cases[] = {
        {"+Inf", standin::scalar(kInf), kInf},
        {"the first of three", standin::matrix(1, 3, {5, 6, 7}), 5},
        {"a compact answer", standin::asCompact(standin::matrix(1, 3, {2, 3, 4})), 2},
        {"sparse(1,1)", standin::asSparse(standin::scalar(0)), kNaN},
        {"complex", standin::asComplex(standin::scalar(kInf)), kNaN},
        {"empty", standin::matrix(0, 0, {}), kNaN},
        {"1 x 0", standin::matrix(1, 0, {}), kNaN},
        {"single", standin::zeros(ClassId::Single, 1, 1), kNaN},
        {"int32", standin::int32Column({7}), kNaN},
        {"char", standin::zeros(ClassId::Char, 1, 3), kNaN},
        {"logical", standin::zeros(ClassId::Logical, 1, 1), kNaN},
        {"no answer at all", std::nullopt, kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin::setInfAnswer(c.answer);
        const auto result = standin::call(entryAsksForInfinity, 0, {});
        // The usual answer is restored before the checks, because a failing ASSERT below leaves
        // the test and would otherwise keep this case's answer in place for later tests.
        standin::restoreInfAnswer();
        // The host is asked exactly once, whether its answer is accepted or refused.
        EXPECT_EQ(result.hostCalls, 1);
        EXPECT_TRUE(result.misuse.empty()) << result.misuse;
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(standin::refusedCleanly(result));
            EXPECT_EQ(result.message, "refused");
        } else {
            ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
            EXPECT_EQ(result.outputs[0].values[0], c.expected);
        }
    }
    const auto usual = standin::call(entryAsksForInfinity, 0, {});
    ASSERT_TRUE(standin::succeededCleanly(usual));
    EXPECT_EQ(usual.outputs[0].values[0], kInf);
}

}  // namespace
