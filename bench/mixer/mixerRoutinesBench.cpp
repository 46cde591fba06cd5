// Each mixer routine builds and frees the whole tree of every mixer. These figures show what a call
// costs: on the simulated mixer (the tree alone), on a card fixture through the ALSA backend's
// mapping, and on the system's own mixers (none on a machine without sound cards).
#include <benchmark/benchmark.h>

#include <memory>

#include "alsaCardFixtures.h"
#include "alsaMixerService.h"
#include "simMixerFixtures.h"
#include "simMixerService.h"
#include "unaMsMixer.h"

namespace {

void BM_GetSoundCardList_simulated(benchmark::State& state) {
  std::vector<mixerDescription> mixers(static_cast<size_t>(state.range(0)), typicalCard());
  simMixerService service(mixers);
  for (auto _ : state) benchmark::DoNotOptimize(GetSoundCardList(&service));
}
BENCHMARK(BM_GetSoundCardList_simulated)->Arg(1)->Arg(4);

void BM_SetMixerSource_simulated(benchmark::State& state) {
  simMixerService service({typicalCard()});
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetMixerSource(0, 4099, 0, 0, &service));
    service.clearWrites();
  }
}
BENCHMARK(BM_SetMixerSource_simulated);

void BM_treeWith128Connections(benchmark::State& state) {
  std::vector<mixerLineDescription> sources(130, sourceLine(MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line", {volumeFader()}));
  simMixerService service(
      {{"Big", {destinationLine(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERLINE_TARGETTYPE_WAVEIN, sources)}}});
  for (auto _ : state) {
    unaMsMixerSystem tree(true, &service);
    benchmark::DoNotOptimize(tree.getMixerCount());
  }
}
BENCHMARK(BM_treeWith128Connections);

void BM_SetMixerSource_hdaFixture(benchmark::State& state) {
  auto cards = std::make_shared<fixtureCardAccess>();
  cards->addCard("HDA Intel PCH", hdaCodecElements());
  alsaMixerService service(cards);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SetMixerSource(0, 4099, 0, 0, &service));
    cards->writes.clear();
  }
}
BENCHMARK(BM_SetMixerSource_hdaFixture);

void BM_GetSoundCardList_system(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetSoundCardList());
  state.counters["cards"] = static_cast<double>(unaMsMixerDefaultService().mixerGetNumDevs());
}
BENCHMARK(BM_GetSoundCardList_system);

}  // namespace
