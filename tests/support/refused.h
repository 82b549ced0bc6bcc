// What a refused call must report: its identifier and its message, checked
// together by the tables of refusals.
#ifndef NBKERNELS_TESTS_SUPPORT_REFUSED_H
#define NBKERNELS_TESTS_SUPPORT_REFUSED_H

#include <string>

namespace testsupport {

// `what` is the last part of the identifier nbkernels:FUNCTION:WHAT: the name
// of the input at fault, or nargin, nargout, outOfMemory.
struct Refused {
    std::string what;
    std::string message;
};

// The identifier of a refusal of `function`.
inline std::string identifierOf(const char* function, const Refused& refused)
{
    return std::string("nbkernels:") + function + ":" + refused.what;
}

}  // namespace testsupport

#endif
