// Prints every instruction set, narrowest first, one a line: its name, then
// "runs" when this build contains its paths and this machine runs them (under
// the build's cap, if any), else "not run". scripts/coverage.sh reads it to
// tell the lines of the sets this machine runs from the others.
#include <cstdio>

#include "common/instruction_set.h"

int main()
{
    for (InstructionSet set : kInstructionSets)
        std::printf("%s %s\n", instructionSetName(set), instructionSetSupported(set) ? "runs" : "not run");
    return 0;
}
