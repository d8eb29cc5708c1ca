// The mouse device object on a simulated mouse whose cable and receiver share one firmware,
// linked by cable unless a test moves it, with a fake main window.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_test_support.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"
#include "profiles/temp_folder.h"
#include "sim/sim_mouse.h"

namespace qv::test {

class OpenMouse : public CKestravaMouseDevice {
 public:
  using CKestravaMouseDevice::CKestravaMouseDevice;
  using CKestravaMouseDevice::EffectPass;
  using CKestravaMouseDevice::HandleNotification;
};

class MouseDeviceTest : public TempFolderTest {
 protected:
  MouseDeviceTest() {
    SetInstallFolder(test::RepoDefaultDataFolder() + "..");
    device_ = std::make_unique<OpenMouse>(&backend_);
    device_->SetMainWindow(&window_);
    device_->SetKeyCount(11);
    device_->SetLightCount(15);
    device_->SetKindName("mouse");
    device_->SetSleeper([](std::chrono::milliseconds) {});
    UseCable();
  }
  ~MouseDeviceTest() override {
    device_.reset();
    SetInstallFolder("");
  }

  std::string PathOf(uint16_t productId, uint16_t collection) {
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    for (const auto& e : lister.Entries()) {
      if (e.interfaceNumber == 1 && e.collectionNumber == collection && e.productId == productId)
        return e.path;
    }
    return {};
  }

  // The command link on the port, as discovery opens it.
  void Use(const std::shared_ptr<sim::SimMouse>& port) {
    if (!backend_.IsPlugged(port)) backend_.Plug(port);
    const bool receiver = port->Path() == sim::SimPath::kReceiver;
    device_->Link.Open = false;
    device_->Link.Wired.Close();
    device_->Link.Receiver.Close();
    HidChannel& channel = receiver ? device_->Link.Receiver : device_->Link.Wired;
    ASSERT_TRUE(channel.Open(PathOf(port->ProductId(), 4), true, true, true, false));
    device_->Link.SetMode(receiver ? kModeWireless : kModeWired);
    device_->Link.Open = true;
    device_->SetWireless(receiver);
  }
  void UseCable() { Use(cable_); }

  // Effect passes 1 ms apart over `n` ticks of the effect clock (the first pass only reads the
  // clock).
  void Ticks(int n) {
    if (now_ == SteadyTime{}) device_->EffectPass(now_ = SteadyTime{} + kEffectTick);
    for (int64_t i = 0; i < n * kEffectTick.count(); ++i) {
      device_->EffectPass(now_ += std::chrono::milliseconds(1));
    }
  }
  void UseReceiver() { Use(receiver_); }

  sim::MouseFirmware& Firmware() { return *firmware_; }

  std::vector<CommandPacket> Requests() {
    std::vector<CommandPacket> out;
    for (const auto& p : Firmware().Packets()) {
      if (p.direction == sim::PacketDirection::kRequest) out.push_back(p.packet);
    }
    return out;
  }
  // Command ids of the requests, colour stream chunks left out.
  std::vector<uint8_t> RequestIds() {
    std::vector<uint8_t> ids;
    for (const auto& p : Requests()) {
      if (p.Command() != kCmdStreamColors) ids.push_back(p.Command());
    }
    return ids;
  }
  size_t CountOf(uint8_t command) {
    const auto ids = RequestIds();
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), command));
  }

  void Connect() {
    ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
    Firmware().ClearPackets();
  }

  // "macro.config" with one macro per entry of `events`, each of that many key events.
  void WriteMacros(const std::vector<size_t>& events) {
    const std::string folder = DeviceDataFolder("mouse");
    JsonFileStore store;
    Json::Value config(Json::objectValue);
    config["MacroInfo"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < events.size(); ++i) {
      const std::string guid = FormatTimestampId(2024, 5, 1, 10, 0, 0, static_cast<int>(i));
      Json::Value entry(Json::objectValue);
      entry["MacroName"] = "macro_" + std::to_string(i + 1);
      entry["Guid"] = guid;
      config["MacroInfo"].append(entry);
      Json::Value file(Json::objectValue);
      file["Events"] = Json::Value(Json::arrayValue);
      for (size_t e = 0; e < events[i]; ++e) {
        Json::Value ev(Json::objectValue);
        ev["Type"] = 10;
        ev["Button"] = static_cast<int>(4 + i);
        ev["Action"] = e % 2 ? "up" : "down";
        ev["Delay"] = std::to_string(10 * e);
        file["Events"].append(ev);
      }
      ASSERT_EQ(store.WriteJsonFile(folder + guid + ".mac", file), kStoreOk);
    }
    ASSERT_EQ(store.WriteJsonFile(folder + "macro.config", config), kStoreOk);
  }

  // An assignment entry of logical key `key` with function `f` and its factory default.
  static std::vector<uint8_t> Entry(int key, KeyFunction f) {
    const KeyFunction d = MouseKeyTable()[static_cast<size_t>(key)].function;
    return {static_cast<uint8_t>(key), 0, f.kind, f.first, f.second, 0,
            static_cast<uint8_t>(key), 0, d.kind, d.first, d.second};
  }

  // Waits (generously) until the fake window holds a posted task, and runs it.
  bool WaitForTask() {
    for (int i = 0; i < 400; ++i) {
      if (window_.RunTasks() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::MouseFirmware> firmware_ = std::make_shared<sim::MouseFirmware>();
  std::shared_ptr<sim::SimMouse> cable_ =
      std::make_shared<sim::SimMouse>(firmware_, sim::kMouseProductId);
  std::shared_ptr<sim::SimMouse> receiver_ =
      std::make_shared<sim::SimMouse>(firmware_, sim::kMouseReceiverProductId);
  FakeMainWindow window_;
  std::unique_ptr<OpenMouse> device_;
  SteadyTime now_{};
};

}  // namespace qv::test
