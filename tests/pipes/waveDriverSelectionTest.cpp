#include "simWaveService.h"
#include "unaVCIDE.h"

#include <gtest/gtest.h>

namespace {

// Driver lookup of the wave pipe over the built-in codec drivers. Kept in its own program: it fills
// the shared codec root's driver list, which the other tests expect to stay empty.
TEST(WaveDriverSelection, ModesPickFindOpenOrNothing) {
  simWaveService sim;
  TunavclWaveOutDevice out(nullptr, &sim);
  out.setUseDriver(true);

  out.setFormatTag(WAVE_FORMAT_ALAW);
  out.createDevice();
  ASSERT_NE(out.driver(), nullptr);
  EXPECT_EQ(out.driver()->getDetails().wPid, MM_MSFT_ACM_G711);
  EXPECT_FALSE(out.driver()->isOpenedByName());
  const size_t enumerated = sharedAcmRoot()->getDriverCount();
  EXPECT_EQ(enumerated, 2u);

  out.setDriverMode(1);
  out.setDriverLibrary(u"tonvell-pcm.acm");
  out.createDevice();
  ASSERT_NE(out.driver(), nullptr);
  EXPECT_TRUE(out.driver()->isOpenedByName());
  EXPECT_EQ(sharedAcmRoot()->getDriverCount(), enumerated + 1);

  out.setDriverMode(1);
  out.setDriverLibrary(u"/bin/sh");  // names are looked up, never loaded or run
  out.createDevice();
  EXPECT_EQ(out.driver(), nullptr);
  EXPECT_EQ(sharedAcmRoot()->getDriverCount(), enumerated);  // the owned driver was released

  out.setDriverMode(7);
  out.createDevice();
  EXPECT_EQ(out.driver(), nullptr);
}

}  // namespace
