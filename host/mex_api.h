// The host's array and MEX interface, as the modules' host layer sees it.
//
// The header "mex.h" comes from the include path of the build: GNU Octave's
// (mkoctfile), MATLAB's (mex, matlab_add_mex), or, for the C++ tests and the
// fuzz targets, the stand-in host's, which the stand-in's CMake target puts on
// the path. Only files under host/ include this header.
#ifndef NBKERNELS_HOST_MEX_API_H
#define NBKERNELS_HOST_MEX_API_H

#include "mex.h"

#endif
