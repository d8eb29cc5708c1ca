// What every fuzz target shares: a scratch folder made once per process (in memory when the
// machine has /dev/shm, so that the store's fsync costs nothing), traces switched off, and the
// user data folder moved into the scratch folder so that no input can reach the real one.
//
// Targets call FuzzScratch() before anything else; the folder is removed when the process ends.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/trace.h"

namespace qv::fuzz {

inline const std::string& FuzzScratch() {
  static const std::string folder = [] {
    std::string base = "/dev/shm";
    if (!std::filesystem::is_directory(base)) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp && tmp[0] ? tmp : "/tmp";
    }
    std::string path = base + "/qv-fuzz-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) std::abort();
    ::setenv("XDG_DATA_HOME", (path + "/data").c_str(), 1);
    ::setenv("TMPDIR", path.c_str(), 1);
    SetTraceSink([](std::string_view) {});
    static const std::string removeAtExit = path;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return path + "/";
  }();
  return folder;
}

// An empty folder `name` inside the scratch folder, ending with "/"; emptied on every call.
inline std::string FreshFolder(const std::string& name) {
  const std::string folder = FuzzScratch() + name + "/";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();  // the scratch folder must take every input
}

inline void WriteText(const std::string& path, std::string_view text) {
  WriteInput(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A reader of an input from both ends: the front and the back are two streams (a target can
// take its operations from one and the data they read from the other, so that either can grow
// without shifting the other). Where the two meet, both give zeros.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), front_(0), back_(size) {}
  bool Empty() const { return front_ >= back_; }
  size_t Left() const { return back_ - front_; }
  uint8_t Byte() { return front_ < back_ ? data_[front_++] : 0; }
  uint16_t Word() {
    const uint8_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  // Up to `n` bytes into `out`; the rest of `out` is zero-filled. Returns the bytes taken.
  size_t Bytes(uint8_t* out, size_t n) {
    size_t taken = 0;
    for (; taken < n && front_ < back_; ++taken) out[taken] = data_[front_++];
    std::fill(out + taken, out + n, 0);
    return taken;
  }
  std::string_view Rest() {
    std::string_view rest(reinterpret_cast<const char*>(data_ + front_), back_ - front_);
    front_ = back_;
    return rest;
  }
  // The back stream, read from the last byte towards the front.
  uint8_t BackByte() { return front_ < back_ ? data_[--back_] : 0; }
  size_t BackBytes(uint8_t* out, size_t n) {
    size_t taken = 0;
    for (; taken < n && front_ < back_; ++taken) out[taken] = data_[--back_];
    std::fill(out + taken, out + n, 0);
    return taken;
  }

 private:
  const uint8_t* data_;
  size_t front_;
  size_t back_;
};

}  // namespace qv::fuzz
