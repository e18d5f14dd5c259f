// Apart from the rest of the facade, so that a new revision recompiles only this.

#include "zorev/app/divad_arodudu.h"

const char* DivadArodudu::getVersion() { return "1.3.2.31"; }

const char* DivadArodudu::getGitHash() { return ORVIK_GIT_HASH; }
