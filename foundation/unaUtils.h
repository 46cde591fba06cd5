// Utility routines of the foundation: time marks, number and text conversion, date and time texts,
// base64, heap blocks, files, checksum, arithmetic and the diagnostic log.
#pragma once

#include "unaArith.h"
#include "unaBase64.h"
#include "unaChecksum.h"
#include "unaDateTimeText.h"
#include "unaFiles.h"
#include "unaHeapBlocks.h"
#include "unaLog.h"
#include "unaText.h"
#include "unaTimeMark.h"
#include "unaTypes.h"
