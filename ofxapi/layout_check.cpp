// Compiled in every build so that the layout locks in ofx_api.h run under
// each compiler, not only where a user of the layer happens to be built.
#include "ofxapi/ofx_api.h"
