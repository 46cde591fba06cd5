// The in-memory mixer service every mixer backend shares: records, checks of the requests, values and
// item names, writes and handles.
#include <gtest/gtest.h>

#include <cstring>

#include "simMixerService.h"
#include "unaMixerText.h"

namespace {

// Puts simMixerService through the Windows mixer calls on one small card and checks the records,
// error codes, values and handles that come back. The card has one recording destination, whose
// controls are a volume, a mux and a custom control in that order; the tests index them as 0, 1
// and 2. lineInfo fetches a line record, controlsOf uses its line identifier to fetch the
// controls, and their identifiers go into the detail calls. Each test builds its own service, so
// writes and open handles do not carry over.
mixerDescription twoChannelMixer() {
  mixerControlDescription volume;
  volume.type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  volume.maximum = 65535;
  volume.values = {100, 200};
  mixerControlDescription mux;
  mux.type = MIXERCONTROL_CONTROLTYPE_MUX;
  mux.flags = MIXERCONTROL_CONTROLF_UNIFORM;
  // The number in each item is the index of the source line it stands for: item 0, "Mic", points
  // to source 1, and item 1, "Line", to source 0. The crossed order lets a test tell the source
  // link from the item's own position.
  mux.items = {{"Mic", 1}, {"Line", 0}};
  // One value per item, not per channel, so {0, 1} means that "Line" is chosen.
  mux.values = {0, 1};
  mixerControlDescription custom;
  custom.type = MIXERCONTROL_CONTROLTYPE_CUSTOM;
  custom.customSize = 16;

  mixerLineDescription line{MIXERLINE_COMPONENTTYPE_SRC_LINE, 0, 2, "Line", {}, {}};
  mixerLineDescription mic{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 0, 1, "Mic", {}, {}};
  mixerLineDescription recording{MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                                 MIXERLINE_TARGETTYPE_WAVEIN,
                                 2,
                                 "Recording",
                                 {volume, mux, custom},
                                 {line, mic}};
  return {"Card", {recording}};
}

// A negative source asks for the destination line itself. cbStruct has to be filled in before the
// call, because a wrong size is refused. Callers that expect a refusal pass result to get the
// code; without it a failure goes unreported here.
MIXERLINEW lineInfo(simMixerService& s, uint32_t destination, int source, MMRESULT* result = nullptr) {
  MIXERLINEW line{};
  line.cbStruct = sizeof line;
  line.dwDestination = destination;
  line.dwSource = source < 0 ? 0 : static_cast<uint32_t>(source);
  const MMRESULT r =
      s.mixerGetLineInfoW(0, &line, source < 0 ? MIXER_GETLINEINFOF_DESTINATION : MIXER_GETLINEINFOF_SOURCE);
  if (result) *result = r;
  return line;
}

// The array is sized from line.cControls, so the line must come from a successful lineInfo call.
// The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<MIXERCONTROLW> controlsOf(simMixerService& s, const MIXERLINEW& line) {
  std::vector<MIXERCONTROLW> controls(line.cControls);
  MIXERLINECONTROLSW request{sizeof request, line.dwLineID, 0, line.cControls, sizeof(MIXERCONTROLW), controls.data()};
  EXPECT_EQ(s.mixerGetLineControlsW(0, &request, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
  return controls;
}

TEST(mixerModelService, recordsDescribeTheMixer) {
  simMixerService s({twoChannelMixer()});
  ASSERT_EQ(s.mixerGetNumDevs(), 1u);
  MIXERCAPSW caps{};
  ASSERT_EQ(s.mixerGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_EQ(unaMixerWideToUtf8(caps.szPname, MIXER_PNAME_CHARS), "Card");
  EXPECT_EQ(caps.cDestinations, 1u);

  const MIXERLINEW dest = lineInfo(s, 0, -1);
  EXPECT_EQ(dest.cConnections, 2u);
  EXPECT_EQ(dest.cControls, 3u);
  EXPECT_EQ(dest.Target.dwType, MIXERLINE_TARGETTYPE_WAVEIN);
  EXPECT_EQ(dest.Target.dwDeviceID, 0u);
  const MIXERLINEW mic = lineInfo(s, 0, 1);
  EXPECT_EQ(mic.dwComponentType, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
  EXPECT_EQ(mic.dwSource, 1u);
  EXPECT_TRUE(mic.fdwLine & MIXERLINE_LINEF_SOURCE);
  EXPECT_NE(mic.dwLineID, dest.dwLineID);

  // By line identifier as well.
  MIXERLINEW byId{};
  byId.cbStruct = sizeof byId;
  byId.dwLineID = mic.dwLineID;
  ASSERT_EQ(s.mixerGetLineInfoW(0, &byId, MIXER_GETLINEINFOF_LINEID), MMSYSERR_NOERROR);
  EXPECT_EQ(byId.dwSource, 1u);

  const auto controls = controlsOf(s, dest);
  EXPECT_EQ(controls[1].dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);
  EXPECT_EQ(controls[1].cMultipleItems, 2u);
  EXPECT_TRUE(controls[1].fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE);
  EXPECT_EQ(controls[2].Metrics.cbCustomData, 16u);

  // Item names carry the line identifier of their source.
  MIXERCONTROLDETAILS_LISTTEXTA texts[2]{};
  // One channel is enough because the mux is uniform; the two items each fill one list text entry.
  MIXERCONTROLDETAILS d{sizeof d, controls[1].dwControlID, 1, 2, sizeof texts[0], texts};
  ASSERT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT), MMSYSERR_NOERROR);
  EXPECT_STREQ(texts[0].szName, "Mic");
  EXPECT_EQ(texts[0].dwParam1, mic.dwLineID);
  EXPECT_EQ(texts[1].dwParam1, lineInfo(s, 0, 0).dwLineID);
}

TEST(mixerModelService, badRequestsAreRefusedWithTheirCode) {
  simMixerService s({twoChannelMixer()});
  MIXERCAPSW caps{};
  EXPECT_EQ(s.mixerGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(s.mixerGetDevCapsW(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
  MMRESULT r = 0;
  // Destination 1 and source 2 are each one past the last: the card has one destination with two
  // sources.
  lineInfo(s, 1, -1, &r);
  EXPECT_EQ(r, MIXERR_INVALLINE);
  lineInfo(s, 0, 2, &r);
  EXPECT_EQ(r, MIXERR_INVALLINE);
  MIXERLINEW small{};
  small.cbStruct = sizeof small - 1;
  EXPECT_EQ(s.mixerGetLineInfoW(0, &small, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(s.mixerGetLineInfoW(0, nullptr, 0), MMSYSERR_INVALPARAM);

  const MIXERLINEW dest = lineInfo(s, 0, -1);
  const auto controls = controlsOf(s, dest);
  // The line has three controls, and a request for all of them must give that full count; two is
  // refused rather than filled in part.
  std::vector<MIXERCONTROLW> two(2);
  MIXERLINECONTROLSW tooFew{sizeof tooFew, dest.dwLineID, 0, 2, sizeof(MIXERCONTROLW), two.data()};
  EXPECT_EQ(s.mixerGetLineControlsW(0, &tooFew, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_INVALPARAM);

  int32_t values[4] = {};
  // This request is reused below and altered field by field, so that each refusal has a single
  // cause. It starts with a control identifier that the mixer does not have.
  MIXERCONTROLDETAILS d{sizeof d, 999, 2, 0, 4, values};
  EXPECT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_VALUE), MIXERR_INVALCONTROL);
  d.dwControlID = controls[0].dwControlID;
  d.cChannels = 3;  // the line has two
  EXPECT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_INVALPARAM);
  d.cChannels = 2;
  EXPECT_EQ(s.mixerGetControlDetailsA(0, &d, 7), MMSYSERR_INVALFLAG);
  EXPECT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_LISTTEXT), MMSYSERR_INVALPARAM);  // no items
  d.dwControlID = controls[1].dwControlID;
  d.cChannels = 1;
  d.cMultipleItems = 3;  // the mux has two
  EXPECT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_INVALPARAM);
  EXPECT_TRUE(s.writes().empty());
}

TEST(mixerModelService, oneChannelReadsTheFirstAndSetsAllAlike) {
  simMixerService s({twoChannelMixer()});
  const auto controls = controlsOf(s, lineInfo(s, 0, -1));
  int32_t values[2] = {};
  MIXERCONTROLDETAILS d{sizeof d, controls[0].dwControlID, 2, 0, 4, values};
  ASSERT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
  EXPECT_EQ(values[0], 100);
  EXPECT_EQ(values[1], 200);

  // A single value is spread over both channels, turning {100, 200} into {7, 7}. The log must hold
  // one write with the spread values, not the one value that was passed in.
  int32_t one = 7;
  MIXERCONTROLDETAILS set{sizeof set, controls[0].dwControlID, 1, 0, 4, &one};
  ASSERT_EQ(s.mixerSetControlDetails(0, &set, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
  // The key reads destination 0, no source (-1), control position 0, which is the volume.
  EXPECT_EQ(s.values(0, {0, -1, 0}), (std::vector<int32_t>{7, 7}));
  ASSERT_EQ(s.writes().size(), 1u);
  EXPECT_EQ(s.writes()[0].values, (std::vector<int32_t>{7, 7}));
  EXPECT_EQ(s.writes()[0].controlId, controls[0].dwControlID);
}

TEST(mixerModelService, customControlAnswersItsOwnValueSize) {
  simMixerService s({twoChannelMixer()});
  const auto controls = controlsOf(s, lineInfo(s, 0, -1));
  // Filled with a non-zero pattern so that the zeros expected below can only have come from the
  // service; the custom control was described without a value.
  std::vector<uint8_t> value(16, 0xAA);
  // A custom control is asked for with no channels and no items, and the size given is that of its
  // whole value, 16 bytes.
  MIXERCONTROLDETAILS d{sizeof d, controls[2].dwControlID, 0, 0, 16, value.data()};
  ASSERT_EQ(s.mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
  EXPECT_EQ(value, std::vector<uint8_t>(16, 0));
}

TEST(mixerModelService, handlesOpenAndCloseOnce) {
  mixerDescription m = twoChannelMixer();
  simMixerService s({m});
  HMIXER h = nullptr;
  ASSERT_EQ(s.mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(s.openHandleCount(), 1u);
  // A failed open also sets the handle to null. The first handle is thereby lost to the test but
  // stays open in the service.
  EXPECT_EQ(s.mixerOpen(&h, 3, 0, 0, 0), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(s.mixerOpen(&h, 0, 0, 0, 0x80), MMSYSERR_INVALFLAG);
  ASSERT_EQ(s.mixerOpen(&h, 0, 0, 0, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(s.mixerClose(h), MMSYSERR_NOERROR);
  EXPECT_EQ(s.mixerClose(h), MMSYSERR_INVALHANDLE);
  // Two opens succeeded and one handle was closed, so the first is still counted; the refused
  // second close must not lower the count.
  EXPECT_EQ(s.openHandleCount(), 1u);
}

}  // namespace
