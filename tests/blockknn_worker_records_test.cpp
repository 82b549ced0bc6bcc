// The checks rank 0 and the hosts make of the worker's records and messages
// (blockknn/worker/worker_records.h): what fits passes, every field out of
// range fails.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "blockknn/worker/worker_records.h"

namespace {

using worker::CallSizes;

std::vector<double> goodHeader()
{
    // magic, version, m, n, k, self, threads, blocks, queries, timeout, held, 0
    return {worker::kMagic, worker::kVersion, 3, 100, 5, 0, 2, 2, 7, 30, 2, 0};
}

TEST(WorkerRecords, CallHeaderFieldsOutOfRange)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int field;
        double value;
        bool ok;
    };
    const Case cases[] = {
        {worker::CALL_MAGIC, 1, false},   {worker::CALL_VERSION, 2, false},  {worker::CALL_M, -1, false},
        {worker::CALL_M, 0, true},        {worker::CALL_M, 2.5, false},      {worker::CALL_N, 0, false},
        {worker::CALL_N, nan, false},     {worker::CALL_N, 3e9, false},      {worker::CALL_K, 0, false},
        {worker::CALL_SELF, 0.5, false},  {worker::CALL_SELF, 1, true},      {worker::CALL_THREADS, 1025, false},
        {worker::CALL_THREADS, 0, true},  {worker::CALL_BLOCKS, -1, false},  {worker::CALL_QUERIES, inf, false},
        {worker::CALL_TIMEOUT, 0, false}, {worker::CALL_TIMEOUT, inf, true}, {worker::CALL_TIMEOUT, nan, false},
        {worker::CALL_HELD, 0, false},    {worker::CALL_HELD, 65, false},
    };
    for (const Case& c : cases) {
        std::vector<double> header = goodHeader();
        header[static_cast<size_t>(c.field)] = c.value;
        CallSizes sizes;
        const char* why = nullptr;
        EXPECT_EQ(worker::readCallHeader(header.data(), sizes, why), c.ok)
            << "field " << c.field << " = " << c.value;
        EXPECT_EQ(why == nullptr, c.ok);
    }
    // m * n must stay a count MPI can send in one message.
    std::vector<double> header = goodHeader();
    header[worker::CALL_M] = 65536;
    header[worker::CALL_N] = 65536;
    CallSizes sizes;
    const char* why = nullptr;
    EXPECT_FALSE(worker::readCallHeader(header.data(), sizes, why));
}

TEST(WorkerRecords, CallBlocksAddUpAndNamePoints)
{
    const std::vector<double> header = goodHeader();
    CallSizes sizes;
    const char* why = nullptr;
    ASSERT_TRUE(worker::readCallHeader(header.data(), sizes, why));
    const std::vector<double> queries = {1, 2, 3, 100, 5, 6, 7};
    struct Case {
        std::vector<double> blocks;
        std::vector<double> queries;
        bool ok;
    };
    const Case cases[] = {
        {{4, 3}, queries, true},
        {{4, 2}, queries, false},                  // do not add up
        {{0, 7}, queries, false},                  // an empty block
        {{3.5, 3.5}, queries, false},              // not whole
        {{4, 3}, {1, 2, 3, 101, 5, 6, 7}, false},  // past n
        {{4, 3}, {1, 2, 0, 4, 5, 6, 7}, false},    // below 1
    };
    for (const Case& c : cases) {
        CallSizes s = sizes;
        EXPECT_EQ(worker::checkCallBlocks(c.blocks.data(), c.queries.data(), s, why), c.ok);
        if (c.ok) {
            EXPECT_EQ(s.mostPerBlock, 4);
        }
    }
}

TEST(WorkerRecords, AnswerMustMatchTheBlockHandedOut)
{
    const int32_t k = 2, nq = 3;
    std::vector<double> answer(static_cast<size_t>(worker::answerLength(k, nq)), 0.0);
    answer[0] = 9;
    answer[1] = nq;
    answer[2] = k;
    const int64_t length = static_cast<int64_t>(answer.size());
    EXPECT_EQ(length, 3 + 2 * k * nq);
    EXPECT_TRUE(worker::answerFits(answer.data(), length, 9, nq, k));
    EXPECT_FALSE(worker::answerFits(answer.data(), length, 8, nq, k));      // another block
    EXPECT_FALSE(worker::answerFits(answer.data(), length - 1, 9, nq, k));  // short
    EXPECT_FALSE(worker::answerFits(answer.data(), length, 9, nq + 1, k));  // other sizes
    EXPECT_FALSE(worker::answerFits(answer.data(), length, 9, nq, k + 1));
    answer[1] = -1;
    EXPECT_FALSE(worker::answerFits(answer.data(), length, 9, nq, k));
}

TEST(WorkerRecords, BlockMessageChecked)
{
    CallSizes sizes;
    sizes.n = 10;
    sizes.blocks = 4;
    sizes.mostPerBlock = 3;
    struct Case {
        std::vector<double> message;
        bool ok;
    };
    const Case cases[] = {
        {{2, 3, 1, 5, 10}, true},    {{2, 3, 1, 5}, false},  // shorter than it says
        {{2, 2, 1, 5, 10}, false},                           // longer
        {{5, 1, 1}, false},                                  // no such block
        {{1, 4, 1, 2, 3, 4}, false},                         // larger than the largest block
        {{1, 1, 11}, false},                                 // not a point
        {{1, 1, 0.5}, false},        {{1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(worker::blockFits(c.message.data(), static_cast<int64_t>(c.message.size()), sizes), c.ok);
}

TEST(WorkerRecords, HostNameSanitised)
{
    const char text[] = "node-1.lan\x1b[2J;rm";
    const std::vector<double> name = worker::sanitisedName(text, sizeof text - 1);
    std::string back(name.begin(), name.end());
    EXPECT_EQ(back, "node-1.lan??2J?rm");
    const std::string longName(400, 'a');
    EXPECT_EQ(worker::sanitisedName(longName.data(), 400).size(), static_cast<size_t>(worker::kMostNameLength));
}

}  // namespace
