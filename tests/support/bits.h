// Bit-exact comparison of doubles as GoogleTest assertions (over
// support/same_bits.h) and seeded generators of awkward values, shared by the
// C++ tests.
#ifndef NBKERNELS_TESTS_SUPPORT_BITS_H
#define NBKERNELS_TESTS_SUPPORT_BITS_H

#include <gtest/gtest.h>

#include "support/same_bits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace testsupport {

inline ::testing::AssertionResult sameBitsArray(const double* expected, const double* actual, size_t count)
{
    const size_t i = firstDifference(expected, actual, count);
    if (i < count) {
        std::ostringstream out;
        out.precision(17);
        out << "element " << i << ": expected " << expected[i] << " (0x" << std::hex << bitsOf(expected[i])
            << std::dec << "), got " << actual[i] << " (0x" << std::hex << bitsOf(actual[i]) << ")";
        return ::testing::AssertionFailure() << out.str();
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameBitsVector(const std::vector<double>& expected,
                                                 const std::vector<double>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
            << "sizes differ: expected " << expected.size() << ", got " << actual.size();
    return sameBitsArray(expected.data(), actual.data(), expected.size());
}

// Same 64 bits, NaN sign and payload included: how one instruction set's
// result is compared with another's.
inline ::testing::AssertionResult identicalBitsVector(const std::vector<double>& expected,
                                                      const std::vector<double>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
            << "sizes differ: expected " << expected.size() << ", got " << actual.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (bitsOf(expected[i]) != bitsOf(actual[i])) {
            std::ostringstream out;
            out << "element " << i << ": expected 0x" << std::hex << bitsOf(expected[i]) << ", got 0x"
                << bitsOf(actual[i]);
            return ::testing::AssertionFailure() << out.str();
        }
    return ::testing::AssertionSuccess();
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The double with the given bits.
inline double fromBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// NaNs of both signs: quiet without and with payloads (Octave's NA among
// them), and signalling ones, which an operation turns quiet.
inline const std::vector<double>& variousNaNs()
{
    static const std::vector<double> nans = {fromBits(0x7ff8000000000000), fromBits(0xfff8000000000000),
                                             fromBits(0x7ff00000000007a2), fromBits(0x7ff8000000000123),
                                             fromBits(0xfff80000000abcde), fromBits(0x7ff4000000000001),
                                             fromBits(0xfff0000000000777)};
    return nans;
}

// Seeded source of doubles that mixes ordinary values with the awkward ones:
// repeated small integers (ties), signed zeros, infinities, NaN, huge and tiny.
class AwkwardDoubles {
public:
    explicit AwkwardDoubles(uint32_t seed) : engine_(seed) { }

    // A value drawn from the mixture; `special` is the chance of a
    // non-finite value (NaN or an infinity).
    double next(double special = 0.05)
    {
        const double u = uniform_(engine_);
        if (u < special / 2)
            return pick({kNaN, -kNaN});
        if (u < special)
            return pick({kInf, -kInf});
        if (u < special + 0.10)
            return pick({0.0, -0.0});
        if (u < special + 0.35)
            return static_cast<double>(smallInt_(engine_));  // ties
        if (u < special + 0.40)
            return pick({1e300, -1e300, 1e-300, 5e-324, 1e16, -1e16});
        return normal_(engine_);
    }

    // NaN of any sign and payload (variousNaNs) with chance nanShare, and
    // otherwise next(): inputs on which two NaN operands often meet.
    double nextWithNaNs(double nanShare)
    {
        if (uniform_(engine_) < nanShare) {
            const std::vector<double>& nans = variousNaNs();
            return nans[std::uniform_int_distribution<size_t>(0, nans.size() - 1)(engine_)];
        }
        return next();
    }

    // A finite value: ties, signed zeros and ordinary values only.
    double nextFinite()
    {
        const double u = uniform_(engine_);
        if (u < 0.10)
            return pick({0.0, -0.0});
        if (u < 0.35)
            return static_cast<double>(smallInt_(engine_));
        return normal_(engine_);
    }

    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    double uniform() { return uniform_(engine_); }
    std::mt19937& engine() { return engine_; }

private:
    double pick(std::initializer_list<double> values)
    {
        const int i = std::uniform_int_distribution<int>(0, static_cast<int>(values.size()) - 1)(engine_);
        return *(values.begin() + i);
    }

    std::mt19937 engine_;
    std::uniform_real_distribution<double> uniform_{0.0, 1.0};
    std::normal_distribution<double> normal_{0.0, 3.0};
    std::uniform_int_distribution<int> smallInt_{-3, 3};
};

}  // namespace testsupport

#endif
