// The checks of the worker's records (worker_records.h).
#include "worker_records.h"

#include <cmath>
#include <limits>

#include "common/worker_threads.h"

namespace worker {

namespace {

constexpr double kMostInt32 = std::numeric_limits<int32_t>::max();

// A whole number from `low` to `high`.
bool isWhole(double v, double low, double high)
{
    // NaN fails the first comparison and an infinity one of the bounds, so a value that passes can
    // be cast to an integer.
    return v >= low && v <= high && v == std::floor(v);
}

}  // namespace

bool readCallHeader(const double* header, CallSizes& sizes, const char*& why)
{
    if (header[CALL_MAGIC] != kMagic || header[CALL_VERSION] != kVersion) {
        why = "the call is not one of this version of the worker";
        return false;
    }
    const double m = header[CALL_M], n = header[CALL_N], k = header[CALL_K];
    if (!isWhole(m, 0, kMostInt32) || !isWhole(n, 1, kMostInt32) || !isWhole(k, 1, kMostInt32)) {
        why = "the call's m, n or k is out of range";
        return false;
    }
    // The product is taken in double, where it cannot overflow: m = 100000 and n = 30000 give 3e9,
    // above 2147483647, and are refused.
    if (m * n > kMostInt32 || !(header[CALL_SELF] == 0 || header[CALL_SELF] == 1)
        || !isWhole(header[CALL_THREADS], 0, kMostWorkers)) {
        why = "the call's points, self or threads are out of range";
        return false;
    }
    // The negated comparison refuses a NaN timeout as well as zero and negative ones; +Inf passes.
    if (!isWhole(header[CALL_BLOCKS], 0, kMostInt32) || !isWhole(header[CALL_QUERIES], 0, kMostInt32)
        || !(header[CALL_TIMEOUT] > 0) || !isWhole(header[CALL_HELD], 1, 64)) {
        why = "the call's blocks, queries, timeout or held blocks are out of range";
        return false;
    }
    sizes.m = static_cast<int32_t>(m);
    sizes.n = static_cast<int32_t>(n);
    sizes.k = static_cast<int32_t>(k);
    sizes.self = header[CALL_SELF] == 1;
    sizes.threads = static_cast<int32_t>(header[CALL_THREADS]);
    sizes.blocks = static_cast<int32_t>(header[CALL_BLOCKS]);
    sizes.queries = static_cast<int32_t>(header[CALL_QUERIES]);
    sizes.timeout = header[CALL_TIMEOUT];
    sizes.held = static_cast<int32_t>(header[CALL_HELD]);
    // checkCallBlocks fills this in later; until then blockFits refuses every block, since no nq
    // lies within 1..0.
    sizes.mostPerBlock = 0;
    return true;
}

bool checkCallBlocks(const double* blockSizes, const double* queryNumbers, CallSizes& sizes, const char*& why)
{
    double total = 0;
    int32_t most = 0;
    for (int32_t b = 0; b < sizes.blocks; ++b) {
        const double nq = blockSizes[b];
        if (!isWhole(nq, 1, kMostInt32) || nq * sizes.k > kMostInt32) {
            why = "a block's size is out of range";
            return false;
        }
        total += nq;
        if (nq > most)
            most = static_cast<int32_t>(nq);
    }
    // Each size is at least 1, so a sum beyond int32_t can never come back to match; with no
    // blocks, only zero queries pass.
    if (total != sizes.queries) {
        why = "the block sizes do not add up to the queries";
        return false;
    }
    for (int32_t q = 0; q < sizes.queries; ++q) {
        if (!isWhole(queryNumbers[q], 1, sizes.n)) {
            why = "a query number is not a point number";
            return false;
        }
    }
    sizes.mostPerBlock = most;
    return true;
}

int64_t answerLength(int32_t k, int32_t nq)
{
    // Widened before multiplying, as k * nq may come near 2147483647 and twice that does not fit
    // int32_t; k = 5 and nq = 100 give 3 + 1000 = 1003.
    return kAnswerHeader + 2 * static_cast<int64_t>(k) * nq;
}

bool answerFits(const double* answer, int64_t length, double blockNumber, int32_t nq, int32_t k)
{
    return length == answerLength(k, nq) && answer[0] == blockNumber && answer[1] == nq && answer[2] == k;
}

bool blockFits(const double* message, int64_t length, const CallSizes& sizes)
{
    // The order matters: the length is tested before message[0] and message[1] are read, and nq's
    // range before its cast; nq = 3 needs a length of 5.
    if (length < kBlockHeader || !isWhole(message[0], 1, sizes.blocks)
        || !isWhole(message[1], 1, sizes.mostPerBlock) || length != kBlockHeader + static_cast<int64_t>(message[1]))
        return false;
    for (int64_t q = kBlockHeader; q < length; ++q) {
        if (!isWhole(message[q], 1, sizes.n))
            return false;
    }
    return true;
}

std::vector<double> sanitisedName(const char* text, int64_t length)
{
    std::vector<double> name;
    // The bounds are tested before text[i], so an unterminated name is not read past its length.
    for (int64_t i = 0; i < length && i < kMostNameLength && text[i] != '\0'; ++i) {
        const char c = text[i];
        // Explicit ranges keep the result independent of the locale; each byte of a UTF-8
        // character beyond ASCII becomes its own '?'.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
        name.push_back(plain ? c : '?');
    }
    return name;
}

}  // namespace worker
