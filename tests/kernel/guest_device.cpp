// qv_guest_device: one of our devices made real inside a test VM. It builds a USB gadget in
// configfs (the device's ids, bcdDevice, interfaces and report descriptors, the same ones the
// simulator gives it), binds it to a dummy_hcd controller so that the kernel's own USB HID
// stack enumerates it and makes hidraw nodes, and answers every command report with the
// simulator's firmware.
//
//   qv_guest_device KIND CONTROLLER_INDEX
//   KIND: keyboard, keyboard-receiver, mouse, mouse-receiver, mousepad, headset, foreign
//
// Commands on standard input, one per line, each answered with one line on standard output:
//   plug                 bind the gadget (the cable goes in)            -> "plugged"
//   unplug               unbind it (the cable comes out)                -> "unplugged"
//   cut-after N          the Nth command report from now goes unanswered and the cable comes out
//                        at that moment                                 -> "armed"
//   notify CODE          a notification code (hexadecimal) on the consumer report -> "sent"
//   colour-reports       the headset's colour reports so far -> "N <hex of the last>"
//   quit (or end of input) unplug and remove the gadget
// Errors are answered "error: <why>". The process must run as root in the guest.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/headset_firmware.h"
#include "sim/keyboard_firmware.h"
#include "sim/mouse_firmware.h"
#include "sim/mousepad_firmware.h"
#include "sim/sim_headset.h"
#include "sim/sim_keyboard.h"
#include "sim/sim_mouse.h"
#include "sim/sim_mousepad.h"

namespace {

using namespace qv;
using namespace qv::sim;

const std::string kGadgetRoot = "/sys/kernel/config/usb_gadget/";
constexpr size_t kReportLength = 64;  // the longest report: id and 63 bytes

// A vendor collection of some other maker's device: nothing of ours may claim it.
const std::vector<uint8_t>& ForeignDescriptor() {
  static const std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02,
                                         0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40,
                                         0x81, 0x02, 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0};
  return d;
}

struct Function {
  uint16_t number = 0;              // the interface number it gets
  std::vector<uint8_t> descriptor;  // empty: a non-HID filler interface
  uint8_t subclass = 0, protocol = 0;
};

struct GadgetLayout {
  uint16_t vendorId = 0, productId = 0, version = 0;
  const char* product = "";
  std::vector<Function> functions;  // in interface order
  uint16_t commandInterface = 1;
  std::shared_ptr<SimFirmware> firmware;
  SimPath path = SimPath::kCable;
};

bool MakeGadget(const std::string& kind, GadgetLayout* layout) {
  const Function boot{0, KeyboardBootDescriptor(), 1, 1};
  const Function multi{1, KeyboardMultiDescriptor(), 0, 0};
  if (kind == "keyboard" || kind == "keyboard-receiver") {
    const bool receiver = kind != "keyboard";
    *layout = {kKeyboardVendorId,
               receiver ? kReceiverProductId : kKeyboardProductId,
               kKeyboardVersion,
               "Keyboard",
               {boot, multi},
               1,
               std::make_shared<KeyboardFirmware>(),
               receiver ? SimPath::kReceiver : SimPath::kCable};
  } else if (kind == "mouse" || kind == "mouse-receiver") {
    const bool receiver = kind != "mouse";
    *layout = {kMouseVendorId,
               receiver ? kMouseReceiverProductId : kMouseProductId,
               kMouseVersion,
               "Mouse",
               {Function{0, MouseBootDescriptor(), 1, 2}, multi},
               1,
               std::make_shared<MouseFirmware>(),
               receiver ? SimPath::kReceiver : SimPath::kCable};
  } else if (kind == "mousepad") {
    *layout = {kMousePadVendorId,
               kMousePadProductId,
               kMousePadVersion,
               "Mousepad",
               {boot, multi},
               1,
               std::make_shared<MousePadFirmware>(),
               SimPath::kCable};
  } else if (kind == "headset") {
    // The sound card's three interfaces come first; only their numbers matter here.
    *layout = {kHeadsetVendorId,
               kHeadsetProductId,
               kHeadsetVersion,
               "Headset",
               {Function{0, {}}, Function{1, {}}, Function{2, {}},
                Function{kHeadsetInterface, HeadsetDescriptor()}},
               kHeadsetInterface,
               std::make_shared<HeadsetFirmware>(),
               SimPath::kCable};
  } else if (kind == "foreign") {
    *layout = {0x1209, 0x0001,  0x0100,         "Foreign", {Function{0, ForeignDescriptor()}},
               0,      nullptr, SimPath::kCable};
  } else {
    return false;
  }
  return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::write(fd, data, size);
  ::close(fd);
  return n == static_cast<ssize_t>(size);
}
bool WriteText(const std::string& path, const std::string& text) {
  return WriteFile(path, text.data(), text.size());
}
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

class GuestDevice {
 public:
  GuestDevice(GadgetLayout layout, std::string name, std::string controller)
      : layout_(std::move(layout)),
        name_(std::move(name)),
        controller_(std::move(controller)),
        dir_(kGadgetRoot + name_) {}
  ~GuestDevice() { Remove(); }

  bool Create(std::string* why) {
    if (::mkdir(dir_.c_str(), 0755) != 0) return Fail(why, "mkdir " + dir_);
    made_.push_back(dir_);
    WriteText(dir_ + "/idVendor", Hex(layout_.vendorId));
    WriteText(dir_ + "/idProduct", Hex(layout_.productId));
    WriteText(dir_ + "/bcdDevice", Hex(layout_.version));
    WriteText(dir_ + "/bcdUSB", "0x0200");
    if (!MakeDir(dir_ + "/strings/0x409")) return Fail(why, "strings");
    WriteText(dir_ + "/strings/0x409/manufacturer", "QV5307 test");
    WriteText(dir_ + "/strings/0x409/product", layout_.product);
    WriteText(dir_ + "/strings/0x409/serialnumber", name_);
    const std::string config = dir_ + "/configs/c.1";
    if (!MakeDir(config)) return Fail(why, "config");
    WriteText(config + "/MaxPower", "100");
    for (const Function& f : layout_.functions) {
      const bool hid = !f.descriptor.empty();
      const std::string instance =
          (hid ? "hid." : "SourceSink.") + name_ + "_" + std::to_string(f.number);
      const std::string fdir = dir_ + "/functions/" + instance;
      if (!MakeDir(fdir)) return Fail(why, "function " + instance);
      if (hid) {
        WriteText(fdir + "/protocol", std::to_string(f.protocol));
        WriteText(fdir + "/subclass", std::to_string(f.subclass));
        WriteText(fdir + "/report_length", std::to_string(kReportLength));
        if (!WriteFile(fdir + "/report_desc", f.descriptor.data(), f.descriptor.size())) {
          return Fail(why, "report_desc of " + instance);
        }
        hidFunctions_.push_back({f.number, fdir});
      }
      // Interfaces are numbered in the order the functions join the configuration.
      const std::string link = config + "/" + instance;
      if (::symlink(fdir.c_str(), link.c_str()) != 0) return Fail(why, "link " + instance);
      links_.push_back(link);
    }
    return true;
  }

  bool Plug(std::string* why) {
    if (plugged_) return true;
    if (!WriteText(dir_ + "/UDC", controller_)) return Fail(why, "bind to " + controller_);
    plugged_ = true;
    // The gadget side's character devices appear when the functions bind.
    for (auto& f : hidFunctions_) {
      f.fd = -1;
      for (int i = 0; i < 500 && f.fd < 0; ++i) {
        const std::string dev = ReadText(f.dir + "/dev");
        unsigned major = 0, minor = 0;
        if (std::sscanf(dev.c_str(), "%u:%u", &major, &minor) == 2) {
          char link[256] = {};
          const std::string sys = "/sys/dev/char/" + dev;
          if (::readlink(sys.c_str(), link, sizeof link - 1) > 0) {
            const std::string target = link;
            const std::string node = "/dev/" + target.substr(target.rfind('/') + 1);
            f.fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
          }
        }
        if (f.fd < 0) ::usleep(10000);
      }
      if (f.fd < 0) return Fail(why, "no gadget node for " + f.dir);
    }
    stop_ = false;
    for (auto& f : hidFunctions_) readers_.emplace_back([this, &f] { Serve(f); });
    return true;
  }

  void Unplug() {
    if (!plugged_) return;
    WriteText(dir_ + "/UDC", "\n");
    plugged_ = false;
    stop_ = true;
    for (auto& t : readers_) t.join();
    readers_.clear();
    for (auto& f : hidFunctions_) {
      if (f.fd >= 0) ::close(f.fd);
      f.fd = -1;
    }
  }

  void CutAfter(int requests) { cutAfter_ = requests; }

  bool Notify(uint16_t code, std::string* why) {
    const uint8_t report[3] = {kConsumerReportId, static_cast<uint8_t>(code & 0xFF),
                               static_cast<uint8_t>(code >> 8)};
    HidFunction* f = CommandFunction();
    if (!plugged_ || f == nullptr) return Fail(why, "not plugged");
    std::lock_guard<std::mutex> hold(writeLock_);
    if (::write(f->fd, report, sizeof report) != static_cast<ssize_t>(sizeof report)) {
      return Fail(why, std::string("write: ") + std::strerror(errno));
    }
    return true;
  }

  std::string ColourReports() const {
    if (layout_.vendorId != kHeadsetVendorId || !layout_.firmware) return "error: not a headset";
    const auto reports = static_cast<HeadsetFirmware&>(*layout_.firmware).ColorReports();
    std::string text = std::to_string(reports.size()) + " ";
    for (uint8_t b : reports.empty() ? HeadsetReport{} : reports.back()) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      text += hex;
    }
    return text;
  }

  // Whether the command cut the cable (the reader thread did); the main thread then finishes
  // the unplug.
  bool CutHappened() { return cut_.exchange(false); }

 private:
  struct HidFunction {
    uint16_t number;
    std::string dir;
    int fd = -1;
  };

  bool Fail(std::string* why, const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  }
  bool MakeDir(const std::string& path) {
    // Parents that configfs made itself (strings/, configs/, functions/) exist already.
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    made_.push_back(path);
    return true;
  }
  HidFunction* CommandFunction() {
    for (auto& f : hidFunctions_)
      if (f.number == layout_.commandInterface) return &f;
    return nullptr;
  }

  void Serve(HidFunction& f) {
    uint8_t report[kReportLength];
    while (!stop_) {
      pollfd p{f.fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(f.fd, report, sizeof report);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        ::usleep(10000);  // the gadget is being unbound
        continue;
      }
      if (!layout_.firmware || f.number != layout_.commandInterface) continue;
      if (report[0] == kHeadsetReportId && layout_.vendorId == kHeadsetVendorId) {
        static_cast<HeadsetFirmware&>(*layout_.firmware).TakeColorReport(report, n);
        continue;
      }
      if (report[0] != kCommandReportId) continue;
      if (cutAfter_ > 0 && --cutAfter_ == 0) {
        // The cable comes out before this request is answered.
        WriteText(dir_ + "/UDC", "\n");
        cut_ = true;
        return;
      }
      for (const CommandPacket& answer :
           layout_.firmware->HandleRequest(layout_.path, report, static_cast<size_t>(n))) {
        std::lock_guard<std::mutex> hold(writeLock_);
        WriteAll(f.fd, answer.data(), answer.bytes.size());
      }
    }
  }

  void WriteAll(int fd, const uint8_t* data, size_t size) {
    for (int tries = 0; tries < 200 && !stop_; ++tries) {
      const ssize_t n = ::write(fd, data, size);
      if (n == static_cast<ssize_t>(size)) return;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }

  void Remove() {
    Unplug();
    for (auto it = links_.rbegin(); it != links_.rend(); ++it) ::unlink(it->c_str());
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());
  }

  GadgetLayout layout_;
  const std::string name_, controller_, dir_;
  std::vector<std::string> made_, links_;
  std::vector<HidFunction> hidFunctions_;
  std::vector<std::thread> readers_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<int> cutAfter_{0};
  std::mutex writeLock_;
  bool plugged_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s KIND CONTROLLER_INDEX\n", argv[0]);
    return 2;
  }
  GadgetLayout layout;
  if (!MakeGadget(argv[1], &layout)) {
    std::fprintf(stderr, "unknown device kind %s\n", argv[1]);
    return 2;
  }
  const std::string index = argv[2];
  GuestDevice device(std::move(layout), "qv" + index, "dummy_udc." + index);
  std::string why;
  if (!device.Create(&why)) {
    std::printf("error: %s\n", why.c_str());
    return 1;
  }
  std::printf("created\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string reply;
    if (command == "plug") {
      if (device.CutHappened()) device.Unplug();  // finish the cut: threads and nodes
      reply = device.Plug(&why) ? "plugged" : "error: " + why;
    } else if (command == "unplug") {
      device.Unplug();
      reply = "unplugged";
    } else if (command == "cut-after") {
      int n = 0;
      words >> n;
      device.CutAfter(n);
      reply = "armed";
    } else if (command == "notify") {
      unsigned code = 0;
      words >> std::hex >> code;
      reply = device.Notify(static_cast<uint16_t>(code), &why) ? "sent" : "error: " + why;
    } else if (command == "colour-reports") {
      reply = device.ColourReports();
    } else if (command == "quit") {
      break;
    } else {
      reply = "error: unknown command " + command;
    }
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
  return 0;
}
