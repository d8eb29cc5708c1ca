/*
 * Shows a device's power reports in its power block. A report is copied into a zero-filled 64-byte
 * buffer, queued to the block's thread when it comes from another thread, decoded, and shown as a
 * percentage, an inverted progress bar and a charging image. By the type code from SetTypeCode it
 * also shows a phone image or the wireless logo. Sub-controls are found by name on demand and held
 * in QPointer, which reads as null once a control is destroyed.
 */
#include "app/device_power.h"

#include <QMetaObject>
#include <QStyle>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "devices/power_report.h"
#include "ui/control_ops.h"
#include "ui/language.h"
#include "ui/notify_adapter.h"

namespace {

// The layout's "file='...'" form goes into the "bkimage" property, and the plain skin file name
// goes to SetBkImage.
void SetBackground(QWidget* control, const char* file) {
  const QString name = QString::fromLatin1(file);
  control->setProperty("bkimage", QStringLiteral("file='%1'").arg(name));
  qv::ui::SetBkImage(control, name);
}

}  // namespace

CMpDevicePowerUI::CMpDevicePowerUI(QWidget* parent) : QFrame(parent) {}

void CMpDevicePowerUI::SetTypeCode(uint32_t typeCode, uint32_t role) {
  typeCode_ = typeCode;
  role_ = role;
}

void CMpDevicePowerUI::Activate() {
  qv::ui::SendNotify(this, QStringLiteral("selectchanged"));
}

bool CMpDevicePowerUI::FindParts() {
  auto find = [this](QPointer<QWidget>& part, const char* name) {
    if (!part) part = qv::ui::FindControl(this, QString::fromLatin1(name));
    return !part.isNull();
  };
  // Every part is looked up, so that a later report finds those that exist.
  const bool all = find(layout_, "device_power_Layout") & find(value_, "device_power_value") &
                   find(wirelessLogo_, "device_wuxian_logo") &
                   find(status_, "device_power_status") & find(progress_, "device_Power_progress") &
                   find(phoneType_, "device_phone_type");
  // The parts are combined with & rather than &&, so a missing one does not stop the later
  // look-ups; the result is true only when all six were found.
  return all;
}

void CMpDevicePowerUI::ShowPowerLayout(uint32_t powerFlag) {
  // Off the block's thread, the call is queued to it with the flag captured, and returns at once.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, powerFlag] { ShowPowerLayout(powerFlag); }, Qt::QueuedConnection);
    return;
  }
  FindParts();
  qv::ui::SetVisible(layout_, powerFlag != 0);
}

void CMpDevicePowerUI::ShowPowerReport(const uint8_t* bytes, size_t n) {
  std::array<uint8_t, kReportSize> report{};
  // A null pointer leaves all zeros, a shorter report is zero-padded and a longer one is cut to 64
  // bytes; the copy is what gets queued, so the caller's buffer need not outlive the call.
  if (bytes) std::memcpy(report.data(), bytes, std::min(n, report.size()));
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, report] { ShowReport(report); }, Qt::QueuedConnection);
    return;
  }
  ShowReport(report);
}

void CMpDevicePowerUI::ShowReport(const std::array<uint8_t, kReportSize>& bytes) {
  if (!FindParts()) return;
  // A device that reports its power has a battery to show, whatever its layout row's flag says
  // (the keyboard and the headset have none).
  qv::ui::SetVisible(layout_, true);
  const qv::PowerReport report = qv::DecodePowerReport(bytes.data(), bytes.size());
  qv::ui::SetRange(progress_, 0, 100);
  // The bar is set to the complement of the level: at 80 % it shows 20.
  qv::ui::SetValue(progress_, 100 - report.level);
  qv::ui::SetText(value_, QString::number(report.level) + QLatin1Char('%'));
  shownLevel_ = report.level;
  const bool low = report.level <= kLowBatteryLevel;
  for (QWidget* part : {value_.data(), progress_.data()}) {
    // Restyled only when the low state flips, e.g. from 16 to 15; reports that stay on the same
    // side skip the polish.
    if (part->property("lowBattery").toBool() == low) continue;
    part->setProperty("lowBattery", low);
    // The layout's style sheet picks the colour by the property: draw it again.
    part->style()->unpolish(part);
    part->style()->polish(part);
  }
  if (low) {
    qv::ui::SetToolTipId(layout_, QStringLiteral("power_low_text"));
  } else {
    layout_->setProperty(qv::ui::kToolTipIdProperty, QVariant());
    layout_->setToolTip(QString());
  }

  qv::ui::SetVisible(progress_, true);
  // Charging states other than 0, 1 and 2 keep whatever image the status already shows.
  switch (report.charging) {
    case 0:
      SetBackground(status_, "power/powered.png");
      break;
    case 1:
      SetBackground(status_, "power/powering.png");
      break;
    case 2:
      SetBackground(status_, "power/power.png");
      break;
    default:
      break;
  }

  if (typeCode_ == 3) {
    struct Phone {
      const char* tip;
      const char* image;
    };
    static constexpr Phone kPhones[] = {
        {"Phone_type_no_device", "power/Phone_type_no_device.png"},
        {"Phone_type_iphone", "power/Phone_type_iphone.png"},
        {"Phone_type_samsung", "power/Phone_type_samsung.png"},
        {"Phone_type_other", "power/Phone_type_other.png"},
    };
    const Phone& phone = kPhones[report.phone];
    phoneType_->setToolTip(QString::fromLatin1(phone.tip));
    SetBackground(phoneType_, phone.image);
  }

  // The headset has no receiver: its logo must not claim one.
  if (typeCode_ == 1 || typeCode_ == 2 || typeCode_ == 7) {
    qv::ui::SetVisible(wirelessLogo_, report.wireless);
  }
}
