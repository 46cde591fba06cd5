/*
 * Loads the built-in English texts for locales whose language is not Chinese, either installed for
 * the whole application or looked up for a single text when no application is running.
 */
#include "translationSetup.h"

#include <QCoreApplication>
#include <QTranslator>

// The translations are compiled into a resource of the static shell library: pull it in explicitly.
static void loadTranslationResources() { Q_INIT_RESOURCE(tonvell_translations); }

namespace tonvell {

bool wantsEnglish(const QLocale& locale) { return locale.language() != QLocale::Chinese; }

bool installTranslation(QCoreApplication& app, const QLocale& locale) {
  if (!wantsEnglish(locale)) return false;
  loadTranslationResources();
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral(":/tonvell/i18n/tonvell_en.qm"))) {
    // Its parent would otherwise keep the unloaded translator until the application ends.
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

QString translateWithoutApplication(const char* context, const char* source, const QLocale& locale) {
  if (wantsEnglish(locale)) {
    loadTranslationResources();
    QTranslator translator;
    if (translator.load(QStringLiteral(":/tonvell/i18n/tonvell_en.qm")))
      if (QString english = translator.translate(context, source); !english.isEmpty()) return english;
  }
  // Reached for a Chinese locale, a failed load or a text without a translation, so the caller
  // still gets the source text.
  return QString::fromUtf8(source);
}

}  // namespace tonvell
