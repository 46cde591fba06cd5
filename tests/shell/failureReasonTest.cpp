// Failure reasons as the window shows them: the engine's and backends' English texts in the user's
// language, Chinese as written and English through the built-in translation.
#include "rowName.h"
#include "failureReason.h"
#include "translationSetup.h"

#include <QCoreApplication>
#include <QTranslator>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// One reported failure and the text expected in each language. The code and engineText count
// together: rows that share code 6 expect different texts because the words in their parentheses
// differ.
struct ReasonCase {
  const char* name;
  MMRESULT code;
  std::string engineText;
  QString chinese;
  QString english;
};

// A reason that is not recognised follows the meaning of the code: code 6 with "hw:0: Exotic
// failure" expects "no device available (Exotic failure)", without the hw:0 prefix. Code 77 leaves
// its text untouched, and an empty text stays empty even with code 6.
const ReasonCase kReasons[] = {
    {"serverGone", 6, "no device driver present (the sound server went away)", "声音服务器已断开",
     "the sound server went away"},
    {"ownOutput", 4, "device already allocated (the input would record our own output)", "录音会录下本程序自己的放音",
     "the input would record our own output"},
    {"cardGone", 6, "no device driver present (the sound card is gone)", "声卡已被移除", "the sound card is gone"},
    {"noServer", 6, "no device driver present (no sound server answers)", "没有声音服务器应答",
     "no sound server answers"},
    {"libraryReasonOfAPulseCall", 2, "device ID out of range (default device pa_stream_connect_record: No such entity)",
     "没有这个设备", "no such device"},
    {"alsaBusy", 4, "device already allocated (hw:1 snd_pcm_open: Device or resource busy)", "设备正被其他程序使用",
     "the device is used by another program"},
    {"serverSilentWithItsFigure", 3, "driver failed enable (the sound server did not answer within 3000 ms)",
     "声音服务器在 3000 毫秒内没有应答", "the sound server did not answer within 3000 ms"},
    {"engineCodeTextWithParenthesesOfItsOwn", 12,
     "12: handle being used simultaneously on another thread (eg callback).", "设备正忙，等待超时",
     "the device stayed busy"},
    {"baseTextAlone", 32, "unsupported wave format", "不支持的声音格式", "unsupported sound format"},
    {"unknownReasonKeepsItsWordsAfterTheCodesMeaning", 6, "no device driver present (hw:0: Exotic failure)",
     "没有可用的设备（Exotic failure）", "no device available (Exotic failure)"},
    {"unknownCodeAndReasonStayAsTheyAre", 77, "something odd", "something odd", "something odd"},
    {"nothingSaid", 6, "", "", ""},
};

class FailureReasonTable : public ::testing::TestWithParam<ReasonCase> {
protected:
  // An installed translator outlives the test that added it, so it is taken out here. Otherwise
  // the Chinese check of the next row would meet English.
  void TearDown() override {
    // findChildren returns a list of its own, so deleting a child does not disturb the loop.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }
};

TEST_P(FailureReasonTable, IsShownInTheUsersLanguage) {
  const ReasonCase& c = GetParam();
  // Chinese comes first because it needs no translator; once the English one is installed, the
  // same call answers differently.
  EXPECT_EQ(tonvell::failureReason(c.code, c.engineText), c.chinese);
  ASSERT_TRUE(tonvell::installTranslation(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US"))));
  EXPECT_EQ(tonvell::failureReason(c.code, c.engineText), c.english);
}

INSTANTIATE_TEST_SUITE_P(Table, FailureReasonTable, ::testing::ValuesIn(kReasons), rowName);

TEST(SystemErrorReason, NamesAMissingPermissionInChinese) {
  // No translator is installed at this point, so the Chinese source text is expected.
  EXPECT_EQ(tonvell::systemErrorReason(EACCES), QStringLiteral("没有权限"));
}

}  // namespace
