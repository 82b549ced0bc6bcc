// The records blockknn's cluster worker reads and writes: every one a run of
// doubles in this machine's byte order, with a fixed header, so that each side
// checks every size before it allocates or reads anything more.
//
// The call (blockknn -> rank 0, a file): kCallHeader doubles
//     magic, version, m, n, k, self, threads, blocks, queries, timeout, held, 0
// then `blocks` block sizes, `queries` query point numbers (1-based, block by
// block) and the m x n points, column-major.
//
// The results (rank 0 -> blockknn, a file written record by record, each
// flushed as it is complete): kRecordHeader doubles
//     magic, kind, a, b, c, d
// and for kind `block` (a = block number, 1-based; b = host; c = rows k;
// d = queries nq) 2*k*nq doubles more, the neighbours then the distances,
// each k x nq column-major; for `hostName` (a = host, b = characters L) L
// doubles, the name's character codes; for `lost` (a = host, b = reason,
// c = a detail number, d = blocks it held) and `started` (a = hosts) and
// `finished` (a = blocks answered, b = blocks no host answered) nothing more.
//
// Between the ranks (messages of doubles): rank 0 sends a block as
//     block number, nq, nq query numbers
// and a worker answers with
//     block number, nq, k, k*nq neighbours, k*nq distances
// or, when it cannot compute the block, block number, -1, a failure code.
#ifndef NBKERNELS_BLOCKKNN_WORKER_RECORDS_H
#define NBKERNELS_BLOCKKNN_WORKER_RECORDS_H

#include <cstdint>
#include <vector>

namespace worker {

constexpr double kMagic = 1312901975;  // "NBKW" read as a number
constexpr double kVersion = 1;
constexpr int64_t kCallHeader = 12;
constexpr int64_t kRecordHeader = 6;
constexpr int64_t kAnswerHeader = 3;
constexpr int64_t kBlockHeader = 2;
constexpr int64_t kMostNameLength = 255;

enum CallField {
    CALL_MAGIC,
    CALL_VERSION,
    CALL_M,
    CALL_N,
    CALL_K,
    CALL_SELF,
    CALL_THREADS,
    CALL_BLOCKS,
    CALL_QUERIES,
    CALL_TIMEOUT,
    CALL_HELD,
    CALL_RESERVED
};

enum class RecordKind { started = 1, hostName = 2, block = 3, lost = 4, finished = 5 };

// Why rank 0 gave a host up (the `lost` record's reason).
enum class LostReason {
    silent = 1,     // did not answer a block within the timeout of being handed it
    malformed = 2,  // sent a message of another size, tag or content than asked
    failed = 3,     // reported that it could not compute a block
    broken = 4      // its messages could not be received (an MPI error)
};

// The sizes of a call, checked: every count whole and within int32_t, every
// product of them within what the kernel takes.
struct CallSizes {
    int32_t m = 0, n = 0, k = 0;
    bool self = false;
    int32_t threads = 0;  // 0: every core of the host
    int32_t blocks = 0;
    int32_t queries = 0;
    int32_t mostPerBlock = 0;  // the largest block's queries
    double timeout = 0;        // seconds; +Inf for none
    int32_t held = 1;          // blocks a host holds at once
};

// Reads the sizes from a call's header (kCallHeader doubles). False, with
// `why` set to a sentence, when any is out of range.
//   header  [in]  kCallHeader doubles
//   sizes   [out] written when the result is true (mostPerBlock left 0)
//   why     [out] a sentence when the result is false
bool readCallHeader(const double* header, CallSizes& sizes, const char*& why);

// Checks the block sizes and query numbers of a call against its header and
// sets sizes.mostPerBlock.
//   blockSizes    [in] sizes.blocks doubles
//   queryNumbers  [in] sizes.queries doubles
bool checkCallBlocks(const double* blockSizes, const double* queryNumbers, CallSizes& sizes, const char*& why);

// The doubles of a worker's answer to a block of nq queries.
int64_t answerLength(int32_t k, int32_t nq);

// Checks a worker's answer of `length` doubles against the block it was
// handed (its number and nq) and the call's k: header fields equal, length
// exactly answerLength. A failure report (nq field -1) is not an answer.
//   answer  [in] length doubles
bool answerFits(const double* answer, int64_t length, double blockNumber, int32_t nq, int32_t k);

// Checks a block as a worker receives it: nq within 1..mostPerBlock, the
// length exactly kBlockHeader + nq, each query number whole within 1..n.
//   message  [in] length doubles
bool blockFits(const double* message, int64_t length, const CallSizes& sizes);

// A host's name as rank 0 records it: at most kMostNameLength characters,
// letters, digits and . - _ only (anything else becomes '?').
//   text  [in] length bytes, not necessarily terminated
std::vector<double> sanitisedName(const char* text, int64_t length);

}  // namespace worker

#endif
