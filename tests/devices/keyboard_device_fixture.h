// The keyboard device object on a simulated keyboard, linked by cable, with a fake main window:
// the fixture the device tests share.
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
#include "profiles/data_folders.h"
#include "profiles/json_file_store.h"
#include "profiles/temp_folder.h"
#include "sim/sim_keyboard.h"

namespace qv::test {

using sim::PacketDirection;

class OpenKeyboard : public CKestravaKeyboardDevice {
 public:
  using CKestravaKeyboardDevice::CKestravaKeyboardDevice;
};

// The main window: records messages with whether the keyboard was inside an update sequence
// at that moment; posted tasks run when the test says so.
class KeyboardTestWindow : public FakeMainWindow {
 public:
  explicit KeyboardTestWindow(sim::KeyboardFirmware* firmware) : firmware_(firmware) {}
  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == kMsgDeviceVersion) updatingAtVersion = firmware_->Tables().updating;
    return FakeMainWindow::Send(message, wParam, lParam);
  }
  bool updatingAtVersion = true;

 private:
  sim::KeyboardFirmware* firmware_;
};

class KeyboardDeviceTest : public TempFolderTest {
 protected:
  KeyboardDeviceTest() : window_(&keyboard_->Firmware()) {
    SetInstallFolder(test::RepoDefaultDataFolder() + "..");
    backend_.Plug(keyboard_);
    device_ = std::make_unique<OpenKeyboard>(&backend_);
    device_->SetMainWindow(&window_);
    device_->SetKeyCount(170);
    device_->SetLightCount(170);
    device_->SetKindName("keyboard");
    device_->SetSleeper([](std::chrono::milliseconds) {});
    EXPECT_TRUE(device_->Link.Wired.Open(PathOf(0xFF1C), true, true, true, false));
    device_->Link.SetMode(kModeWired);
    device_->Link.Open = true;
  }
  ~KeyboardDeviceTest() override {
    device_.reset();
    SetInstallFolder("");
  }

  std::string PathOf(uint16_t usagePage, uint16_t productId = sim::kKeyboardProductId) {
    HidChannel lister(&backend_);
    EXPECT_TRUE(lister.Enumerate());
    for (const auto& e : lister.Entries()) {
      if (e.interfaceNumber == 1 && e.usagePage == usagePage && e.productId == productId) {
        return e.path;
      }
    }
    return {};
  }

  sim::KeyboardFirmware& Firmware() { return keyboard_->Firmware(); }

  std::vector<CommandPacket> Requests() {
    std::vector<CommandPacket> out;
    for (const auto& p : Firmware().Packets()) {
      if (p.direction == PacketDirection::kRequest) out.push_back(p.packet);
    }
    return out;
  }
  std::vector<uint8_t> RequestIds() {
    std::vector<uint8_t> ids;
    for (const auto& p : Requests()) ids.push_back(p.Command());
    return ids;
  }
  size_t CountOf(uint8_t command) {
    const auto ids = RequestIds();
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), command));
  }

  // The keyboard's active record in the host-driven mode, the only one in which it shows the
  // streamed frames (tests that set the light mode in memory only).
  void KeyboardHostDriven() {
    Firmware().Edit([](sim::KeyboardTables& t) { t.settings[1] = sim::kHostDrivenLightMode; });
  }

  void Connect() {
    ASSERT_EQ(device_->ConnectionRead(), kResultSuccess);
    Firmware().ClearPackets();
  }

  // "macro.config" with `count` macros; macro i has `events[i]` key events (none for missing).
  void WriteMacros(size_t count, const std::vector<size_t>& events) {
    const std::string folder = DeviceDataFolder("keyboard");
    JsonFileStore store;
    Json::Value config(Json::objectValue);
    for (size_t i = 0; i < count; ++i) {
      const std::string guid = FormatTimestampId(2024, 3, 7, 14, 5, 9, static_cast<int>(i));
      Json::Value entry(Json::objectValue);
      entry["MacroName"] = "macro_" + std::to_string(i + 1);
      entry["Guid"] = guid;
      config["MacroInfo"].append(entry);
      Json::Value file(Json::objectValue);
      file["Events"] = Json::Value(Json::arrayValue);
      for (size_t e = 0; i < events.size() && e < events[i]; ++e) {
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

  static std::vector<uint8_t> Entry(int key, KeyFunction f) {
    const KeyFunction d = LogicalKeyTable()[static_cast<size_t>(key)];
    return {static_cast<uint8_t>(key), 0, f.kind, f.first, f.second, 0,
            static_cast<uint8_t>(key), 0, d.kind, d.first, d.second};
  }

  // Waits (generously) until the fake window holds a posted task.
  bool WaitForTask() {
    for (int i = 0; i < 400; ++i) {
      if (window_.RunTasks() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  sim::SimBackend backend_;
  std::shared_ptr<sim::SimKeyboard> keyboard_ = std::make_shared<sim::SimKeyboard>();
  KeyboardTestWindow window_;
  std::unique_ptr<OpenKeyboard> device_;
};

}  // namespace qv::test
