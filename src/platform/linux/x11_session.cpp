// The X server's side of the desktop settings: XKB's auto-repeat and the libinput properties of
// the pointers through XInput 2. Without XInput at build time there is no X session.
#include "platform/desktop_settings.h"

#if QV_HAVE_XI
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#endif

namespace qv {

#if QV_HAVE_XI
namespace {

constexpr const char* kAccelSpeed = "libinput Accel Speed";
constexpr const char* kAccelProfiles = "libinput Accel Profile Enabled";

class X11Session : public XSession {
 public:
  explicit X11Session(Display* display) : display_(display) {}
  ~X11Session() override { XCloseDisplay(display_); }

  bool SetAutoRepeat(int delayMs, int intervalMs) override {
    XAutoRepeatOn(display_);
    const bool ok = XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, static_cast<unsigned>(delayMs),
                                         static_cast<unsigned>(intervalMs));
    XSync(display_, False);
    return ok;
  }

  std::vector<Pointer> Pointers() override {
    std::vector<Pointer> pointers;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
    const Atom speed = XInternAtom(display_, kAccelSpeed, True);
    const Atom profiles = XInternAtom(display_, kAccelProfiles, True);
    for (int i = 0; i < count; ++i) {
      if (devices[i].use != XISlavePointer) continue;
      Pointer p;
      p.id = devices[i].deviceid;
      int props = 0;
      Atom* list = XIListProperties(display_, p.id, &props);
      for (int k = 0; k < props; ++k) {
        if (speed != None && list[k] == speed) p.accelSpeed = true;
        if (profiles != None && list[k] == profiles) p.profileCount = ItemCount(p.id, profiles);
      }
      if (list) XFree(list);
      if (p.accelSpeed || p.profileCount > 0) pointers.push_back(p);
    }
    if (devices) XIFreeDeviceInfo(devices);
    return pointers;
  }

  bool SetAccelSpeed(int device, float speed) override {
    const Atom property = XInternAtom(display_, kAccelSpeed, True);
    const Atom type = XInternAtom(display_, "FLOAT", False);
    if (property == None) return false;
    XIChangeProperty(display_, device, property, type, 32, PropModeReplace,
                     reinterpret_cast<unsigned char*>(&speed), 1);
    XSync(display_, False);
    return true;
  }

  bool SetAccelProfile(int device, const std::vector<unsigned char>& enabled) override {
    const Atom property = XInternAtom(display_, kAccelProfiles, True);
    if (property == None) return false;
    XIChangeProperty(display_, device, property, XA_INTEGER, 8, PropModeReplace,
                     const_cast<unsigned char*>(enabled.data()), static_cast<int>(enabled.size()));
    XSync(display_, False);
    return true;
  }

 private:
  int ItemCount(int device, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XIGetProperty(display_, device, property, 0, 16, False, AnyPropertyType, &type, &format,
                      &items, &after, &data) != Success) {
      return 0;
    }
    if (data) XFree(data);
    return format == 8 ? static_cast<int>(items) : 0;
  }

  Display* display_;
};

}  // namespace

std::unique_ptr<XSession> OpenXSession() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = 2;
  int minor = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11Session>(display);
}

#else

std::unique_ptr<XSession> OpenXSession() {
  return nullptr;
}

#endif

}  // namespace qv
