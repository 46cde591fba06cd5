// The program's languages: Chinese texts for a Chinese locale, the built-in English translation for
// every other, and a translation file in which every text has its English form.
#include "monitorVolumeAction.h"
#include "rowName.h"
#include "translationSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// A row of the locale table. name becomes the last part of the generated test's name, so each row
// needs its own, made of letters, digits or underscores; locale is the text handed to QLocale, and
// english is the answer wantsEnglish must give.
struct LocaleCase {
  const char* name;
  const char* locale;
  bool english;
};

class LocaleTable : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTable, OnlyChineseKeepsTheSourceTexts) {
  EXPECT_EQ(tonvell::wantsEnglish(QLocale(QString::fromLatin1(GetParam().locale))), GetParam().english);
}

// The three Chinese rows differ in script or territory, so the decision must rest on the language
// alone. "C" names no language of its own and counts as not Chinese.
const LocaleCase kLocales[] = {
    {"SimplifiedChinese", "zh_CN", false},
    {"TraditionalChinese", "zh_TW", false},
    {"ChineseSingapore", "zh_SG", false},
    {"AmericanEnglish", "en_US", true},
    {"German", "de_DE", true},
    {"Japanese", "ja_JP", true},
    {"PosixC", "C", true},
};

INSTANTIATE_TEST_SUITE_P(Table, LocaleTable, ::testing::ValuesIn(kLocales), rowName);

// Removes the translators a test installed.
class Translation : public ::testing::Test {
protected:
  // The application outlives each test, so a translator left by the German test would still turn
  // texts into English in the Chinese one. The search goes through the application's children, so
  // it finds only translators parented there. findChildren returns a separate list, which deleting
  // the translators does not disturb.
  void TearDown() override {
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
      QCoreApplication::removeTranslator(t);
      delete t;
    }
  }
};

TEST_F(Translation, GermanLocaleShowsEnglishTexts) {
  ASSERT_TRUE(tonvell::installTranslation(*QCoreApplication::instance(), QLocale(QStringLiteral("de_DE"))));
  // The context and the Chinese text together form the lookup key, so both must match the
  // translation exactly.
  EXPECT_EQ(QCoreApplication::translate("tonvell::MonitorVolumeAction", "监听音量"), QStringLiteral("Monitor volume"));
  tonvell::MonitorVolumeAction action;  // a widget made after the translator is installed
  EXPECT_EQ(action.figure()->text(), QStringLiteral("100 %"));
}

TEST_F(Translation, ChineseLocaleKeepsTheChineseTexts) {
  EXPECT_FALSE(tonvell::installTranslation(*QCoreApplication::instance(), QLocale(QStringLiteral("zh_CN"))));
  // With no translation found, translate returns the source text itself.
  EXPECT_EQ(QCoreApplication::translate("tonvell::MonitorVolumeAction", "监听音量"), QStringLiteral("监听音量"));
}

// The settings file's write failure reads in English as the message users know from it.
TEST_F(Translation, AFailedSaveSaysUnableToWriteInEnglish) {
  ASSERT_TRUE(tonvell::installTranslation(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US"))));
  EXPECT_EQ(QCoreApplication::translate("tonvell::TMicForm", "无法写入 %1").arg(QStringLiteral("Tonvellset.ini")),
            QStringLiteral("Unable to write to Tonvellset.ini"));
}

TEST(TranslationFile, EveryTextHasItsEnglishForm) {
  QFile ts(QStringLiteral(TONVELL_TS_FILE));
  ASSERT_TRUE(ts.open(QIODevice::ReadOnly)) << TONVELL_TS_FILE;
  const QString text = QString::fromUtf8(ts.readAll());
  // Guards the comparison below, which a file with no texts would pass as 0 == 0.
  EXPECT_GT(text.count(QStringLiteral("<source>")), 10);
  // A translation tag with a type attribute does not match the bare tag, so 12 sources with one
  // unfinished entry compare as 12 to 11.
  EXPECT_EQ(text.count(QStringLiteral("<source>")), text.count(QStringLiteral("<translation>")))
      << "texts without a finished English translation in " << TONVELL_TS_FILE;
  EXPECT_FALSE(text.contains(QStringLiteral("type=\"unfinished\"")));
  EXPECT_FALSE(text.contains(QStringLiteral("type=\"vanished\"")));
  EXPECT_FALSE(text.contains(QStringLiteral("type=\"obsolete\"")));
}

}  // namespace
