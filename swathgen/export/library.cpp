// libPassweaver.so is the static library swathgen, linked whole; its
// exported interface is swathgen/passweaver.h (see passweaver.map).
#include "swathgen/passweaver.h"
