// The process-wide codec manager root shared by every wave pipe: created by the first wave pipe,
// freed when the program ends.
#pragma once

#include "unaMsAcm.h"

// The shared root, created on the first call; it always speaks to the built-in codec backend.
unaMsAcm* sharedAcmRoot();
// Whether the shared root exists yet (it is never freed before the program ends).
bool sharedAcmRootExists();
// Fills the shared root's driver list once per process, with the recorded enumeration flags (0).
void enumSharedAcmDriversOnce();
