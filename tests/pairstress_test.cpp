// The pairstress entry through the stand-in host: results and output shapes,
// output slots, and every refusal in its order.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/standin.h"
#include "support/bits.h"
#include "support/refused.h"
#include "support/pairstress_reference.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using testsupport::Refused;

namespace {

using standin::Arg;
using standin::ClassId;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBits;
using testsupport::sameBitsVector;

// Point 1 at (0, 0), point 2 at (3, 4): squared distance 25.
Arg twoPoints()
{
    // Values are stored column by column, so {0, 0} is point 1 and {3, 4} is point 2. The expected
    // numbers below follow from this: with target 20 the difference is 25 - 20 = 5, and point 1
    // minus point 2 is (-3, -4), giving the column (-15, -20).
    return standin::matrix(2, 2, {0, 0, 3, 4});
}

Arg row(std::vector<double> values)
{
    // The count is taken before the move. Inside the call below, the order in which arguments are
    // evaluated is not fixed, and a vector that has been moved from may already be empty.
    const size_t count = values.size();
    return standin::matrix(1, count, std::move(values));
}

// The first member is the short tag from which identifierOf builds the expected identifier, the
// second the full message text. It is shared by the entries with too few and too many inputs, and
// by the one where the output count is wrong as well.
const Refused kInputCountMessage = {"nargin", "Four input arguments required."};

// The refusal of element `element` (1-based) of input 2 (I) or 3 (J), whose
// value reads `value`, with N points.
std::string pointNumberMessage(int input, int element, const std::string& value, int N)
{
    // The value arrives as text, so the number formatting of the entry is checked along with its
    // choice of element. With (2, 2, "3", 2) the message starts "Input 2 (I) element 2 is 3" and
    // gives the range 1 to 2.
    return "Input " + std::to_string(input) + (input == 2 ? " (I)" : " (J)") + " element " + std::to_string(element)
        + " is " + value + ", which does not truncate to a point number from 1 to " + std::to_string(N)
        + ", the number of columns of input 1 (X).";
}

Refused pointNumberRefusal(int input, int element, const std::string& value, int N)
{
    // Both the tag and the letter inside the message follow from the input number. Any input other
    // than 2 is taken as J, so callers must pass 2 or 3.
    return {input == 2 ? "I" : "J", pointNumberMessage(input, element, value, N)};
}

TEST(PairStressEntry, GivesGradientAndStressOfTheirShapes)
{
    // Three pairs, the second run of point 1 replacing the first; the index
    // lists are rows, and hold values past the third that name no point.
    const auto result =
        standin::call(mexFunction, 2,
                      {twoPoints(), row({1.9, 2, 1, 0, kNaN}), row({2.5, 1, 2, 7}), standin::column({20, 20, 24})});
    // This has to be an ASSERT: the lines below index the outputs, which a failed call need not
    // have filled.
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    const standin::Matrix& G = result.outputs[0];
    const standin::Matrix& stress = result.outputs[1];
    EXPECT_EQ(2u, G.rows);
    EXPECT_EQ(2u, G.cols);
    // The first numbers truncate to 1, 2, 1, so point 1 has two runs. The later one has target 24
    // and difference 25 - 24 = 1, which leaves (-3, -4) in column 1; adding the earlier run would
    // have given (-18, -24). Point 2 has the single difference 5 times (3, 4), which is (15, 20).
    EXPECT_TRUE(sameBitsVector({-3, -4, 15, 20}, G.values));
    EXPECT_EQ(1u, stress.rows);
    EXPECT_EQ(1u, stress.cols);
    ASSERT_EQ(1u, stress.values.size());
    // The stress counts every pair, including the run whose gradient was replaced: 5 * 5 + 5 * 5 +
    // 1 * 1 = 51.
    EXPECT_TRUE(sameBits(51.0, stress.values[0]));
}

TEST(PairStressEntry, DegenerateSizes)
{
    // The shape is given apart from G because an empty G cannot tell 0 x 3 from 2 x 0.
    struct Case {
        const char* name;
        std::vector<Arg> inputs;
        size_t rows, cols;
        std::vector<double> G;
        double stress;
    };
    // With no coordinates every squared distance is 0, so the targets alone make the stress: 3 * 3
    // + (-4) * (-4) = 25. With no pairs G must still be written as zeros, in the full shape of X.
    const Case cases[] = {
        // No pairs: the index lists may be empty, or hold anything at all.
        {"empty list",
         {twoPoints(), standin::zeros(ClassId::Double, 0, 0), row({}), row({})},
         2,
         2,
         {0, 0, 0, 0},
         0},
        {"empty list, unread index values",
         {twoPoints(), row({0, kNaN}), row({-1}), row({})},
         2,
         2,
         {0, 0, 0, 0},
         0},
        {"no coordinates",
         {standin::zeros(ClassId::Double, 0, 3), row({1, 3}), row({2, 2}), row({3, -4})},
         0,
         3,
         {},
         25},
        {"no points and no pairs", {standin::zeros(ClassId::Double, 2, 0), row({}), row({}), row({})}, 2, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = standin::call(mexFunction, 2, c.inputs);
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        EXPECT_EQ(c.rows, result.outputs[0].rows);
        EXPECT_EQ(c.cols, result.outputs[0].cols);
        EXPECT_TRUE(sameBitsVector(c.G, result.outputs[0].values));
        EXPECT_TRUE(sameBits(c.stress, result.outputs[1].values[0]));
    }
}

TEST(PairStressEntry, StoresOnlyIntoOfferedSlots)
{
    // Zero requested outputs is a case of its own: the host still offers one slot then, for the
    // unnamed result, so G has to be stored there.
    for (int nlhs = 0; nlhs <= 2; ++nlhs) {
        SCOPED_TRACE("nlhs " + std::to_string(nlhs));
        const auto result =
            standin::call(mexFunction, nlhs, {twoPoints(), row({1, 2}), row({2, 1}), row({20, 20})});
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        EXPECT_FALSE(result.wroteBeyondSlots);
        EXPECT_EQ(2, result.arraysCreated);  // the stress is made even when not asked for
        // One output is expected for nlhs 0 as well as for nlhs 1. The check must stop the test on
        // failure, since the elements are indexed next.
        ASSERT_EQ(nlhs > 1 ? nlhs : 1, static_cast<int>(result.outputs.size()));
        EXPECT_TRUE(sameBitsVector({-15, -20, 15, 20}, result.outputs[0].values));
        if (nlhs == 2) {
            // Both pairs have the difference 5, in opposite directions, so the stress is 25 + 25 =
            // 50.
            EXPECT_TRUE(sameBitsVector({50}, result.outputs[1].values));
        }
    }
}

// One call that must be refused: the name shows up in the failure trace, nlhs and inputs make the
// call, and refused holds the expected tag and message.
struct Refusal {
    std::string name;
    int nlhs;
    std::vector<Arg> inputs;
    Refused refused;
};

// A well-formed call with one input replaced.
std::vector<Arg> goodCallWith(size_t position, Arg replacement)
{
    // Positions count from 0 here while the messages count inputs from 1, so position 1 replaces
    // input 2 (I). The base call has two pairs over two points; a replacement list with one
    // element is therefore too short.
    std::vector<Arg> inputs = {twoPoints(), row({1, 2}), row({2, 1}), row({20, 20})};
    inputs[position] = std::move(replacement);
    return inputs;
}

std::vector<Arg> goodCallWithFirst(Arg points, Arg first)
{
    // Replaces inputs 1 and 2 together, for calls that must fail two checks at once so that the
    // order of the checks shows.
    std::vector<Arg> inputs = goodCallWith(1, std::move(first));
    inputs[0] = std::move(points);
    return inputs;
}

TEST(PairStressEntry, RefusesBadCallsBeforeCreatingAnything)
{
    // 2^31 is one more than the largest int32 value, so it is the smallest count that must be
    // refused.
    constexpr size_t kBeyond32Bits = size_t(1) << 31;
    // One message covers three limits, and the entries using it separate them. A 0 x 2^31 array
    // has no elements but too many columns; a 2 x 2^30 array has acceptable dimensions but 2^31
    // elements.
    const Refused sizesX = {"X", "Input 1 (X) must have fewer than 2^31 rows, columns and elements."};

    // An entry should fail just the check it names, unless it is there to show an order. The
    // oversized T is also longer than both index lists, so its expected message depends on sizes
    // being checked before lengths. With no columns in X there is no range 1 to N to quote, which
    // is why that refusal has wording of its own.
    std::vector<Refusal> refusals = {
        {"no inputs", 1, {}, kInputCountMessage},
        {"three inputs", 1, {twoPoints(), row({1}), row({2})}, kInputCountMessage},
        {"five inputs", 1, {twoPoints(), row({1}), row({2}), row({20}), row({0})}, kInputCountMessage},
        {"three outputs", 3, goodCallWith(0, twoPoints()), {"nargout", "Too many output arguments."}},
        {"single points",
         1,
         goodCallWith(0, standin::zeros(ClassId::Single, 2, 2)),
         {"X", "Input array must be of type double."}},
        {"int32 points",
         0,
         goodCallWith(0, standin::zeros(ClassId::Int32, 2, 2)),
         {"X", "Input array must be of type double."}},
        {"char points",
         2,
         goodCallWith(0, standin::zeros(ClassId::Char, 2, 2)),
         {"X", "Input array must be of type double."}},

        {"int32 first numbers",
         1,
         goodCallWith(1, standin::int32Column({1, 2})),
         {"I", "Input 2 (I) must be a real, full double array."}},
        {"logical first numbers",
         1,
         goodCallWith(1, standin::zeros(ClassId::Logical, 1, 2)),
         {"I", "Input 2 (I) must be a real, full double array."}},
        {"single second numbers",
         1,
         goodCallWith(2, standin::zeros(ClassId::Single, 1, 2)),
         {"J", "Input 3 (J) must be a real, full double array."}},
        {"uint8 targets",
         1,
         goodCallWith(3, standin::zeros(ClassId::Uint8, 1, 2)),
         {"T", "Input 4 (T) must be a real, full double array."}},

        {"sparse points",
         1,
         goodCallWith(0, standin::asSparse(twoPoints())),
         {"X", "Input 1 (X) must be a real, full double matrix."}},
        {"complex points",
         1,
         goodCallWith(0, standin::asComplex(twoPoints())),
         {"X", "Input 1 (X) must be a real, full double matrix."}},
        {"sparse first numbers",
         1,
         goodCallWith(1, standin::asSparse(row({1, 2}))),
         {"I", "Input 2 (I) must be a real, full double array."}},
        {"complex second numbers",
         1,
         goodCallWith(2, standin::asComplex(row({2, 1}))),
         {"J", "Input 3 (J) must be a real, full double array."}},
        {"sparse targets",
         1,
         goodCallWith(3, standin::asSparse(row({20, 20}))),
         {"T", "Input 4 (T) must be a real, full double array."}},

        {"points with 2^31 columns", 1, goodCallWith(0, standin::shapeOnly(ClassId::Double, 0, kBeyond32Bits)),
         sizesX},
        {"points with 2^31 elements", 1, goodCallWith(0, standin::shapeOnly(ClassId::Double, 2, kBeyond32Bits / 2)),
         sizesX},
        {"first numbers with 2^31 elements",
         1,
         goodCallWith(1, standin::shapeOnly(ClassId::Double, kBeyond32Bits, 1)),
         {"I", "Input 2 (I) must have fewer than 2^31 elements."}},
        {"second numbers with 2^31 elements",
         1,
         goodCallWith(2, standin::shapeOnly(ClassId::Double, 1, kBeyond32Bits)),
         {"J", "Input 3 (J) must have fewer than 2^31 elements."}},
        {"targets with 2^31 elements",
         1,
         goodCallWith(3, standin::shapeOnly(ClassId::Double, kBeyond32Bits, 1)),
         {"T", "Input 4 (T) must have fewer than 2^31 elements."}},

        {"first numbers shorter than the targets",
         1,
         goodCallWith(1, row({1})),
         {"I", "Input 2 (I) must have at least as many elements as input 4 (T)."}},
        {"second numbers shorter than the targets",
         1,
         goodCallWith(2, row({})),
         {"J", "Input 3 (J) must have at least as many elements as input 4 (T)."}},

        // A pair list over points that do not exist.
        {"pairs but no points",
         1,
         goodCallWith(0, standin::zeros(ClassId::Double, 2, 0)),
         {"I", "Input 2 (I) element 1 is 1, but input 1 (X) has no columns to name."}},

        // Checks in their order: each call fails two checks, and the earlier one is reported.
        {"input count before output count", 3, {twoPoints()}, kInputCountMessage},
        {"output count before the class of the points",
         3,
         goodCallWith(0, standin::zeros(ClassId::Single, 2, 2)),
         {"nargout", "Too many output arguments."}},
        {"class of the points before the other classes",
         1,
         goodCallWithFirst(standin::zeros(ClassId::Single, 2, 2), standin::int32Column({1, 2})),
         {"X", "Input array must be of type double."}},
        {"storage of the points before the class of a later input",
         1,
         goodCallWithFirst(standin::asSparse(twoPoints()), standin::int32Column({1, 2})),
         {"X", "Input 1 (X) must be a real, full double matrix."}},
        {"class and storage of every input before sizes",
         1,
         goodCallWithFirst(standin::shapeOnly(ClassId::Double, 1, kBeyond32Bits), standin::asComplex(row({1, 2}))),
         {"I", "Input 2 (I) must be a real, full double array."}},
        {"sizes before lengths", 1,
         goodCallWithFirst(standin::shapeOnly(ClassId::Double, 1, kBeyond32Bits), row({1})), sizesX},
        {"lengths before index values",
         1,
         {twoPoints(), row({0, 0}), row({2}), row({20, 20})},
         {"J", "Input 3 (J) must have at least as many elements as input 4 (T)."}},
        {"first list before second list",
         1,
         {twoPoints(), row({1, 3}), row({0, 1}), row({20, 20})},
         pointNumberRefusal(2, 2, "3", 2)},
    };

    // Every value that truncates outside 1..2, in either list, as the last of the pairs.
    const struct {
        // The values sit on both sides of the range and beyond what int32 can hold. 4294967297 is
        // 2^32 + 1, whose low 32 bits read as 1, a valid point; it is refused only if the range is
        // tested on the double and not after a wrapping conversion. 0.5 is positive but truncates
        // to 0.
        double value;
        const char* text;
    } badValues[] = {{0.5, "0.5"},
                     {0.0, "0"},
                     {-0.0, "-0"},
                     {3.0, "3"},
                     {3.5, "3.5"},
                     {-1.0, "-1"},
                     {-1.5, "-1.5"},
                     {kNaN, "NaN"},
                     {kInf, "Inf"},
                     {-kInf, "-Inf"},
                     {2147483648.0, "2147483648"},
                     {-2147483648.0, "-2147483648"},
                     {-2147483649.0, "-2147483649"},
                     {4294967297.0, "4294967297"},
                     {1e300, "1e+300"},
                     {0.1, "0.1"}};
    for (const auto& bad : badValues) {
        // The bad value is put second, after a valid 1, so the message must name element 2 and the
        // check must get past a good value first.
        refusals.push_back({std::string("first number ") + bad.text, 1, goodCallWith(1, row({1, bad.value})),
                            pointNumberRefusal(2, 2, bad.text, 2)});
        refusals.push_back({std::string("second number ") + bad.text, 1, goodCallWith(2, row({2, bad.value})),
                            pointNumberRefusal(3, 2, bad.text, 2)});
    }

    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto result = standin::call(mexFunction, r.nlhs, r.inputs);
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        // The expected identifier is built from the function name and the tag, so a right message
        // under the wrong identifier still fails.
        EXPECT_EQ(testsupport::identifierOf("pairstress", r.refused), result.identifier);
        EXPECT_EQ(r.refused.message, result.message);
    }
}

TEST(PairStressEntry, AcceptsTheEdgesOfThePointRange)
{
    // 1 and the largest double below N+1 both name a point; nothing is refused.
    const double justBelowThree = 2.9999999999999996;
    // Doubles between 2 and 4 are 2^-51 apart, so this value is the last one before 3 and
    // truncates to 2. The lists therefore read 1, 2 and 2, 1, and the result must equal that of
    // whole numbers. A check for values up to N, instead of below N + 1, would refuse it.
    const auto result = standin::call(
        mexFunction, 2, {twoPoints(), row({1, justBelowThree}), row({justBelowThree, 1.0}), row({20, 20})});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({-15, -20, 15, 20}, result.outputs[0].values));
}

TEST(PairStressEntry, ChecksEveryIndexValueOfLongListsInOrder)
{
    // Lists of every length up to 70, so that values are checked both in the
    // blocks of several values at a time and one by one after them. Each bad
    // value at each position is found and named; when a list holds two, the
    // earlier is named, and when both lists hold one, input 2 is reported.
    // Values past the P-th are never checked.
    const Arg points = standin::matrix(2, 3, {0, 0, 3, 4, -1, 2.5});
    // X has three columns here, so 4.0 is the first value past the range and 0.999 lies just under
    // its lower edge.
    const struct {
        double value;
        const char* text;
    } badValues[] = {{0.0, "0"},
                     {-0.0, "-0"},
                     {0.999, "0.999"},
                     {4.0, "4"},
                     {4.5, "4.5"},
                     {kNaN, "NaN"},
                     {kInf, "Inf"},
                     {-kInf, "-Inf"},
                     {-2147483649.0, "-2147483649"},
                     {2147483648.0, "2147483648"}};
    for (int P = 1; P <= 70; ++P) {
        SCOPED_TRACE("P " + std::to_string(P));
        std::vector<double> I, J, T;
        for (int k = 0; k < P; ++k) {
            // Integer division makes runs of four equal first numbers: k = 0 to 3 give 1.5, 4 to 7
            // give 2.5, 8 to 11 give 3.5, and k = 12 returns to 1.5. Lists of 13 pairs or more
            // thus hold a second run of a point already seen.
            I.push_back(1 + k / 4 % 3 + 0.5);
            // Cycles through the three points with fractions on odd k: 1, 3.9999, 2, 1.9999, 3 and
            // so on. The largest value, 3.9999, is still below 4. Some pairs name the same point
            // twice, as at k = 0, where the squared distance is 0.
            J.push_back(1 + (k * 5) % 3 + (k % 2 == 0 ? 0.0 : 0.9999));
            T.push_back(0.25 * k);
        }
        std::vector<double> paddedI = I, paddedJ = J;
        // One extra element in each list that would be refused if it were checked. The call below
        // must succeed all the same, because T is not padded and its length sets the number of
        // pairs.
        paddedI.push_back(kNaN);
        paddedJ.push_back(0.0);
        const auto good = standin::call(mexFunction, 2, {points, row(paddedI), row(paddedJ), row(T)});
        ASSERT_TRUE(standin::succeededCleanly(good)) << good.message << good.misuse;
        // The reference gets the unpadded lists and the same coordinates as points above; the two
        // literals must be changed together.
        const reference::PairStress expected = reference::pairStressGradient({0, 0, 3, 4, -1, 2.5}, 2, 3, I, J, T);
        EXPECT_TRUE(sameBitsVector(expected.G, good.outputs[0].values));
        EXPECT_TRUE(sameBits(expected.stress, good.outputs[1].values[0]));

        for (int k = 0; k < P; ++k)
            for (const auto& bad : badValues) {
                SCOPED_TRACE(std::string("bad value ") + bad.text + " at " + std::to_string(k));
                std::vector<double> badI = I, badJ = J;
                badI[k] = bad.value;
                badJ[P - 1 - k] = bad.value;
                const auto inFirst = standin::call(mexFunction, 1, {points, row(badI), row(J), row(T)});
                EXPECT_TRUE(standin::refusedCleanly(inFirst)) << inFirst.misuse;
                EXPECT_EQ(pointNumberMessage(2, k + 1, bad.text, 3), inFirst.message);
                const auto inSecond = standin::call(mexFunction, 1, {points, row(I), row(badJ), row(T)});
                EXPECT_TRUE(standin::refusedCleanly(inSecond)) << inSecond.misuse;
                // Index P - 1 - k counted from 1 is element P - k.
                EXPECT_EQ(pointNumberMessage(3, P - k, bad.text, 3), inSecond.message);
                const auto inBoth = standin::call(mexFunction, 1, {points, row(badI), row(badJ), row(T)});
                EXPECT_TRUE(standin::refusedCleanly(inBoth)) << inBoth.misuse;
                EXPECT_EQ(pointNumberMessage(2, k + 1, bad.text, 3), inBoth.message);
                // At k = P - 1 the second fault would overwrite the first, leaving nothing to tell
                // apart.
                if (k + 1 < P) {
                    badI[P - 1] = -7.0;  // a later fault in the same list
                    const auto twice = standin::call(mexFunction, 1, {points, row(badI), row(J), row(T)});
                    // -7 is not among the bad values, so a report of the later fault would differ
                    // in its text as well as in its element number.
                    EXPECT_EQ(pointNumberMessage(2, k + 1, bad.text, 3), twice.message);
                }
            }
    }
}

TEST(PairStressEntry, NoPairsReadNothingOfTheLists)
{
    // With no targets the index lists are not read, whatever their length (J
    // has no stored elements at all) and however the host holds them.
    const auto result = standin::call(mexFunction, 2,
                                      {standin::asCompact(twoPoints()), standin::asCompact(row({0, 9})),
                                       standin::shapeOnly(ClassId::Double, 1, 2147483647u), row({})});
    // 2^31 - 1 elements is the longest list the size check lets through, and 0 and 9 name neither
    // of the two points. Success shows that with P = 0 neither list's values are checked.
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({0, 0, 0, 0}, result.outputs[0].values));
    EXPECT_TRUE(sameBits(0.0, result.outputs[1].values[0]));
}

TEST(PairStressEntry, CompactDoubleInputsAreReadWithoutLosingMemory)
{
    // Every input as the host holds a range, eye(n) or a permutation matrix.
    const std::vector<Arg> inputs = {twoPoints(), row({1, 2, 1}), row({2, 1, 2}), row({20, 20, 24})};
    // The same call with ordinary arrays is the baseline. Its pairs are those of the first test,
    // with targets 20, 20 and 24, so G is (-3, -4), (15, 20) and the stress 51.
    const auto plain = standin::call(mexFunction, 2, inputs);
    std::vector<Arg> compact;
    for (const Arg& arg : inputs)
        compact.push_back(standin::asCompact(arg));
    const auto result = standin::call(mexFunction, 2, compact);
    // The clean-success check matters as much as the values here, since the way the entry obtains
    // and gives back the data of compact inputs is what this test is about.
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector(plain.outputs[0].values, result.outputs[0].values));
    EXPECT_TRUE(sameBitsVector(plain.outputs[1].values, result.outputs[1].values));
}

}  // namespace
