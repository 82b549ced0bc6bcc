// The host's array and MEX interface, as the modules' host layer sees it.
//
// Three builds share the module sources:
//   TOOLBOX_HOST_STANDIN  the project's stand-in host (tests/standin), for tests;
//   otherwise             the real host's own mex.h, from GNU Octave (mkoctfile)
//                         or MATLAB (mex, matlab_add_mex), found on the include path.
// Only files under host/ include this header.
#ifndef TOOLBOX_HOST_MEX_API_H
#define TOOLBOX_HOST_MEX_API_H

#if defined(TOOLBOX_HOST_STANDIN)
#include "tests/standin/standin_api.h"
#else
#include "mex.h"
#endif

#endif
