/*
 * Turns the results of the macro and key map uploads into messages for the user. Only the first
 * failure is explained, with a reason; later ones just mark the report failed.
 */
#include "app/download_messages.h"

#include "devices/keyboard_device.h"
#include "ui/language.h"
#include "ui/msg_wnd.h"

namespace qv::ui {

namespace {

// Why a step did not reach the device, in the words the user can act on.
QString ReasonId(const CKestravaUSBDevice& device, int result) {
  // A closed link outranks the result code: it is the reason given whatever the step returned.
  if (!device.Link.Open) return QStringLiteral("download_not_connected_text");
  switch (result) {
    case kResultUnreachable:
      return QStringLiteral("download_out_of_reach_text");
    case kResultStatusFF:
    case kResultStatusFE:
      return QStringLiteral("download_refused_text");
    case kResultLayoutChanged:
      return QStringLiteral("download_layout_changed_text");
    default:
      return QStringLiteral("download_no_answer_text");
  }
}

}  // namespace

DownloadReport::DownloadReport(QWidget* owner, int dpi, const CKestravaUSBDevice& device)
    : owner_(owner), dpi_(dpi), device_(device) {}

void DownloadReport::TellFailure(const char* what, int result) {
  const bool told = failed_;
  failed_ = true;
  // failed_ is set even when nothing is shown, so Failed() covers every failure, told or not.
  if (told) return;
  // A text with a value: formatted from the language's text and shown as it is.
  const QString text = CResourceManager::Text(QString::fromLatin1(what))
                           .arg(CResourceManager::Text(ReasonId(device_, result)));
  ShowMessage(owner_, QString(), text, dpi_, 0, 0);
}

bool DownloadReport::Macros(int result) {
  if (result == 0) return true;
  if (result == kMacroNoMemory) {
    ShowMessage(owner_, QString(), QStringLiteral("message_text_7"), dpi_, 1, 0);
    return true;
  }
  // A positive result is written into the text's %d, e.g. 3 replaces %d with 3; only this case
  // makes Macros return false.
  if (result > 0) {
    const QString text = CResourceManager::Text(QStringLiteral("message_text_16"))
                             .replace(QLatin1String("%d"), QString::number(result));
    ShowMessage(owner_, QString(), text, dpi_, 0, 0);
    return false;
  }
  TellFailure("keyset_macro_download_failed_text", result);
  return true;
}

bool DownloadReport::KeyMap(int result) {
  if (result == kResultSuccess) return true;
  TellFailure("keyset_download_failed_text", result);
  return false;
}

}  // namespace qv::ui
