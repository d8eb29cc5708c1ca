/*
 * Simulates a HID backend with pluggable virtual devices. SimBackend hands out numbered
 * attachments, builds an interface entry and a path for each top-level collection, and resolves
 * those paths back to a device when a handle is opened. Each open handle shares a SimHandleState
 * with its device. Input reports are queued into that state for Read, and output reports from
 * Write go through a per-device delivery thread that passes them to OnOutputReport once their
 * delay has passed. Abort and unplug mark the shared state and wake every waiter.
 */
#include "sim/sim_backend.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <thread>

#include <pthread.h>

#include "transport/catalogue.h"

namespace qv::sim {

namespace {
// Reports kept for a handle that is not read, as the kernel's hidraw buffer keeps them.
constexpr size_t kQueueLimit = 64;
// Every path this backend builds starts with this, and Resolve rejects any path that lacks it.
constexpr const char* kPrefix = "sim#";
}  // namespace

// Each field below the mutex is read and written only while it is held, and `changed` is notified
// after each change.
class SimHandleState {
 public:
  SimHandleState(uint16_t number, HidCollectionInfo info, bool numbered)
      : interfaceNumber(number), collection(std::move(info)), usesReportIds(numbered) {}

  const uint16_t interfaceNumber;
  const HidCollectionInfo collection;
  const bool usesReportIds;

  std::mutex lock;  // guards the fields below
  std::condition_variable changed;
  std::deque<std::vector<uint8_t>> queue;
  bool aborted = false;
  bool gone = false;

  bool Closed() {
    std::lock_guard<std::mutex> hold(lock);
    return aborted || gone;
  }

  // With report IDs, the first byte must be an ID the collection owns. Without them, the first
  // byte must be zero. An empty report is never wanted.
  bool Wants(const uint8_t* report, size_t size) const {
    if (size == 0) return false;
    return usesReportIds ? collection.OwnsReportId(report[0]) : report[0] == 0;
  }
};

class SimHandle : public HidHandle {
 public:
  SimHandle(std::shared_ptr<SimDevice> device, HidInterfaceEntry entry,
            std::shared_ptr<SimHandleState> state)
      : device_(std::move(device)), entry_(std::move(entry)), state_(std::move(state)) {}
  // Detaching removes this handle from the device, so later input reports no longer reach it.
  ~SimHandle() override { device_->Detach(state_.get()); }

  const HidInterfaceEntry& Entry() const override { return entry_; }
  const HidCollectionInfo& Collection() const override { return state_->collection; }

  // A negative timeout waits with no limit. Abort is checked before unplug, and both end the read
  // even when reports are still queued. If the buffer is shorter than the report, the tail of the
  // report is dropped.
  HidIoStatus Read(uint8_t* buffer, size_t size, size_t* moved, int timeoutMs) override {
    if (moved) *moved = 0;
    std::unique_lock<std::mutex> lock(state_->lock);
    auto ready = [this] { return state_->aborted || state_->gone || !state_->queue.empty(); };
    if (timeoutMs < 0) {
      state_->changed.wait(lock, ready);
    } else if (!state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
      return HidIoStatus::kTimeout;
    }
    if (state_->aborted) return HidIoStatus::kAborted;
    if (state_->gone) return HidIoStatus::kError;
    std::vector<uint8_t> report = std::move(state_->queue.front());
    state_->queue.pop_front();
    size_t n = std::min(size, report.size());
    std::copy_n(report.begin(), n, buffer);
    if (moved) *moved = n;
    return HidIoStatus::kOk;
  }

  HidIoStatus Write(const uint8_t* buffer, size_t size, size_t* moved, int timeoutMs) override {
    if (moved) *moved = 0;
    const HidCollectionInfo& c = state_->collection;
    // Like the system's HID stack: a whole output report of this collection, or nothing.
    if (size == 0 || c.outputReportLength == 0 || size != c.outputReportLength) {
      return HidIoStatus::kError;
    }
    if (state_->usesReportIds ? !c.OwnsReportId(buffer[0]) : buffer[0] != 0) {
      return HidIoStatus::kError;
    }
    // The delay is measured against the caller's timeout. A delay of 50 ms with a timeout of 20 ms
    // waits up to 20 ms and returns kTimeout without queueing anything.
    const auto delay = device_->ReportDelay();
    if (timeoutMs >= 0 && delay > std::chrono::milliseconds(timeoutMs)) {
      // The device takes longer than the caller waits: the write times out and the report is
      // lost. Waiting on the handle lets an abort or an unplug end the wait at once.
      std::unique_lock<std::mutex> lock(state_->lock);
      state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return state_->aborted || state_->gone; });
      return state_->aborted ? HidIoStatus::kAborted
                             : (state_->gone ? HidIoStatus::kError : HidIoStatus::kTimeout);
    }
    HidIoStatus ended;
    // Checked again just before queueing, so a handle that was aborted or unplugged during the
    // checks above does not deliver.
    if (Ended(&ended)) return ended;
    // The report is due at the time of writing plus the delay. The write succeeds without waiting
    // for delivery.
    device_->Deliver(state_, buffer, size, std::chrono::steady_clock::now() + delay);
    if (moved) *moved = size;
    return HidIoStatus::kOk;
  }

  void Abort() override {
    {
      std::lock_guard<std::mutex> hold(state_->lock);
      state_->aborted = true;
    }
    state_->changed.notify_all();
  }

 private:
  // True, with the status a transfer ends with, once the handle was aborted or unplugged.
  bool Ended(HidIoStatus* status) const {
    std::lock_guard<std::mutex> lock(state_->lock);
    if (!state_->aborted && !state_->gone) return false;
    *status = state_->aborted ? HidIoStatus::kAborted : HidIoStatus::kError;
    return true;
  }

  std::shared_ptr<SimDevice> device_;
  HidInterfaceEntry entry_;
  std::shared_ptr<SimHandleState> state_;
};

SimDevice::SimDevice(uint16_t vendorId, uint16_t productId, uint16_t version,
                     std::vector<SimInterface> interfaces)
    : vendorId_(vendorId),
      productId_(productId),
      version_(version),
      interfaces_(std::move(interfaces)) {}

SimDevice::~SimDevice() {
  StopDeliveries();
}

void SimDevice::OnOutputReport(uint16_t, const uint8_t*, size_t) {}

// Queued reports are dropped. The thread is not joined when this is called from the delivery
// thread itself, for example from inside OnOutputReport, because a thread cannot join itself.
void SimDevice::StopDeliveries() {
  {
    std::lock_guard<std::mutex> hold(deliveryLock_);
    stopping_ = true;
    pending_.clear();
  }
  deliveryChanged_.notify_all();
  if (deliverer_.joinable() && deliverer_.get_id() != std::this_thread::get_id()) {
    deliverer_.join();
  }
}

// The delivery thread starts on the first delivery. A buffer left over from an earlier report is
// reused when one is available. Once stopping is set, reports are dropped.
void SimDevice::Deliver(const std::shared_ptr<SimHandleState>& from, const uint8_t* report,
                        size_t size, std::chrono::steady_clock::time_point due) {
  {
    std::lock_guard<std::mutex> hold(deliveryLock_);
    if (stopping_) return;
    if (!deliverer_.joinable()) {
      deliverer_ = std::thread([this] { DeliveryLoop(); });
    }
    std::vector<uint8_t> bytes;
    if (!spare_.empty()) {
      bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    bytes.assign(report, report + size);
    pending_.push_back({from, due, std::move(bytes)});
  }
  deliveryChanged_.notify_one();
}

void SimDevice::DeliveryLoop() {
  char name[16];
  // For example, "sim-5080" for product 0x5080. The name fits within the 16-byte thread-name
  // limit.
  std::snprintf(name, sizeof name, "sim-%04x", productId_);
  pthread_setname_np(pthread_self(), name);
  std::unique_lock<std::mutex> lock(deliveryLock_);
  for (;;) {
    deliveryChanged_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (stopping_) return;
    // Reports go to the device in the order they were written, each once its delay is over.
    const auto due = pending_.front().due;
    // Only the front report's due time is checked. A later report whose due time is earlier still
    // waits behind it, which keeps delivery in write order.
    if (std::chrono::steady_clock::now() < due) {
      deliveryChanged_.wait_until(lock, due, [this] { return stopping_; });
      continue;
    }
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    // The lock is released while OnOutputReport runs, so writers can keep queueing. A report from
    // a handle that has since closed is dropped.
    lock.unlock();
    if (!next.from->Closed()) {
      OnOutputReport(next.from->interfaceNumber, next.report.data(), next.report.size());
    }
    // The handle state is released before the lock is taken again. The report buffer then goes
    // back to the spare pool for reuse.
    next.from.reset();
    lock.lock();
    spare_.push_back(std::move(next.report));
  }
}

// Handles are collected under the device lock and filled under their own locks. When a queue
// already holds 64 reports, the oldest is discarded. The return value is how many handles received
// the report, which is zero when no open handle wants it.
int SimDevice::SendInputReport(uint16_t interfaceNumber, const uint8_t* report, size_t size) {
  std::vector<std::shared_ptr<SimHandleState>> targets;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& weak : handles_) {
      auto h = weak.lock();
      if (h && h->interfaceNumber == interfaceNumber && h->Wants(report, size))
        targets.push_back(h);
    }
  }
  for (const auto& h : targets) {
    {
      std::lock_guard<std::mutex> hold(h->lock);
      if (h->queue.size() >= kQueueLimit) h->queue.pop_front();
      h->queue.emplace_back(report, report + size);
    }
    h->changed.notify_all();
  }
  return static_cast<int>(targets.size());
}

void SimDevice::SetReportDelay(std::chrono::microseconds delay) {
  std::lock_guard<std::mutex> hold(lock_);
  delay_ = delay;
}

std::chrono::microseconds SimDevice::ReportDelay() const {
  std::lock_guard<std::mutex> hold(lock_);
  return delay_;
}

void SimDevice::Attach(const std::shared_ptr<SimHandleState>& handle) {
  std::lock_guard<std::mutex> hold(lock_);
  // Handles that have closed are pruned here, so the list does not grow as handles are opened and
  // closed.
  handles_.erase(
      std::remove_if(handles_.begin(), handles_.end(), [](const auto& w) { return w.expired(); }),
      handles_.end());
  handles_.push_back(handle);
}

void SimDevice::Detach(const SimHandleState* handle) {
  std::lock_guard<std::mutex> hold(lock_);
  handles_.erase(std::remove_if(handles_.begin(), handles_.end(),
                                [handle](const auto& w) {
                                  auto h = w.lock();
                                  return !h || h.get() == handle;
                                }),
                 handles_.end());
}

// Handles stay in the list. Each handle's pending and later reads and writes end with kError,
// unless the handle was already aborted.
void SimDevice::DisconnectAll() {
  std::vector<std::shared_ptr<SimHandleState>> all;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& weak : handles_) {
      if (auto h = weak.lock()) all.push_back(h);
    }
  }
  for (const auto& h : all) {
    {
      std::lock_guard<std::mutex> hold(h->lock);
      h->gone = true;
    }
    h->changed.notify_all();
  }
}

SimBackend::SimBackend() = default;

// Open handles of devices still plugged in are woken with kError when the backend is destroyed.
SimBackend::~SimBackend() {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& a : attached_) a.device->DisconnectAll();
}

// Ids count up from nextId_ and are never reused while the backend lives. Watchers are notified
// after the device lock is released.
uint32_t SimBackend::Plug(std::shared_ptr<SimDevice> device) {
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    id = nextId_++;
    attached_.push_back({id, std::move(device)});
  }
  NotifyChanged();
  return id;
}

bool SimBackend::Unplug(const std::shared_ptr<SimDevice>& device) {
  std::shared_ptr<SimDevice> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find_if(attached_.begin(), attached_.end(),
                           [&](const Attached& a) { return a.device == device; });
    // Returns false when the device is not plugged in, and watchers are not notified in that case.
    if (it == attached_.end()) return false;
    gone = it->device;
    attached_.erase(it);
  }
  gone->DisconnectAll();
  NotifyChanged();
  return true;
}

class SimBackend::Watch final : public HidChangeWatch {
 public:
  explicit Watch(SimBackend* backend) : backend_(backend) {}
  // Uses its backend when destroyed, so a watch must be destroyed before the backend.
  ~Watch() override {
    std::lock_guard<std::mutex> hold(backend_->watchLock_);
    auto& w = backend_->watches_;
    w.erase(std::remove_if(w.begin(), w.end(), [this](const auto& e) { return e.first == this; }),
            w.end());
  }

 private:
  SimBackend* backend_;
};

std::unique_ptr<HidChangeWatch> SimBackend::WatchChanges(std::function<void()> onChange) {
  auto watch = std::make_unique<Watch>(this);
  std::lock_guard<std::mutex> hold(watchLock_);
  watches_.emplace_back(watch.get(), std::move(onChange));
  return watch;
}

void SimBackend::SetChangeNotices(bool on) {
  std::lock_guard<std::mutex> hold(watchLock_);
  notices_ = on;
}

// Callbacks run in the order they were registered, while watchLock_ is held. When notices are off,
// the change is not reported to watchers.
void SimBackend::NotifyChanged() {
  std::lock_guard<std::mutex> hold(watchLock_);
  if (!notices_) return;
  for (const auto& w : watches_) {
    if (w.second) w.second();
  }
}

bool SimBackend::IsPlugged(const std::shared_ptr<SimDevice>& device) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::any_of(attached_.begin(), attached_.end(),
                     [&](const Attached& a) { return a.device == device; });
}

// Interfaces whose descriptor does not parse produce no entries. With several collections,
// numbering starts at 1. Device id 3, interface 1, collection 2 of 0x320F:0x5080 gives
// "sim#vid_320f&pid_5080&mi_01&col02#3". With a single collection the "&colNN" part is left out.
void SimBackend::EntriesOf(uint32_t id, const SimDevice& device,
                           std::vector<std::pair<HidInterfaceEntry, HidCollectionInfo>>* out) {
  for (const auto& iface : device.Interfaces()) {
    HidDescriptorInfo info =
        ParseReportDescriptor(iface.descriptor.data(), iface.descriptor.size());
    if (!info.ok) continue;
    const bool several = info.collections.size() > 1;
    for (size_t c = 0; c < info.collections.size(); ++c) {
      const auto& coll = info.collections[c];
      HidInterfaceEntry e;
      e.vendorId = device.VendorId();
      e.productId = device.ProductId();
      e.version = device.Version();
      e.interfaceNumber = iface.number;
      e.collectionNumber = several ? static_cast<uint16_t>(c + 1) : 0;
      e.usagePage = coll.usagePage;
      e.usage = coll.usage;
      char path[96];
      if (e.collectionNumber) {
        std::snprintf(path, sizeof path, "%svid_%04x&pid_%04x&mi_%02x&col%02x#%u", kPrefix,
                      e.vendorId, e.productId, e.interfaceNumber, e.collectionNumber, id);
      } else {
        std::snprintf(path, sizeof path, "%svid_%04x&pid_%04x&mi_%02x#%u", kPrefix, e.vendorId,
                      e.productId, e.interfaceNumber, id);
      }
      e.path = path;
      out->emplace_back(std::move(e), coll);
    }
  }
}

// Device descriptors are parsed outside the lock, using a copy of the attachment list. Always
// returns true.
bool SimBackend::Enumerate(std::vector<HidInterfaceEntry>* entries) {
  entries->clear();
  std::vector<Attached> now;
  {
    std::lock_guard<std::mutex> hold(lock_);
    now = attached_;
  }
  for (const auto& a : now) {
    std::vector<std::pair<HidInterfaceEntry, HidCollectionInfo>> found;
    EntriesOf(a.id, *a.device, &found);
    for (auto& f : found) entries->push_back(std::move(f.first));
  }
  return true;
}

// The id is the decimal number after the last '#', and any other character rejects the path.
// Entries are then rebuilt for that device, so the whole path must match one of them exactly.
bool SimBackend::Resolve(const std::string& path, Resolved* out) const {
  if (path.rfind(kPrefix, 0) != 0) return false;
  size_t hash = path.rfind('#');
  if (hash == std::string::npos || hash + 1 >= path.size()) return false;
  uint32_t id = 0;
  for (size_t i = hash + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
    id = id * 10 + static_cast<uint32_t>(path[i] - '0');
  }
  std::shared_ptr<SimDevice> device;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& a : attached_) {
      if (a.id == id) device = a.device;
    }
  }
  if (!device) return false;
  std::vector<std::pair<HidInterfaceEntry, HidCollectionInfo>> found;
  EntriesOf(id, *device, &found);
  for (auto& f : found) {
    if (f.first.path == path) {
      out->device = device;
      out->entry = std::move(f.first);
      out->collection = std::move(f.second);
      return true;
    }
  }
  return false;
}

std::unique_ptr<HidHandle> SimBackend::Open(const std::string& path, const HidOpenFlags&) {
  Resolved r;
  if (!Resolve(path, &r)) return nullptr;
  // Report IDs are used exactly when the collection lists at least one.
  bool ids = !r.collection.reportIds.empty();
  auto state = std::make_shared<SimHandleState>(r.entry.interfaceNumber, r.collection, ids);
  r.device->Attach(state);
  auto handle = std::make_unique<SimHandle>(r.device, r.entry, state);
  // The state is attached before the plug check. If the device was unplugged in between, returning
  // nullptr destroys the handle, and the destructor detaches the state again.
  if (!IsPlugged(r.device)) return nullptr;  // pulled out while we opened it
  return handle;
}

// Present while the device is plugged in and its entries still include this path.
bool SimBackend::IsPresent(const std::string& path) {
  Resolved r;
  return Resolve(path, &r);
}

}  // namespace qv::sim
