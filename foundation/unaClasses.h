// The foundation classes: objects, events, gates, the thread wrapper, lists and chunk streams,
// with the utility routines they build on.
#pragma once

#include "unaAbstractGate.h"
#include "unaAbstractStream.h"
#include "unaEvent.h"
#include "unaIdList.h"
#include "unaInProcessGate.h"
#include "unaList.h"
#include "unaMemoryStream.h"
#include "unaObject.h"
#include "unaObjectList.h"
#include "unaRecordList.h"
#include "unaStreamChunk.h"
#include "unaStringList.h"
#include "unaThread.h"
#include "unaTypes.h"
#include "unaUtils.h"
