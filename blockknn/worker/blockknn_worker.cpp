// blockknn_worker CALL RESULTS: blockknn's blocks on an MPI job.
//
// Rank 0 runs on the client's machine, started there by blockknn through
// mpirun: it reads the call (points, block sizes, query numbers) from the file
// CALL, broadcasts the sizes and the points to every other rank, hands the
// blocks out as the ranks ask for work (each rank holds up to `held` at a
// time), and writes each answer to the file RESULTS as it comes, one record
// each, flushed (worker_records.h). The other ranks, one per host, compute
// the blocks with the knnblock kernel and send the lists back. Rank 0 takes
// nothing from another rank that it has not checked: a message's size (from
// its envelope, before it is received), tag and header against the block it
// handed out, into a buffer no larger than the largest block's outputs (a
// larger message is never received);
// the values themselves blockknn checks. A host that has not answered a block
// within the call's timeout of being handed it, or sends anything else, is given up
// (a `lost` record) and its blocks go to the hosts left; when none is left,
// rank 0 ends with the blocks still owed, which blockknn runs itself.
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <thread>
#include <vector>

#include "blockknn/worker/worker_records.h"
#include "common/worker_threads.h"
#include "knnblock/nearest_neighbours.h"

namespace {

enum Tag { TAG_BLOCK = 1, TAG_STOP = 2, TAG_ANSWER = 3, TAG_NAME = 4 };
enum Argument { ARG_PROGRAM, ARG_CALL, ARG_RESULTS, ARGUMENT_COUNT };
// A worker's failure codes (the answer's third number when its nq is -1).
enum Failure { FAIL_BLOCK = 1, FAIL_MEMORY = 2, FAIL_THREADS = 3 };

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ends this process when the one that started it (mpirun for rank 0, Open
// MPI's daemon on a host) has gone: blockknn ends mpirun by its pid when it
// gives a job up, and a rank left behind must not wait on.
void endWithParent()
{
    static const pid_t parent = getppid();
    if (getppid() != parent)
        _exit(3);
}

// Waits for REQUEST, a little at a time (no core kept spinning), ending
// with the parent.
int waitFor(MPI_Request& request, MPI_Status* status)
{
    for (;;) {
        int flag = 0;
        const int error = MPI_Test(&request, &flag, status);
        if (error != MPI_SUCCESS || flag)
            return error;
        endWithParent();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The call as rank 0 read it from its file.
struct Call {
    worker::CallSizes sizes;
    std::vector<double> header, blockSizes, queryNumbers, points;
    std::vector<int64_t> firstQuery;  // per block, its first place in queryNumbers
};

bool readExactly(std::FILE* file, std::vector<double>& into, int64_t count)
{
    into.resize(static_cast<size_t>(count));
    return count == 0 || std::fread(into.data(), sizeof(double), into.size(), file) == into.size();
}

// Reads and checks the call file; false with `why` set when it is not a call.
bool readCall(const char* path, Call& call, const char*& why)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        why = "the call file cannot be opened";
        return false;
    }
    bool ok = readExactly(file, call.header, worker::kCallHeader);
    ok = ok && worker::readCallHeader(call.header.data(), call.sizes, why);
    const worker::CallSizes& s = call.sizes;
    ok = ok && readExactly(file, call.blockSizes, s.blocks) && readExactly(file, call.queryNumbers, s.queries)
        && readExactly(file, call.points, static_cast<int64_t>(s.m) * s.n);
    ok = ok && worker::checkCallBlocks(call.blockSizes.data(), call.queryNumbers.data(), call.sizes, why);
    if (ok && std::fgetc(file) != EOF) {
        why = "the call file is longer than its header says";
        ok = false;
    }
    std::fclose(file);
    if (!ok && why == nullptr)
        why = "the call file is shorter than its header says";
    int64_t first = 0;
    for (double nq : call.blockSizes) {
        call.firstQuery.push_back(first);
        first += static_cast<int64_t>(nq);
    }
    return ok;
}

// The results file, a record at a time.
class Results {
public:
    explicit Results(const char* path) : file_(std::fopen(path, "wb")) { }
    ~Results()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    bool open() const { return file_ != nullptr; }
    void write(worker::RecordKind kind, double a, double b = 0, double c = 0, double d = 0,
               const double* payload = nullptr, int64_t count = 0)
    {
        const double header[worker::kRecordHeader] = {worker::kMagic, static_cast<double>(kind), a, b, c, d};
        std::fwrite(header, sizeof(double), worker::kRecordHeader, file_);
        if (count > 0)
            std::fwrite(payload, sizeof(double), static_cast<size_t>(count), file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_;
};

// Rank 0's view of one host (rank).
struct Host {
    bool live = true;
    bool named = false;
    std::vector<int32_t> held;              // blocks handed out, not yet answered
    Clock::time_point heard;                // its last message
    std::vector<Clock::time_point> handed;  // when each held block was handed out
    std::vector<double> inbox;              // where its messages are received
};

struct PendingSend {
    std::vector<double> message;
    MPI_Request request = MPI_REQUEST_NULL;
};

class Scheduler {
public:
    Scheduler(const Call& call, MPI_Comm comm, int hosts, Results& results)
            : call_(call), comm_(comm), results_(results), hosts_(static_cast<size_t>(hosts) + 1),
              done_(static_cast<size_t>(call.sizes.blocks), false)
    {
        for (int32_t b = 0; b < call.sizes.blocks; ++b)
            queue_.push_back(b);
        const int64_t inbox = std::max<int64_t>(worker::answerLength(call.sizes.k, call.sizes.mostPerBlock),
                                                worker::kMostNameLength + 1);
        for (int r = 1; r <= hosts; ++r) {
            hosts_[r].inbox.resize(static_cast<size_t>(inbox));
            hosts_[r].heard = Clock::now();
        }
    }

    // Runs until every block is answered or no host is left; true when no
    // host was given up.
    bool run(std::vector<MPI_Request>& broadcasts)
    {
        handOut();
        while (answered_ < call_.sizes.blocks && liveHosts() > 0) {
            bool busy = false;
            int flag = 0;
            MPI_Testall(static_cast<int>(broadcasts.size()), broadcasts.data(), &flag, MPI_STATUSES_IGNORE);
            for (size_t r = 1; r < hosts_.size(); ++r)
                busy = receiveFrom(static_cast<int>(r)) || busy;
            for (size_t r = 1; r < hosts_.size(); ++r) {
                Host& h = hosts_[r];
                // Every block is due within the timeout of being handed out,
                // however the host spends it (stopped, cut off, or sending
                // its answer a trickle at a time).
                if (h.live && !h.held.empty() && secondsSince(h.handed.front()) > call_.sizes.timeout)
                    giveUp(static_cast<int>(r), worker::LostReason::silent, secondsSince(h.handed.front()));
            }
            handOut();
            completeSends();
            endWithParent();
            if (!busy)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        results_.write(worker::RecordKind::finished, answered_, call_.sizes.blocks - answered_);
        return liveHosts() == static_cast<int>(hosts_.size()) - 1;
    }

    // Tells every host to stop and waits for the messages to go, at most
    // the timeout.
    void stopHosts()
    {
        for (size_t r = 1; r < hosts_.size(); ++r) {
            sends_.emplace_back();
            MPI_Isend(nullptr, 0, MPI_DOUBLE, static_cast<int>(r), TAG_STOP, comm_, &sends_.back().request);
        }
        const Clock::time_point start = Clock::now();
        while (!sends_.empty() && secondsSince(start) < std::min(call_.sizes.timeout, 10.0)) {
            completeSends();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    int liveHosts() const
    {
        int live = 0;
        for (size_t r = 1; r < hosts_.size(); ++r)
            live += hosts_[r].live;
        return live;
    }

    void giveUp(int r, worker::LostReason reason, double detail)
    {
        Host& h = hosts_[r];
        results_.write(worker::RecordKind::lost, r, static_cast<double>(reason), detail,
                       static_cast<double>(h.held.size()));
        for (auto b = h.held.rbegin(); b != h.held.rend(); ++b) {
            if (!done_[static_cast<size_t>(*b)])
                queue_.push_front(*b);
        }
        h.held.clear();
        h.handed.clear();
        h.live = false;
    }

    // Takes the message rank r sent, if one has come; true when one had.
    bool receiveFrom(int r)
    {
        Host& h = hosts_[r];
        if (!h.live)
            return false;
        // The message's envelope first (its source, tag and size), then the
        // message itself, only when it fits the inbox: a longer one is never
        // received (its data stays with its sender), and the host is given up.
        int flag = 0;
        MPI_Status status;
        MPI_Message message;
        int error = MPI_Improbe(r, MPI_ANY_TAG, comm_, &flag, &message, &status);
        if (error == MPI_SUCCESS && !flag)
            return false;
        int count = 0;
        if (error == MPI_SUCCESS)
            error = MPI_Get_count(&status, MPI_DOUBLE, &count);
        if (error != MPI_SUCCESS) {
            giveUp(r, worker::LostReason::broken, error);
            return true;
        }
        if (count == MPI_UNDEFINED || count > static_cast<int>(h.inbox.size())) {
            giveUp(r, worker::LostReason::malformed, -1);
            return true;
        }
        error = MPI_Mrecv(h.inbox.data(), count, MPI_DOUBLE, &message, &status);
        if (error != MPI_SUCCESS) {
            giveUp(r, worker::LostReason::broken, error);
            return true;
        }
        h.heard = Clock::now();
        if (status.MPI_TAG == TAG_NAME && !h.named) {
            h.named = true;
            std::vector<char> text;
            for (int i = 0; i < count; ++i) {
                const double c = h.inbox[static_cast<size_t>(i)];
                text.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
            }
            const std::vector<double> name = worker::sanitisedName(text.data(), count);
            results_.write(worker::RecordKind::hostName, r, static_cast<double>(name.size()), 0, 0, name.data(),
                           static_cast<int64_t>(name.size()));
            return true;
        }
        if (status.MPI_TAG == TAG_ANSWER && count == worker::kAnswerHeader && h.inbox[1] == -1) {
            giveUp(r, worker::LostReason::failed, h.inbox[2]);
            return true;
        }
        const auto at = std::find_if(h.held.begin(), h.held.end(), [&](int32_t b) { return b + 1 == h.inbox[0]; });
        if (status.MPI_TAG != TAG_ANSWER || count < worker::kAnswerHeader || at == h.held.end()
            || !worker::answerFits(h.inbox.data(), count, *at + 1,
                                   static_cast<int32_t>(call_.blockSizes[static_cast<size_t>(*at)]),
                                   call_.sizes.k)) {
            giveUp(r, worker::LostReason::malformed, count);
            return true;
        }
        const int32_t b = *at;
        h.handed.erase(h.handed.begin() + (at - h.held.begin()));
        h.held.erase(at);
        if (!done_[static_cast<size_t>(b)]) {
            done_[static_cast<size_t>(b)] = true;
            ++answered_;
            results_.write(worker::RecordKind::block, b + 1, r, call_.sizes.k,
                           call_.blockSizes[static_cast<size_t>(b)], h.inbox.data() + worker::kAnswerHeader,
                           count - worker::kAnswerHeader);
        }
        return true;
    }

    // Every idle host gets a block; a host gets more (up to `held`, so that
    // its next block is there when it finishes one) only while more blocks
    // wait than there are hosts, so that no block waits behind another at
    // the end while a host is idle.
    void handOut()
    {
        for (int32_t most = 1; most <= call_.sizes.held; ++most) {
            if (most > 1 && static_cast<int>(queue_.size()) <= liveHosts())
                return;
            handOutUpTo(most);
        }
    }

    void handOutUpTo(int32_t most)
    {
        for (size_t r = 1; r < hosts_.size() && !queue_.empty(); ++r) {
            Host& h = hosts_[r];
            while (h.live && static_cast<int32_t>(h.held.size()) < most && !queue_.empty()) {
                const int32_t b = queue_.front();
                queue_.pop_front();
                if (done_[static_cast<size_t>(b)])
                    continue;
                h.held.push_back(b);
                h.handed.push_back(Clock::now());
                const int64_t nq = static_cast<int64_t>(call_.blockSizes[static_cast<size_t>(b)]);
                sends_.emplace_back();
                PendingSend& send = sends_.back();
                send.message.push_back(b + 1);
                send.message.push_back(static_cast<double>(nq));
                const double* q = call_.queryNumbers.data() + call_.firstQuery[static_cast<size_t>(b)];
                send.message.insert(send.message.end(), q, q + nq);
                MPI_Isend(send.message.data(), static_cast<int>(send.message.size()), MPI_DOUBLE,
                          static_cast<int>(r), TAG_BLOCK, comm_, &send.request);
            }
        }
    }

    // Frees the buffers of sends that have gone.
    void completeSends()
    {
        for (auto s = sends_.begin(); s != sends_.end();) {
            int flag = 0;
            MPI_Test(&s->request, &flag, MPI_STATUS_IGNORE);
            s = flag ? sends_.erase(s) : std::next(s);
        }
    }

    const Call& call_;
    MPI_Comm comm_;
    Results& results_;
    std::vector<Host> hosts_;
    std::vector<bool> done_;
    std::deque<int32_t> queue_;
    std::list<PendingSend> sends_;
    int32_t answered_ = 0;
};

// Rank 0: the call from its file, the blocks to the hosts, the answers to
// the results file. The exit status is 0 when the results file says all.
int runClient(int argc, char** argv, MPI_Comm comm, int hosts)
{
    if (argc != ARGUMENT_COUNT) {
        std::fprintf(stderr, "blockknn_worker: usage: blockknn_worker CALL RESULTS\n");
        MPI_Abort(comm, 2);
    }
    Call call;
    const char* why = nullptr;
    if (!readCall(argv[ARG_CALL], call, why)) {
        std::fprintf(stderr, "blockknn_worker: %s\n", why);
        MPI_Abort(comm, 2);
    }
    Results results(argv[ARG_RESULTS]);
    if (!results.open()) {
        std::fprintf(stderr, "blockknn_worker: the results file cannot be written\n");
        MPI_Abort(comm, 2);
    }
    results.write(worker::RecordKind::started, hosts);
    // The sizes every host needs, the largest block in place of the spare field.
    std::vector<double> sizes = call.header;
    sizes[worker::CALL_RESERVED] = call.sizes.mostPerBlock;
    std::vector<MPI_Request> broadcasts(2, MPI_REQUEST_NULL);
    MPI_Ibcast(sizes.data(), static_cast<int>(sizes.size()), MPI_DOUBLE, 0, comm, &broadcasts[0]);
    MPI_Ibcast(call.points.data(), static_cast<int>(call.points.size()), MPI_DOUBLE, 0, comm, &broadcasts[1]);
    Scheduler scheduler(call, comm, hosts, results);
    if (scheduler.run(broadcasts)) {
        int flag = 0;
        MPI_Testall(2, broadcasts.data(), &flag, MPI_STATUSES_IGNORE);
        scheduler.stopHosts();
        MPI_Finalize();
        return 0;
    }
    // A host given up may be stopped or cut off, and would hold up the
    // job's end: blockknn, which has every record it needs, ends mpirun.
    std::fflush(nullptr);
    MPI_Abort(comm, 0);
    return 0;
}

// An answer on its way to rank 0 while the host computes the next block:
// one at a time, so a host holds at most two answers.
struct Outbox {
    std::vector<double> message;
    MPI_Request request = MPI_REQUEST_NULL;

    void send(std::vector<double>&& answer, MPI_Comm comm)
    {
        waitFor(request, MPI_STATUS_IGNORE);
        message = std::move(answer);
        MPI_Isend(message.data(), static_cast<int>(message.size()), MPI_DOUBLE, 0, TAG_ANSWER, comm, &request);
    }
};

// Sends rank 0 the answer to one block, or a failure report.
void answerBlock(const std::vector<double>& message, const worker::CallSizes& sizes,
                 const std::vector<double>& points, int32_t threads, MPI_Comm comm, Outbox& outbox)
{
    const int32_t nq = static_cast<int32_t>(message[1]);
    std::vector<double> answer;
    NeighbourStatus status = NeighbourStatus::outOfMemory;
    try {
        answer.assign(static_cast<size_t>(worker::answerLength(sizes.k, nq)), 0.0);
        const int64_t entries = static_cast<int64_t>(sizes.k) * nq;
        status =
            nearestNeighbours(points.data(), sizes.m, sizes.n, points.data(), message.data() + worker::kBlockHeader,
                              nq, !sizes.self, sizes.k, threads, answer.data() + worker::kAnswerHeader,
                              answer.data() + worker::kAnswerHeader + entries);
    } catch (const std::bad_alloc&) {
        answer.clear();
    }
    if (status != NeighbourStatus::done) {
        outbox.send({message[0], -1,
                     static_cast<double>(status == NeighbourStatus::outOfMemory ? FAIL_MEMORY : FAIL_THREADS)},
                    comm);
        return;
    }
    answer[0] = message[0];
    answer[1] = nq;
    answer[2] = sizes.k;
    outbox.send(std::move(answer), comm);
}

// A host's rank: its name, the sizes and points, then blocks until told to stop.
int runHost(MPI_Comm comm)
{
    char name[MPI_MAX_PROCESSOR_NAME] = {0};
    int length = 0;
    MPI_Get_processor_name(name, &length);
    std::vector<double> codes(name, name + std::min(length, static_cast<int>(worker::kMostNameLength)));
    MPI_Send(codes.data(), static_cast<int>(codes.size()), MPI_DOUBLE, 0, TAG_NAME, comm);

    std::vector<double> header(worker::kCallHeader);
    MPI_Request request;
    MPI_Ibcast(header.data(), worker::kCallHeader, MPI_DOUBLE, 0, comm, &request);
    waitFor(request, MPI_STATUS_IGNORE);
    worker::CallSizes sizes;
    const char* why = nullptr;
    const double most = header[worker::CALL_RESERVED];
    if (!worker::readCallHeader(header.data(), sizes, why) || !(most >= 1 && most * sizes.k <= 2147483647.0)) {
        std::fprintf(stderr, "blockknn_worker: %s\n", why != nullptr ? why : "the largest block is out of range");
        MPI_Abort(comm, 2);
    }
    sizes.mostPerBlock = static_cast<int32_t>(most);
    std::vector<double> points(static_cast<size_t>(sizes.m) * sizes.n);
    MPI_Ibcast(points.data(), static_cast<int>(points.size()), MPI_DOUBLE, 0, comm, &request);
    waitFor(request, MPI_STATUS_IGNORE);
    const int32_t threads = sizes.threads == 0 ? coresAvailable() : sizes.threads;

    std::vector<double> inbox(static_cast<size_t>(worker::kBlockHeader + sizes.mostPerBlock));
    Outbox outbox;
    for (;;) {
        MPI_Status status;
        MPI_Request receive;
        MPI_Irecv(inbox.data(), static_cast<int>(inbox.size()), MPI_DOUBLE, 0, MPI_ANY_TAG, comm, &receive);
        if (waitFor(receive, &status) != MPI_SUCCESS)
            MPI_Abort(comm, 3);
        if (status.MPI_TAG == TAG_STOP)
            break;
        int count = 0;
        MPI_Get_count(&status, MPI_DOUBLE, &count);
        if (status.MPI_TAG != TAG_BLOCK || !worker::blockFits(inbox.data(), count, sizes)) {
            outbox.send({count > 0 ? inbox[0] : 0, -1, FAIL_BLOCK}, comm);
            continue;
        }
        answerBlock(std::vector<double>(inbox.begin(), inbox.begin() + count), sizes, points, threads, comm,
                    outbox);
    }
    waitFor(outbox.request, MPI_STATUS_IGNORE);
    MPI_Finalize();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    endWithParent();  // notes the parent
    MPI_Comm comm;
    MPI_Comm_dup(MPI_COMM_WORLD, &comm);
    // Errors come back as codes, so that rank 0 can give a host up.
    MPI_Comm_set_errhandler(comm, MPI_ERRORS_RETURN);
    int rank = 0, size = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &size);
    return rank == 0 ? runClient(argc, argv, comm, size - 1) : runHost(comm);
}
