// The program's languages: its texts are written in Chinese, and that is what a Chinese locale
// shows; every other locale gets the English translation built into the program.
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace tonvell {

// Whether a locale gets the English texts (every language but Chinese).
bool wantsEnglish(const QLocale& locale);

// Installs the English translation into the application when the locale wants it; true when it
// did. The translator belongs to the application.
bool installTranslation(QCoreApplication& app, const QLocale& locale = QLocale::system());

// The text of `source` (marked with QT_TRANSLATE_NOOP) in the locale's language, for what is said
// before the application exists or after it failed to start (no display): the translation is read
// here, not installed.
QString translateWithoutApplication(const char* context, const char* source, const QLocale& locale = QLocale::system());

}  // namespace tonvell
