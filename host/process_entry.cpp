#include "host/boundary.h"

namespace host {

void processReplacing(AEffect*, float**, float**, VstInt32) {}

}  // namespace host
