#include "pipewireWaveService.h"

#include <algorithm>
#include <type_traits>

#include "pipewireCardMap.h"
#include "pipewireConnection.h"
#include "waveSampleEncoding.h"

namespace {
// Bound on the daemon's first answer when a call needs the graph.
constexpr uint32_t kConnectTimeoutMs = 2000;
// The engine's chunk when it has not said: 40 ms.
constexpr uint32_t kDefaultChunkUs = 40000;
// Where no quantum is forced, the lowest mode's period is the graph's nearest this.
constexpr uint32_t kUnforcedPeriodUs = 5000;

// The streams carry 16-bit samples, 1 to 8 channels.
MMRESULT checkFormat(const WAVEFORMATEX* f) {
  if (!f) return MMSYSERR_INVALPARAM;
  if (waveSampleEncodingOf(*f) != waveSampleEncoding::s16 || f->nChannels == 0 || f->nChannels > 8 ||
      f->nSamplesPerSec < 8000 || f->nSamplesPerSec > 384000)
    return WAVERR_BADFORMAT;
  return MMSYSERR_NOERROR;
}

// Where a default-following capture records: the default source, or the sink the default names
// (its monitor); null when there is none.
const pipewireNode* defaultCaptureNode(const pipewireGraphSnapshot& graph) { return graph.defaultSource(); }
}  // namespace

pipewireWaveService::pipewireWaveService(pipewireConnection* connection)
    : connection_(connection ? *connection : pipewireConnection::shared()),
      errors_(std::make_shared<pipewireWaveErrors>()) {
  listenerId_ = connection_.addListener([this](const pipewireChange& change) { onChange(change); });
}

pipewireWaveService::~pipewireWaveService() {
  connection_.removeListener(listenerId_);
  closeAllStreams();
}

void pipewireWaveService::setChunkDurationHint(uint32_t microseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunkHintUs_ = microseconds;
}

void pipewireWaveService::setChangeHandler(changeHandler handler, void* context) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = handler;
  handlerContext_ = context;
}

void pipewireWaveService::notifyHandler() {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  if (handler_) handler_(handlerContext_);
}

std::vector<uint32_t> pipewireWaveService::endpointsLocked() const {
  const pipewireGraphSnapshot& graph = connection_.graphLocked();
  std::vector<uint32_t> ids;
  for (const pipewireNode& n : graph.nodes)
    if ((n.isSink() || n.isSource()) && !n.isOurs()) ids.push_back(n.id);
  for (const pipewireDevice& d : graph.devices) ids.push_back(d.id | 0x80000000u);
  std::sort(ids.begin(), ids.end());
  return ids;
}

void pipewireWaveService::onChange(const pipewireChange& change) {
  switch (change.kind) {
    case pipewireChangeKind::serverLost:
      for (auto& s : openCaptures()) s->serverLostLocked();
      for (auto& s : openPlaybacks()) s->serverLostLocked();
      return;
    case pipewireChangeKind::serverBack:
      endpoints_ = endpointsLocked();
      notifyHandler();
      return;
    case pipewireChangeKind::defaults:
      checkOwnOutputLocked();
      notifyHandler();
      return;
    case pipewireChangeKind::settings:
      return;
    case pipewireChangeKind::node:
    case pipewireChangeKind::device:
      break;
  }
  if (change.kind == pipewireChangeKind::node && change.removed) {
    // The chosen card's node went: its streams end here rather than pass sound through another card.
    for (auto& s : openCaptures())
      if (s->targetNodeId() == change.id) s->failWithLocked(MMSYSERR_NODRIVER, kPipewireTextDeviceGone);
    for (auto& s : openPlaybacks())
      if (s->targetNodeId() == change.id) s->failWithLocked(MMSYSERR_NODRIVER, kPipewireTextDeviceGone);
  }
  std::vector<uint32_t> now = endpointsLocked();
  if (now == endpoints_) return;  // another program's stream, or a property: no news for the devices
  endpoints_ = std::move(now);
  notifyHandler();
}

bool pipewireWaveService::recordsOwnOutputLocked(uint32_t captureTargetId) {
  const pipewireGraphSnapshot& graph = connection_.graphLocked();
  const pipewireNode* recorded =
      captureTargetId != kPipewireNoId ? graph.findNodeById(captureTargetId) : defaultCaptureNode(graph);
  // Only a sink that is no source as well records what plays into it.
  if (!recorded || !recorded->isSink() || recorded->isSource()) return false;
  for (auto& p : openPlaybacks()) {
    if (!p->liveLocked()) continue;
    const pipewireNode* played =
        p->targetNodeId() != kPipewireNoId ? graph.findNodeById(p->targetNodeId()) : graph.defaultSink();
    if (played && played->id == recorded->id) return true;
  }
  return false;
}

void pipewireWaveService::checkOwnOutputLocked() {
  for (auto& c : openCaptures())
    if (c->liveLocked() && recordsOwnOutputLocked(c->targetNodeId()))
      c->failWithLocked(MMSYSERR_ALLOCATED, kPipewireTextOwnOutput);
}

bool pipewireWaveService::streamStats(HWAVEIN hwi, pipewireWaveStreamStats& stats) {
  auto s = findIn(hwi);
  if (!s) return false;
  stats = s->stats();
  stats.overflows = s->lossCount();
  return true;
}

bool pipewireWaveService::currentGraph(pipewireGraphSnapshot& graph) {
  if (!connection_.connected() && !connection_.connect(kConnectTimeoutMs)) return false;
  graph = connection_.snapshot();
  return true;
}

uint32_t pipewireWaveService::graphRate() {
  pipewireGraphSnapshot graph;
  return currentGraph(graph) ? graph.graphRate() : 0;
}

uint32_t pipewirePeriodFrames(const pipewireGraphSnapshot& graph, uint32_t rate) {
  const uint32_t graphRate = graph.graphRate();
  if (graphRate == 0 || rate == 0) return 0;
  uint32_t quantum = graph.clockForceQuantum;
  if (quantum == 0) {
    // PipeWire runs the graph at a power of two of frames (the lowest its nodes ask for, rounded
    // down); a stream that asks for about 5 ms gets the one nearest it.
    const uint64_t wanted = uint64_t(graphRate) * kUnforcedPeriodUs / 1000000;
    quantum = 1;
    while (quantum * 2 <= wanted) quantum *= 2;
    if (wanted > quantum && wanted - quantum > quantum * 2 - wanted) quantum *= 2;
    if (graph.clockQuantum) quantum = std::min(quantum, graph.clockQuantum);
  }
  return uint32_t((uint64_t(quantum) * rate + graphRate - 1) / graphRate);
}

uint32_t pipewireWaveService::serverPeriodFrames(uint32_t rate) {
  pipewireGraphSnapshot graph;
  return currentGraph(graph) ? pipewirePeriodFrames(graph, rate) : 0;
}

uint32_t pipewireWaveService::deviceCount(bool) {
  pipewireGraphSnapshot graph;
  return currentGraph(graph) ? uint32_t(pipewireCardMap(graph).size()) : 0;
}

MMRESULT pipewireWaveService::prepareOpen(int32_t deviceId, const WAVEFORMATEX* pwfx, unaEvent* callback,
                                          uint32_t flags, bool capture, pipewireWaveStreamSettings& settings) {
  if (deviceId < WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  if (const MMRESULT format = checkFormat(pwfx); format != MMSYSERR_NOERROR) return format;
  pipewireGraphSnapshot graph;
  if (!currentGraph(graph)) {
    errors_->note(MMSYSERR_NODRIVER, kPipewireTextNoServer, nullptr);
    return MMSYSERR_NODRIVER;
  }
  std::string monitored = "the default input";
  if (deviceId >= 0) {
    const std::vector<pipewireCardEntry> cards = pipewireCardMap(graph);
    if (uint32_t(deviceId) >= cards.size()) return MMSYSERR_BADDEVICEID;
    const pipewireCardEntry& card = cards[size_t(deviceId)];
    settings.targetNode = capture ? card.sourceNodeName : card.sinkNodeName;
    settings.targetNodeId = capture ? card.sourceNodeId : card.sinkNodeId;
    if (settings.targetNode.empty()) return MMSYSERR_BADDEVICEID;  // a card without this direction
    monitored = card.description;
  } else if (const pipewireNode* source = defaultCaptureNode(graph)) {
    monitored = source->description;
  }
  settings.mediaName = (capture ? "Input of " : "Monitor of ") + monitored;
  settings.rate = pwfx->nSamplesPerSec;
  settings.channels = pwfx->nChannels;
  settings.frameBytes = pwfx->nBlockAlign;
  settings.event = openEvent(callback, flags);
  uint32_t chunkUs = kDefaultChunkUs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (chunkHintUs_) chunkUs = chunkHintUs_;
  }
  settings.chunkFrames = uint32_t((uint64_t(settings.rate) * chunkUs + 999999) / 1000000);
  // One cycle a chunk: in the lowest mode the chunk is the quantum itself.
  settings.latencyFrames = settings.chunkFrames;
  return MMSYSERR_NOERROR;
}

template <class Stream, class Handle>
MMRESULT pipewireWaveService::openStream(Handle* handle, const pipewireWaveStreamSettings& settings) {
  constexpr bool capture = std::is_same_v<Stream, pipewireCaptureStream>;
  if constexpr (capture) {
    // Looked at before a single buffer is recorded: the default may be the monitor of our own sink.
    pipewireLoopLock lock(connection_);
    if (recordsOwnOutputLocked(settings.targetNodeId)) {
      errors_->note(MMSYSERR_ALLOCATED, kPipewireTextOwnOutput, nullptr);
      return MMSYSERR_ALLOCATED;
    }
  }
  auto stream = std::make_shared<Stream>(connection_, errors_);
  if (const MMRESULT opened = stream->open(settings); opened != MMSYSERR_NOERROR) return opened;
  pipewireLoopLock lock(connection_);
  *handle = keep(stream);
  // A capture already open may record the monitor of the sink this stream plays into.
  if constexpr (!capture) checkOwnOutputLocked();
  return MMSYSERR_NOERROR;
}

MMRESULT pipewireWaveService::waveOutGetDevCapsW(int32_t deviceId, WAVEOUTCAPSW* pwoc, uint32_t cbwoc) {
  return outputCaps(deviceId, pwoc, cbwoc, "PipeWire default",
                    WAVECAPS_VOLUME | WAVECAPS_LRVOLUME | WAVECAPS_SAMPLEACCURATE, [&](std::string& name) {
                      pipewireGraphSnapshot graph;
                      if (!currentGraph(graph)) return MMSYSERR_NODRIVER;
                      const std::vector<pipewireCardEntry> cards = pipewireCardMap(graph);
                      if (uint32_t(deviceId) >= cards.size()) return MMSYSERR_BADDEVICEID;
                      name = cards[size_t(deviceId)].description;
                      return MMSYSERR_NOERROR;
                    });
}
