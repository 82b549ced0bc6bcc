// hostile_worker MODE: a host rank of blockknn's MPI job that answers wrong in
// the way MODE names, for cluster_trust_test.m. It speaks the worker's
// protocol (blockknn/worker/worker_records.h): its name, the broadcast sizes
// and points, then blocks; each block's true lists are computed and then
// damaged:
//   short      one double fewer than the answer
//   long       one double more
//   huge       a message of 64 MB
//   otherblock the header names another block
//   garbage    the right size, lists of 1e300 and NaN
//   handle     the right size, the text of a saved function handle that
//              would run a command when loaded, as its first doubles
//   ulp        the true lists with one distance one ulp off
//   failure    a report that it could not compute the block
//   name       a host name full of control characters, then true answers
#include <mpi.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "blockknn/worker/worker_records.h"
#include "knnblock/nearest_neighbours.h"

namespace {

enum Tag { TAG_BLOCK = 1, TAG_STOP = 2, TAG_ANSWER = 3, TAG_NAME = 4 };

std::vector<double> damaged(const std::string& mode, std::vector<double> answer, int32_t k, int32_t nq)
{
    const size_t entries = static_cast<size_t>(k) * nq;
    if (mode == "short")
        answer.pop_back();
    else if (mode == "long")
        answer.push_back(1);
    else if (mode == "huge")
        answer.assign(8u << 20, 1.0);
    else if (mode == "otherblock")
        answer[0] += 1;
    else if (mode == "garbage") {
        for (size_t e = 0; e < entries; ++e) {
            answer[worker::kAnswerHeader + e] = 1e300;
            answer[worker::kAnswerHeader + entries + e] = std::nan("");
        }
    } else if (mode == "handle") {
        const char text[] =
            "# name: f\n# type: function handle\n@<anonymous>\n@() system ('touch /tmp/nbk_hostile_ran')\n";
        for (size_t c = 0; c < sizeof text - 1 && c < 2 * entries; ++c)
            answer[worker::kAnswerHeader + c] = text[c];
    } else if (mode == "ulp") {
        double& d = answer[worker::kAnswerHeader + entries + 1];
        d = std::nextafter(d, INFINITY);
    } else if (mode == "failure") {
        answer.resize(3);
        answer[1] = -1;
        answer[2] = 2;
    }
    return answer;
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    MPI_Comm comm;  // as the true worker's, a copy of the world
    MPI_Comm_dup(MPI_COMM_WORLD, &comm);
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<double> name;
    const std::string text = mode == "name" ? std::string("\x1b]0;owned\x07") + "host\n\r" : "hostile";
    for (char c : text)
        name.push_back(static_cast<unsigned char>(c));
    MPI_Send(name.data(), static_cast<int>(name.size()), MPI_DOUBLE, 0, TAG_NAME, comm);
    std::vector<double> header(worker::kCallHeader);
    MPI_Request request;
    MPI_Ibcast(header.data(), worker::kCallHeader, MPI_DOUBLE, 0, comm, &request);
    MPI_Wait(&request, MPI_STATUS_IGNORE);
    worker::CallSizes sizes;
    const char* why = nullptr;
    if (!worker::readCallHeader(header.data(), sizes, why))
        MPI_Abort(comm, 2);
    sizes.mostPerBlock = static_cast<int32_t>(header[worker::CALL_RESERVED]);
    std::vector<double> points(static_cast<size_t>(sizes.m) * sizes.n);
    MPI_Ibcast(points.data(), static_cast<int>(points.size()), MPI_DOUBLE, 0, comm, &request);
    MPI_Wait(&request, MPI_STATUS_IGNORE);
    std::vector<double> inbox(static_cast<size_t>(worker::kBlockHeader + sizes.mostPerBlock));
    for (;;) {
        MPI_Status status;
        MPI_Recv(inbox.data(), static_cast<int>(inbox.size()), MPI_DOUBLE, 0, MPI_ANY_TAG, comm, &status);
        if (status.MPI_TAG == TAG_STOP)
            break;
        const int32_t nq = static_cast<int32_t>(inbox[1]);
        std::vector<double> answer(static_cast<size_t>(worker::answerLength(sizes.k, nq)));
        const size_t entries = static_cast<size_t>(sizes.k) * nq;
        nearestNeighbours(points.data(), sizes.m, sizes.n, points.data(), inbox.data() + worker::kBlockHeader, nq,
                          !sizes.self, sizes.k, 1, answer.data() + worker::kAnswerHeader,
                          answer.data() + worker::kAnswerHeader + entries);
        answer[0] = inbox[0];
        answer[1] = nq;
        answer[2] = sizes.k;
        answer = damaged(mode, answer, sizes.k, nq);
        MPI_Send(answer.data(), static_cast<int>(answer.size()), MPI_DOUBLE, 0, TAG_ANSWER, comm);
    }
    MPI_Finalize();
    return 0;
}
