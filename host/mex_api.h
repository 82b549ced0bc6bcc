// The host's array and MEX interface, as the modules' host layer sees it.
//
// The header "mex.h" comes from the include path of the build: GNU Octave's
// (mkoctfile), MATLAB's (mex, matlab_add_mex), or, for the C++ tests and the
// fuzz targets, the stand-in host's, which the stand-in's CMake target puts on
// the path. Only files under host/ include this header.
#ifndef NBKERNELS_HOST_MEX_API_H
#define NBKERNELS_HOST_MEX_API_H

#include "mex.h"

// GNU Octave copies each output into an array of its own when the call
// returns, so for a moment the outputs are held twice; MATLAB keeps them.
// The stand-in host counts as Octave, whose behaviour it stands in for.
#if defined(NBKERNELS_TESTS_STANDIN_MEX_H) || defined(octave_mex_h)
#define NBKERNELS_HOST_COPIES_OUTPUTS 1
#else
#define NBKERNELS_HOST_COPIES_OUTPUTS 0
#endif

#endif
