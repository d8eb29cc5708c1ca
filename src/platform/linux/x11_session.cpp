// The X server's side of the desktop settings: XKB's auto-repeat and the libinput properties of
// the pointers through XInput 2. Without XInput at build time there is no X session.
#include "platform/desktop_settings.h"

#if QV_HAVE_XI
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <string>

#include "platform/linux/shared_library.h"
#endif

namespace qv {

#if QV_HAVE_XI
namespace {

// libX11 and libXi, opened when the desktop settings first reach the X server: the program does
// not link them, so that a start (and any start on Wayland) maps neither for these.
struct XLibraries {
  // Each member is filled by ResolveSharedSymbol under the same name and typed from the library's
  // header.
  decltype(&::XOpenDisplay) XOpenDisplay;
  decltype(&::XCloseDisplay) XCloseDisplay;
  decltype(&::XQueryExtension) XQueryExtension;
  decltype(&::XAutoRepeatOn) XAutoRepeatOn;
  decltype(&::XkbSetAutoRepeatRate) XkbSetAutoRepeatRate;
  decltype(&::XSync) XSync;
  decltype(&::XInternAtom) XInternAtom;
  decltype(&::XFree) XFree;
  decltype(&::XIQueryVersion) XIQueryVersion;
  decltype(&::XIQueryDevice) XIQueryDevice;
  decltype(&::XIFreeDeviceInfo) XIFreeDeviceInfo;
  decltype(&::XIListProperties) XIListProperties;
  decltype(&::XIChangeProperty) XIChangeProperty;
  decltype(&::XIGetProperty) XIGetProperty;
};

// Loaded once; a missing library stays missing for the life of the process.
const XLibraries* X() {
  // Zero-filled. After a failed load some members may be set and others null, but X() then returns
  // null.
  static XLibraries table{};
// #name gives the symbol string and &table.name gives the member of the same name.
#define QV_RESOLVE(name) ResolveSharedSymbol(library, #name, &table.name, missing)
  // A function-local static, so the loads run once, on the first call. libXi is tried only when
  // libX11 resolved every name.
  static const bool loaded =
      LoadSharedLibrary("desktop", "X11", "libX11.so.6",
                        [](void* library, std::string* missing) {
                          QV_RESOLVE(XOpenDisplay);
                          QV_RESOLVE(XCloseDisplay);
                          QV_RESOLVE(XQueryExtension);
                          QV_RESOLVE(XAutoRepeatOn);
                          QV_RESOLVE(XkbSetAutoRepeatRate);
                          QV_RESOLVE(XSync);
                          QV_RESOLVE(XInternAtom);
                          QV_RESOLVE(XFree);
                        }) &&
      LoadSharedLibrary("desktop", "XInput", "libXi.so.6", [](void* library, std::string* missing) {
        QV_RESOLVE(XIQueryVersion);
        QV_RESOLVE(XIQueryDevice);
        QV_RESOLVE(XIFreeDeviceInfo);
        QV_RESOLVE(XIListProperties);
        QV_RESOLVE(XIChangeProperty);
        QV_RESOLVE(XIGetProperty);
      });
#undef QV_RESOLVE
  return loaded ? &table : nullptr;
}

constexpr const char* kAccelSpeed = "libinput Accel Speed";
constexpr const char* kAccelProfiles = "libinput Accel Profile Enabled";

class X11Session : public XSession {
 public:
  explicit X11Session(Display* display) : display_(display) {}
  ~X11Session() override { X()->XCloseDisplay(display_); }

  // Turns repeat on, then sets the delay and interval of the core keyboard; XSync waits until the
  // server has handled both. The result is XkbSetAutoRepeatRate's alone.
  bool SetAutoRepeat(int delayMs, int intervalMs) override {
    X()->XAutoRepeatOn(display_);
    const bool ok = X()->XkbSetAutoRepeatRate(
        display_, XkbUseCoreKbd, static_cast<unsigned>(delayMs), static_cast<unsigned>(intervalMs));
    X()->XSync(display_, False);
    return ok;
  }

  // Keeps slave pointers that have the speed property or a non-empty profile list. The atoms are
  // interned with only-if-exists, so None means the server has never had that property.
  std::vector<Pointer> Pointers() override {
    std::vector<Pointer> pointers;
    int count = 0;
    XIDeviceInfo* devices = X()->XIQueryDevice(display_, XIAllDevices, &count);
    const Atom speed = X()->XInternAtom(display_, kAccelSpeed, True);
    const Atom profiles = X()->XInternAtom(display_, kAccelProfiles, True);
    for (int i = 0; i < count; ++i) {
      if (devices[i].use != XISlavePointer) continue;
      Pointer p;
      p.id = devices[i].deviceid;
      int props = 0;
      Atom* list = X()->XIListProperties(display_, p.id, &props);
      for (int k = 0; k < props; ++k) {
        if (speed != None && list[k] == speed) p.accelSpeed = true;
        if (profiles != None && list[k] == profiles) p.profileCount = ItemCount(p.id, profiles);
      }
      if (list) X()->XFree(list);
      if (p.accelSpeed || p.profileCount > 0) pointers.push_back(p);
    }
    if (devices) X()->XIFreeDeviceInfo(devices);
    return pointers;
  }

  // False only when the server has no such property atom; otherwise true once the change is sent
  // and synced.
  bool SetAccelSpeed(int device, float speed) override {
    const Atom property = X()->XInternAtom(display_, kAccelSpeed, True);
    const Atom type = X()->XInternAtom(display_, "FLOAT", False);
    if (property == None) return false;
    X()->XIChangeProperty(display_, device, property, type, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&speed), 1);
    X()->XSync(display_, False);
    return true;
  }

  // enabled holds one 8-bit item per profile; e.g. a profileCount of 3 means 3 bytes.
  bool SetAccelProfile(int device, const std::vector<unsigned char>& enabled) override {
    const Atom property = X()->XInternAtom(display_, kAccelProfiles, True);
    if (property == None) return false;
    X()->XIChangeProperty(display_, device, property, XA_INTEGER, 8, PropModeReplace,
                          const_cast<unsigned char*>(enabled.data()),
                          static_cast<int>(enabled.size()));
    X()->XSync(display_, False);
    return true;
  }

 private:
  // Reads at most 16 four-byte units of the property. It returns the item count only for 8-bit
  // data and 0 on failure or another format; e.g. 3 one-byte flags give 3.
  int ItemCount(int device, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (X()->XIGetProperty(display_, device, property, 0, 16, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success) {
      return 0;
    }
    if (data) X()->XFree(data);
    return format == 8 ? static_cast<int>(items) : 0;
  }

  Display* display_;
};

}  // namespace

// Null when a library is missing, no display opens, or XInput is absent. major and minor are the
// version asked for, 2.0, and the query updates them.
std::unique_ptr<XSession> OpenXSession() {
  const XLibraries* x = X();
  if (!x) return nullptr;
  Display* display = x->XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = 2;
  int minor = 0;
  if (!x->XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      x->XIQueryVersion(display, &major, &minor) != Success) {
    // No session owns the display yet, so it is closed here.
    x->XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11Session>(display);
}

#else

// Built without XInput, there is never an X session.
std::unique_ptr<XSession> OpenXSession() {
  return nullptr;
}

#endif

}  // namespace qv
