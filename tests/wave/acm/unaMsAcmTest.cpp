/*
 * Checks the codec objects that unaMsAcm builds over an ACM service, first with the built-in
 * service and its two codecs, then with a simulated one that can be told to fail. A root takes a
 * pointer to a service, has no drivers until enumDrivers or openDriverByName runs, and hands out
 * driver pointers that lead on to tags and formats. The simulated service counts calls and open
 * handles, so those tests also see what was asked of the service and what was left open. Tests
 * with the simulated service add their drivers before they enumerate or open any.
 */
#include "builtinAcmService.h"
#include "rowName.h"
#include "simAcmService.h"
#include "unaMsAcmCodec.h"
#include "acmWaveFormatBytes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Collects the tags into a set, so comparisons depend neither on the order in which a driver lists
// them nor on repeats.
std::set<uint32_t> tagsOf(unaMsAcmDriver* driver) {
  std::set<uint32_t> tags;
  for (size_t i = 0; i < driver->getFormatTagCount(); ++i) tags.insert(driver->getFormatTag(i)->getFormatTag());
  return tags;
}

TEST(BuiltinCodecs, RootStartsWithVersionAndNoDrivers) {
  builtinAcmService service;
  unaMsAcm acm(&service);
  EXPECT_EQ(acm.getVersion(), service.acmGetVersion());
  EXPECT_NE(acm.getVersion(), 0u);
  EXPECT_EQ(acm.getDriverCount(), 0u);
}

// Both drivers list the PCM tag, G.711 as one side of its conversions, yet a lookup of PCM must
// give the converter. G.711 is therefore looked up by A-law, and mu-law must lead to the same
// object.
TEST(BuiltinCodecs, DeclaresPcmConverterAndG711) {
  builtinAcmService service;
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  ASSERT_EQ(acm.getDriverCount(), 2u);

  unaMsAcmDriver* pcm = acm.findDriverByMidPid(MM_MICROSOFT, MM_MSFT_ACM_PCM);
  ASSERT_NE(pcm, nullptr);
  EXPECT_EQ(pcm->getDetails().fdwSupport & ACMDRIVERDETAILS_SUPPORTF_CONVERTER, ACMDRIVERDETAILS_SUPPORTF_CONVERTER);
  EXPECT_EQ(acm.findDriverByFormatTag(WAVE_FORMAT_PCM), pcm);

  unaMsAcmDriver* g711 = acm.findDriverByFormatTag(WAVE_FORMAT_ALAW);
  ASSERT_NE(g711, nullptr);
  EXPECT_EQ(acm.findDriverByFormatTag(WAVE_FORMAT_MULAW), g711);
  EXPECT_EQ(g711->getDetails().wPid, MM_MSFT_ACM_G711);
  EXPECT_EQ(tagsOf(g711), (std::set<uint32_t>{WAVE_FORMAT_PCM, WAVE_FORMAT_ALAW, WAVE_FORMAT_MULAW}));
  EXPECT_EQ(acm.findDriverByFormatTag(0x55), nullptr);
  // 18 bytes is a WAVEFORMATEX with no extra bytes after it; neither built-in codec needs more, so
  // the maximum over the whole service is the same.
  EXPECT_EQ(g711->getMaxFormatSize(), 18u);
  EXPECT_EQ(maxCodecFormatSize(0, service), 18u);
}

TEST(BuiltinCodecs, FormatsAreTrueToTheirTag) {
  builtinAcmService service;
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  unaMsAcmDriver* g711 = acm.findDriverByFormatTag(WAVE_FORMAT_ALAW);
  // The arguments are flags, force, template and tagsOnly. With tagsOnly false the formats are
  // listed along with the tags, which the loop below needs.
  ASSERT_EQ(g711->enumFormatTags(0, true, nullptr, false), MMSYSERR_NOERROR);
  ASSERT_GT(g711->getFormatCount(), 0u);
  size_t companded = 0;
  for (size_t i = 0; i < g711->getFormatCount(); ++i) {
    unaMsAcmFormat* f = g711->getFormat(i);
    const uint8_t* wf = f->getWaveFormat();
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(f->getKind(), unaMsAcmObject::kindFormat);
    EXPECT_EQ(f->getDriver(), g711);
    EXPECT_EQ(acmWaveFormatBytes::formatTag(wf), f->getTag()->getFormatTag());
    EXPECT_EQ(f->getFormatDetails().cbwfx, 18u);
    EXPECT_EQ(acmWaveFormatBytes::cbSize(wf), 0u);
    uint16_t ch = acmWaveFormatBytes::channels(wf);
    uint16_t bits = acmWaveFormatBytes::bitsPerSample(wf);
    // For 16-bit stereo this gives 2 * 16 / 8 = 4 bytes a block, and at 22050 Hz 88200 bytes a
    // second.
    EXPECT_EQ(acmWaveFormatBytes::blockAlign(wf), ch * bits / 8);
    EXPECT_EQ(acmWaveFormatBytes::avgBytesPerSec(wf), acmWaveFormatBytes::samplesPerSec(wf) * ch * bits / 8);
    if (acmWaveFormatBytes::formatTag(wf) != WAVE_FORMAT_PCM) {
      ++companded;
      EXPECT_EQ(bits, 8);
    }
  }
  EXPECT_EQ(companded, 2 * 10u);  // two tags, five rates, mono and stereo
}

TEST(BuiltinCodecs, TemplateRestrictsFormats) {
  builtinAcmService service;
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  unaMsAcmDriver* pcm = acm.findDriverByFormatTag(WAVE_FORMAT_PCM);
  // Only the fields named by the flags are filled in; the tag and the bits stay zero and must not
  // narrow the result.
  uint8_t templ[18] = {};
  acmWaveFormatBytes::setChannels(templ, 1);
  acmWaveFormatBytes::setSamplesPerSec(templ, 22050);
  ASSERT_EQ(pcm->enumFormatTags(ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC, false, templ, false), 0u);
  ASSERT_EQ(pcm->getFormatCount(), 2u);  // 8 and 16 bits
  for (size_t i = 0; i < pcm->getFormatCount(); ++i) {
    EXPECT_EQ(acmWaveFormatBytes::channels(pcm->getFormat(i)->getWaveFormat()), 1);
    EXPECT_EQ(acmWaveFormatBytes::samplesPerSec(pcm->getFormat(i)->getWaveFormat()), 22050u);
  }
}

TEST(BuiltinCodecs, OpenByLibraryNameIgnoresCaseAndRunsNothing) {
  builtinAcmService service;
  unaMsAcm acm(&service);
  unaMsAcmDriver* driver = acm.openDriverByName(u"  TONVELL-G711.acm ");
  EXPECT_EQ(driver, nullptr);  // blanks are part of the name the manager is asked for
  driver = acm.openDriverByName(u"Tonvell-G711.ACM");
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(driver->isOpenedByName());
  EXPECT_EQ(driver->getDetails().wPid, MM_MSFT_ACM_G711);
  // A path to some other library and an empty name match no codec, so both give null.
  EXPECT_EQ(acm.openDriverByName(u"/usr/lib/libc.so.6"), nullptr);
  EXPECT_EQ(acm.openDriverByName(u""), nullptr);
}

// The fixture is built anew for each test, so drivers and call counts start from nothing. As a
// member, the service also outlives each unaMsAcm made in a test body, which keeps a pointer to
// it.
class SimCodecs : public ::testing::Test {
protected:
  simAcmService service;
};

// Listing the PCM tag is not enough to be found by it: this driver is passed over for PCM but
// found for A-law.
TEST_F(SimCodecs, PcmLookupWantsThePcmConverterOnly) {
  service.addDriver(2, 99, {WAVE_FORMAT_PCM, WAVE_FORMAT_ALAW});
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  EXPECT_EQ(acm.findDriverByFormatTag(WAVE_FORMAT_PCM), nullptr);
  EXPECT_NE(acm.findDriverByFormatTag(WAVE_FORMAT_ALAW), nullptr);
}

// Both drivers are given tag 0x31. The first cannot be opened, so its tag stays unknown and the
// lookup goes on to the second instead of stopping with an error.
TEST_F(SimCodecs, DriverThatFailsToOpenContributesNoTags) {
  service.addFailingDriver(2, 1, {0x31}, /*failsOpen*/ true, false);
  HACMDRIVERID second = service.addDriver(2, 2, {0x31});
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  unaMsAcmDriver* found = acm.findDriverByFormatTag(0x31);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->getDriverId(), second);
  unaMsAcmDriver* failing = acm.getDriver(0);
  EXPECT_FALSE(failing->isOpen());
  EXPECT_EQ(failing->getFormatTagCount(), 0u);
  EXPECT_EQ(failing->open(), MMSYSERR_NODRIVER);
  EXPECT_EQ(failing->getHandle(), 0u);
}

// The ids 1 and 38 are those of the PCM converter, so failing details are what keeps the lookup
// from finding it. A failed answer must not be marked valid, however often it is asked for.
TEST_F(SimCodecs, DetailsThatFailAreAskedAgain) {
  service.addFailingDriver(1, 38, {WAVE_FORMAT_PCM}, false, /*failsDetails*/ true);
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  EXPECT_EQ(acm.findDriverByFormatTag(WAVE_FORMAT_PCM), nullptr);
  unaMsAcmDriver* driver = acm.getDriver(0);
  EXPECT_FALSE(driver->detailsValid());
  driver->getDetails();
  EXPECT_FALSE(driver->detailsValid());
}

// Without a maximum size no format buffer can be sized, so the enumeration still succeeds and
// keeps the tag but lists no formats.
TEST_F(SimCodecs, UnknownFormatSizeListsTagsButNoFormats) {
  service.addFailingDriver(2, 5, {0x31}, false, false, /*failsMetrics*/ true);
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  unaMsAcmDriver* driver = acm.getDriver(0);
  EXPECT_EQ(driver->getMaxFormatSize(), 0u);
  EXPECT_EQ(driver->enumFormatTags(0, false, nullptr, false), MMSYSERR_NOERROR);
  EXPECT_EQ(driver->getFormatTagCount(), 1u);
  EXPECT_EQ(driver->getFormatCount(), 0u);
}

// One second call to enumFormatTags, made after a first with flags 0 and tags only.
// expectedTagEnums counts both, so 1 means the second was answered from what was already listed.
struct reenumCase {
  const char* name;
  uint32_t flags;
  bool force;
  bool tagsOnly;
  int expectedTagEnums;
};

class SimCodecsReenum : public ::testing::TestWithParam<reenumCase> {};

TEST_P(SimCodecsReenum, EnumeratesAgainOnlyWhenAskedDifferently) {
  simAcmService service;
  service.addDriver(2, 7, {0x31, 0x32});
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  unaMsAcmDriver* driver = acm.getDriver(0);
  ASSERT_EQ(driver->enumFormatTags(0, false, nullptr, true), MMSYSERR_NOERROR);
  const reenumCase& c = GetParam();
  ASSERT_EQ(driver->enumFormatTags(c.flags, c.force, nullptr, c.tagsOnly), MMSYSERR_NOERROR);
  EXPECT_EQ(service.calls().tagEnum, c.expectedTagEnums);
  // A repeated enumeration replaces the list; had it appended, the two tags would have become
  // four.
  EXPECT_EQ(driver->getFormatTagCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimCodecsReenum,
                         ::testing::Values(reenumCase{"same", 0, false, true, 1},
                                           reenumCase{"otherFlags", ACM_FORMATENUMF_NCHANNELS, false, true, 2},
                                           reenumCase{"forced", 0, true, true, 2},
                                           reenumCase{"withFormats", 0, false, false, 2}),
                         rowName);

// Each open by name makes a driver of its own with its own id and a reference count of 1, even for
// the same library. Releasing the first closes its handle and takes it out of the list, so the
// second moves to index 0.
TEST_F(SimCodecs, OpenByNameReleaseClosesAndRemoves) {
  service.addDriver(2, 9, {0x31}, u"codec.acm");
  unaMsAcm acm(&service);
  EXPECT_EQ(acm.openDriverByName(u"missing.acm"), nullptr);
  EXPECT_EQ(acm.getDriverCount(), 0u);

  unaMsAcmDriver* first = acm.openDriverByName(u"codec.acm");
  unaMsAcmDriver* second = acm.openDriverByName(u"codec.acm");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->getDriverId(), second->getDriverId());
  // A change of 0 only reads the count.
  EXPECT_EQ(first->changeRefCount(0), 1);
  EXPECT_EQ(acm.getDriverCount(), 2u);
  EXPECT_TRUE(first->isOpen());
  EXPECT_EQ(first->enumFormatTags(), MMSYSERR_NOERROR);
  EXPECT_EQ(tagsOf(first), std::set<uint32_t>{0x31});

  acm.releaseDriver(first);
  EXPECT_EQ(acm.getDriverCount(), 1u);
  EXPECT_EQ(acm.getDriver(0), second);
  EXPECT_EQ(service.calls().closeDriver, 1);
  EXPECT_EQ(service.openHandleCount(), 1u);
  acm.releaseDriver(nullptr);
  EXPECT_EQ(acm.getDriverCount(), 1u);
}

// Release removes drivers opened by name; one that came from enumDrivers belongs to the list and
// stays.
TEST_F(SimCodecs, EnumeratedDriverIsNeverReleasedAway) {
  service.addDriver(2, 9, {0x31});
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  acm.releaseDriver(acm.getDriver(0));
  EXPECT_EQ(acm.getDriverCount(), 1u);
  EXPECT_EQ(service.calls().closeDriver, 0);
}

// The inner scope ends the root before the last check. Two handles are open by then, one from
// open() and one from the open by name, and the root's destructor must close both.
TEST_F(SimCodecs, RootLeavesNoDriverOpen) {
  service.addDriver(2, 9, {0x31}, u"codec.acm");
  {
    unaMsAcm acm(&service);
    acm.enumDrivers(0);
    ASSERT_EQ(acm.getDriver(0)->open(), MMSYSERR_NOERROR);
    ASSERT_NE(acm.openDriverByName(u"codec.acm"), nullptr);  // never released
    EXPECT_EQ(service.openHandleCount(), 2u);
  }
  EXPECT_EQ(service.openHandleCount(), 0u);
}

TEST_F(SimCodecs, ReopeningMarksTagsStale) {
  service.addDriver(2, 9, {0x31});
  unaMsAcm acm(&service);
  acm.enumDrivers(0);
  unaMsAcmDriver* driver = acm.getDriver(0);
  ASSERT_EQ(driver->enumFormatTags(0, false, nullptr, true), MMSYSERR_NOERROR);
  EXPECT_TRUE(driver->tagsEnumerated());
  driver->close();
  ASSERT_EQ(driver->open(), MMSYSERR_NOERROR);
  EXPECT_FALSE(driver->tagsEnumerated());
  // The arguments equal those of the first call and force is false, so only the stale mark left by
  // reopening brings the count to 2.
  ASSERT_EQ(driver->enumFormatTags(0, false, nullptr, true), MMSYSERR_NOERROR);
  EXPECT_EQ(service.calls().tagEnum, 2);
}

TEST(CodecFormatSize, FailsAsZero) {
  simAcmService service;
  service.addFailingDriver(2, 5, {0x31}, false, false, true);
  EXPECT_EQ(maxCodecFormatSize(0x100, service), 0u);
  EXPECT_EQ(maxCodecFormatSize(0xdead, service), 0u);
  // The call below passes no service, so the override must be in place before it.
  acmServiceOverride use(service);
  EXPECT_EQ(maxCodecFormatSize(), 0u);
}

}  // namespace
