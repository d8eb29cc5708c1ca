// The update service's reply body, read as the update check reads a complete 2xx reply, for a
// device firmware item (hexadecimal versions) and for the program (decimal), and its offer
// judged without a trusted key.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "update/update_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::FuzzScratch();
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (const bool isHex : {true, false}) {
    for (const uint32_t current : {0u, 0x0105u, 0xFFFFFFFFu}) {
      qv::UpdateCheckResult result;
      const bool read = qv::ReadUpdateReply(body, current, isHex, &result);
      if (!read && result.outcome == qv::UpdateCheckOutcome::kAnswered) __builtin_trap();
      // An offer is only ever made for a version above the installed one.
      if (isHex && result.status == qv::kUpdateOffered &&
          qv::OfferedVersionNumber(result.offeredVersionText.substr(1), true) <= current) {
        __builtin_trap();
      }
      // Without a trusted key no reply, however made, is an offer that may be downloaded.
      if (read && qv::JudgeOffer(result, result.offer.name, current, isHex, {}) ==
                      qv::OfferTrust::kSigned) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
