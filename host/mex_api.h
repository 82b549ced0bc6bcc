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

// GNU Octave copies each output into an array of its own when the call
// returns, so for a moment the outputs are held twice; MATLAB keeps them.
// The stand-in host counts as Octave, whose behaviour it stands in for.
#if defined(TOOLBOX_HOST_STANDIN) || defined(octave_mex_h)
#define TOOLBOX_HOST_COPIES_OUTPUTS 1
#else
#define TOOLBOX_HOST_COPIES_OUTPUTS 0
#endif

#endif
