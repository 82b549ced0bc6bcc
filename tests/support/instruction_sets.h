// The instruction sets that a test forces in turn.
#ifndef NBKERNELS_TESTS_SUPPORT_INSTRUCTION_SETS_H
#define NBKERNELS_TESTS_SUPPORT_INSTRUCTION_SETS_H

#include <vector>

#include "common/instruction_set.h"

namespace testsupport {

// Every instruction set that this build contains and this machine runs,
// narrowest first; the portable set is always among them.
inline std::vector<InstructionSet> supportedSets()
{
    std::vector<InstructionSet> sets;
    for (InstructionSet set : kInstructionSets)
        if (instructionSetSupported(set))
            sets.push_back(set);
    return sets;
}

}  // namespace testsupport

#endif
