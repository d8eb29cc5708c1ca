// AudioConfigLibrary: the headset's audio configuration calls, in the shape the audio bridge
// makes them: initialise, build the endpoint list, count and fetch endpoints, and read or write
// one named property of an endpoint. One implementation records the calls and answers from a
// script (tests and the simulated headset); the Linux one reaches the headset's USB sound card
// through its mixer and the sound server.
//
// Every exchange buffer has the one size kAudioExchangeBufferSize and no implementation writes
// past it. Values read come back as UTF-16 text ending in a 0 code unit; values written hold a
// signed 32-bit integer or, for the volume properties, a 32-bit float in their first four
// bytes. Interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

inline constexpr size_t kAudioExchangeBufferSize = 2048;
using AudioExchangeBuffer = std::array<uint8_t, kAudioExchangeBufferSize>;

inline constexpr int kAudioOutput = 0;
inline constexpr int kAudioInput = 1;
inline constexpr int kPropertyRead = 0;
inline constexpr int kPropertyWrite = 1;

// The 16-byte endpoint handle passed by value to every property call.
struct AudioEndpointHandle {
  int32_t Id = 0;
  int32_t Type = 0;
  int32_t Reserved = 0;  // passed back unchanged
  int32_t State = 0;     // 1 = usable
};

// What a platform cannot do, for the panels' one-line notes.
enum class AudioFeature { kLevels, kEqualiser, kVoiceChanger, kSoundEffects };

class AudioConfigLibrary {
 public:
  virtual ~AudioConfigLibrary() = default;

  // Loading the library: false when it is not there, and then no other call may be made.
  virtual bool Load() = 0;
  // 0 on success.
  virtual int ConfLibInit() = 0;
  virtual void CreateDeviceList() = 0;
  virtual void GetDeviceCount(int direction, int32_t* count) = 0;
  virtual void GetDeviceById(int direction, int index, AudioEndpointHandle* handle) = 0;
  // 0 on success. `parameter` may be null (no parameter).
  virtual int PropertyControl(AudioEndpointHandle endpoint, std::string_view property,
                              AudioExchangeBuffer* value, AudioExchangeBuffer* parameter,
                              int operation) = 0;

  // Why `feature` cannot be used on this computer; empty when it can.
  virtual std::string Limitation(AudioFeature feature) const {
    (void)feature;
    return {};
  }
};

}  // namespace qv
