/*
 * Turns the text of a failed device or system call into a reason in the user's language.
 * failureReason() goes from the most exact match to the loosest: the whole text without its code,
 * the reason plainDeviceError() digs out of it, two patterns that hold a figure, and last the
 * meaning of the result code with the engine's own words in brackets. The first hit wins. The
 * table holds untranslated source texts and the translation is looked up on each call, so it
 * follows the translator installed at that moment.
 */
#include "failureReason.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "deviceRecovery.h"
#include "unaWaveResultText.h"

namespace tonvell {
namespace {

// Must stay equal to the context spelled out in the QT_TRANSLATE_NOOP marks. With another context
// the lookup finds no entry and Qt hands back the source text.
constexpr const char* kContext = "tonvell::FailureReason";

// Both members point to string literals. QT_TRANSLATE_NOOP only marks a text for lupdate and
// leaves it as it is, so the table can be built before a translator is installed.
struct KnownText {
  const char* engine;  // as the engine, a backend or its library says it
  const char* shown;   // the source text of the translation
};

// The reasons the backends give: their own, the wave result texts, and those of libpulse and ALSA
// (errno texts) that a failing open or a lost stream brings.
const KnownText kKnownTexts[] = {
    {"no sound server answers", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有声音服务器应答")},
    {"the sound server went away", QT_TRANSLATE_NOOP("tonvell::FailureReason", "声音服务器已断开")},
    {"the sound server ended the stream", QT_TRANSLATE_NOOP("tonvell::FailureReason", "声音服务器结束了音频流")},
    {"the sound card is gone", QT_TRANSLATE_NOOP("tonvell::FailureReason", "声卡已被移除")},
    {"the input would record our own output",
     QT_TRANSLATE_NOOP("tonvell::FailureReason", "录音会录下本程序自己的放音")},
    {"unspecified error", QT_TRANSLATE_NOOP("tonvell::FailureReason", "未指明的错误")},
    {"device ID out of range", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有这个编号的设备")},
    {"driver failed enable", QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备无法启用")},
    {"device already allocated", QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备已被占用")},
    {"device handle is invalid", QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备句柄无效")},
    {"no device driver present", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有可用的设备")},
    {"memory allocation error", QT_TRANSLATE_NOOP("tonvell::FailureReason", "内存不足")},
    {"function isn't supported", QT_TRANSLATE_NOOP("tonvell::FailureReason", "不支持此功能")},
    {"error value out of range", QT_TRANSLATE_NOOP("tonvell::FailureReason", "错误代码超出范围")},
    {"invalid flag passed", QT_TRANSLATE_NOOP("tonvell::FailureReason", "标志无效")},
    {"invalid parameter passed", QT_TRANSLATE_NOOP("tonvell::FailureReason", "参数无效")},
    {"handle being used simultaneously on another thread (eg callback)",
     QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备正忙，等待超时")},
    {"unsupported wave format", QT_TRANSLATE_NOOP("tonvell::FailureReason", "不支持的声音格式")},
    {"still something playing", QT_TRANSLATE_NOOP("tonvell::FailureReason", "仍在放音")},
    {"header not prepared", QT_TRANSLATE_NOOP("tonvell::FailureReason", "缓冲区未准备好")},
    {"device is synchronous", QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备是同步的")},
    {"Access denied", QT_TRANSLATE_NOOP("tonvell::FailureReason", "拒绝访问")},
    {"Connection refused", QT_TRANSLATE_NOOP("tonvell::FailureReason", "连接被拒绝")},
    {"Connection terminated", QT_TRANSLATE_NOOP("tonvell::FailureReason", "连接已中断")},
    {"No such entity", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有这个设备")},
    {"Entity killed", QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备已被移除")},
    {"Timeout", QT_TRANSLATE_NOOP("tonvell::FailureReason", "超时")},
    {"Invalid argument", QT_TRANSLATE_NOOP("tonvell::FailureReason", "参数无效")},
    {"Not supported", QT_TRANSLATE_NOOP("tonvell::FailureReason", "不支持")},
    {"Bad state", QT_TRANSLATE_NOOP("tonvell::FailureReason", "状态错误")},
    {"Internal error", QT_TRANSLATE_NOOP("tonvell::FailureReason", "内部错误")},
    {"Protocol error", QT_TRANSLATE_NOOP("tonvell::FailureReason", "协议错误")},
    {"Device or resource busy", QT_TRANSLATE_NOOP("tonvell::FailureReason", "设备正被其他程序使用")},
    {"No such device", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有这个设备")},
    {"No such file or directory", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有这个设备")},
    {"Permission denied", QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有权限")},
    {"Input/output error", QT_TRANSLATE_NOOP("tonvell::FailureReason", "输入输出错误")},
    {"Broken pipe", QT_TRANSLATE_NOOP("tonvell::FailureReason", "连接已中断")},
    {"Resource temporarily unavailable", QT_TRANSLATE_NOOP("tonvell::FailureReason", "资源暂时不可用")},
};

QString translated(const char* source) { return QCoreApplication::translate(kContext, source); }

// The comparison is exact, with case and punctuation, so an engine text that is reworded no longer
// matches its row and falls through to the later steps. Null means not listed.
const char* knownText(std::string_view engine) {
  for (const KnownText& k : kKnownTexts)
    if (engine == k.engine) return k.shown;
  return nullptr;
}

// Texts with a figure in them: "the sound server did not answer within 3000 ms".
QString withFigure(const std::string& reason) {
  // Compiled once, on first use. The anchors demand the whole reason: "no answer within 500 ms"
  // matches the second pattern and puts 500 in place of %1, while the same words inside a longer
  // text do not match.
  static const QRegularExpression serverSilent(QStringLiteral("^the sound server did not answer within (\\d+) ms$"));
  static const QRegularExpression deviceSilent(QStringLiteral("^no answer within (\\d+) ms$"));
  const QString text = QString::fromStdString(reason);
  if (const auto m = serverSilent.match(text); m.hasMatch())
    return QCoreApplication::translate("tonvell::FailureReason", "声音服务器在 %1 毫秒内没有应答").arg(m.captured(1));
  if (const auto m = deviceSilent.match(text); m.hasMatch())
    return QCoreApplication::translate("tonvell::FailureReason", "设备在 %1 毫秒内没有应答").arg(m.captured(1));
  // The null string tells failureReason() that neither pattern matched.
  return {};
}

// `text` without the code the stream device puts first and the full stop it puts last ("12: ... .").
std::string withoutCode(const std::string& text) {
  std::string_view t = text;
  const size_t digits = t.find_first_not_of("0123456789");
  // Digits count as a code only when ": " follows. "12: Timeout." has its first non-digit at 2,
  // loses four characters and then the full stop, which leaves "Timeout". "6 (no device driver
  // present)" keeps its number here.
  if (digits != 0 && digits != std::string_view::npos && t.substr(digits, 2) == ": ") t.remove_prefix(digits + 2);
  while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.remove_suffix(1);
  return std::string(t);
}

}  // namespace

QString failureReason(MMRESULT code, const std::string& engineText) {
  if (engineText.empty()) return {};
  // A whole known text first: some hold parentheses of their own.
  const std::string bare = withoutCode(engineText);
  // This has to come before plainDeviceError(), which would cut "handle being used simultaneously
  // on another thread (eg callback)" down to "eg callback", a text the table lacks.
  if (const char* known = knownText(bare)) return translated(known);
  // Handles the wrapped forms: "6 (no device driver present)" becomes "no device driver present",
  // which the next lookup finds.
  const std::string reason = plainDeviceError(bare);
  if (const char* known = knownText(reason)) return translated(known);
  if (QString figure = withFigure(reason); !figure.isEmpty()) return figure;
  const QString original = QString::fromStdString(reason);
  const char* meaning = waveResultBaseText(code);
  const char* knownMeaning = meaning ? knownText(meaning) : nullptr;
  // Without a listed meaning for the code, the engine's reason is shown untranslated rather than
  // dropped.
  if (!knownMeaning) return original;
  // One arg() call with both values fills the two places in a single pass, so a "%1" inside the
  // engine's text is not taken for a placeholder.
  return QCoreApplication::translate("tonvell::FailureReason", "%1（%2）").arg(translated(knownMeaning), original);
}

QString systemErrorReason(int errorNumber) {
  switch (errorNumber) {
    case EACCES:
    case EPERM:
      return translated(QT_TRANSLATE_NOOP("tonvell::FailureReason", "没有权限"));
    case EIO:
      return translated(QT_TRANSLATE_NOOP("tonvell::FailureReason", "输入输出错误"));
    default:
      // strerror() gives text in the locale's encoding, in a buffer that a later call may
      // overwrite; the conversion copies it at once.
      return QString::fromLocal8Bit(std::strerror(errorNumber));
  }
}

}  // namespace tonvell
