// Report descriptors and the input reports decoded with them, as a device hands both over: the
// descriptor parser, the decoder of every collection, and the notification code read from the
// decoded items.
//
// Input: a 16-bit little-endian descriptor length, the descriptor, then one input report (the
// rest), decoded once by every collection the descriptor yields.
#include <cstdint>
#include <vector>

#include "devices/usb_device.h"
#include "fuzz_support.h"
#include "transport/notification_code.h"
#include "transport/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  qv::fuzz::InputReader in(data, size);
  const size_t length = in.Word();
  std::vector<uint8_t> descriptor(std::min(length, in.Left()));
  in.Bytes(descriptor.data(), descriptor.size());
  const std::string_view rest = in.Rest();
  const auto* report = reinterpret_cast<const uint8_t*>(rest.data());

  const qv::HidDescriptorInfo info =
      qv::ParseReportDescriptor(descriptor.data(), descriptor.size());
  if (!info.ok) return 0;
  std::vector<qv::HidInputItem> items;
  for (const qv::HidCollectionInfo& collection : info.collections) {
    if (!qv::DecodeInputReport(collection, report, rest.size(), &items)) continue;
    for (const qv::HidInputItem& item : items) {
      // A decoded button list never holds more usages than its field has room for, plus its end.
      if (item.isButton && item.usages.size() > rest.size() * 8 + 1) __builtin_trap();
    }
    qv::DecodeNotification(qv::NotificationCodeOf(items));
  }
  return 0;
}
