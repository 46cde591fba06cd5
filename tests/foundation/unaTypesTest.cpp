/*
 * Pins four constants to the numbers the Windows API gives them.
 */
#include <gtest/gtest.h>

#include "unaTypes.h"

TEST(unaTypes, resultCodesKeepTheirPlatformValues) {
  EXPECT_EQ(MMSYSERR_NOERROR, 0u);
  EXPECT_EQ(MMSYSERR_NODRIVER, 6u);
  EXPECT_EQ(MMSYSERR_HANDLEBUSY, 12u);
  EXPECT_EQ(INFINITE, 0xFFFFFFFFu);
}
