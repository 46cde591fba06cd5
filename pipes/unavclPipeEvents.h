// Event types of the pipe components. A handler is called only when assigned; handlers are meant to
// be assigned while the component is inactive (they run on the component's worker threads).
#pragma once

#include <cstdint>
#include <functional>

class unavclInOutPipe;

// A buffer produced by or handed to a pipe; valid only during the call. onDataDSP may change the
// bytes in place.
using unavclPipeDataEvent = std::function<void(unavclInOutPipe* sender, void* data, uint32_t len)>;

// A provider offers a new format record; the handler may refuse it.
using unavclPipeBeforeFormatChangeEvent = std::function<void(
    unavclInOutPipe* sender, unavclInOutPipe* provider, const void* newFormat, uint32_t len, bool& allowFormatChange)>;

using unavclPipeAfterFormatChangeEvent =
    std::function<void(unavclInOutPipe* sender, unavclInOutPipe* provider, const void* newFormat, uint32_t len)>;
