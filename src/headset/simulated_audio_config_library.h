// SimulatedAudioConfigLibrary: an AudioConfigLibrary without hardware, for the tests and for the
// program's simulated-device mode. It records every call in order (AudioCall), answers property
// reads from a map of property name to text, keeps what is written in that map (so a later
// read gives it back), and can be told to fail: the load, ConfLibInit, or the reads or writes
// of any property. Its endpoint lists are set per direction.
//
// Reads of a property that the map does not hold fail (result 1), as an unknown property does
// in a real library. Failures return 1 as well. Answers longer than an exchange buffer are cut
// so that the text and its 0 unit fit.
//
// In the program's simulated-device mode it runs for as long as the program does, so only the
// last kMaxRecordedCalls calls are kept.
//
// Not thread-safe: like every AudioConfigLibrary it is used on the interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "headset/audio_config_library.h"

namespace qv {

// One call as the library saw it.
struct AudioCall {
  enum class ParameterKind { kNone, kChannel, kRecord };
  enum class ValueKind { kNone, kInteger, kFloat };

  // "Load", "ConfLibInit", "CreateDeviceList", "GetDeviceCount", "GetDeviceById" or
  // "PropertyControl".
  std::string function;
  int direction = -1;  // GetDeviceCount, GetDeviceById
  int index = -1;      // GetDeviceById
  AudioEndpointHandle endpoint;
  std::string endpointName;  // the simulated endpoint's name, or "#<Id>" for any other handle
  std::string property;
  int operation = -1;
  // "VirtualSurroundEffectControl" takes a record of three words, the others a channel.
  ParameterKind parameter = ParameterKind::kNone;
  std::array<int32_t, 3> parameterValues{};
  // Writes: an integer, or a float for the four volume properties.
  ValueKind value = ValueKind::kNone;
  int32_t integerValue = 0;
  float floatValue = 0;

  // One line: "GetDeviceById 0 2", "read in MuteControl", "read out
  // VirtualSurroundEffectControl [4,-1,0]", "write in VolumeScalarControl 0.5f [-1]",
  // "write out EQ_Slider3 -2".
  std::string Describe() const;
};

class SimulatedAudioConfigLibrary : public AudioConfigLibrary {
 public:
  static constexpr size_t kMaxRecordedCalls = 65536;

  struct Endpoint {
    AudioEndpointHandle handle;
    std::string name;
  };

  // Empty: no endpoints, no values, nothing fails.
  SimulatedAudioConfigLibrary() = default;
  // A headset's output (Type 1) and input (Type 2) endpoints, named "out" and "in", with a
  // voice changer and a monitor, and plausible values for every property the program reads.
  static SimulatedAudioConfigLibrary TypicalHeadset();

  bool Load() override;
  int ConfLibInit() override;
  void CreateDeviceList() override;
  void GetDeviceCount(int direction, int32_t* count) override;
  void GetDeviceById(int direction, int index, AudioEndpointHandle* handle) override;
  int PropertyControl(AudioEndpointHandle endpoint, std::string_view property,
                      AudioExchangeBuffer* value, AudioExchangeBuffer* parameter,
                      int operation) override;
  std::string Limitation(AudioFeature feature) const override;

  // Scripting.
  void SetLoadResult(bool loads) { loads_ = loads; }
  void SetConfLibInitResult(int result) { initResult_ = result; }
  void SetEndpoints(int direction, std::vector<Endpoint> endpoints);
  // The count GetDeviceCount gives instead of the list's length (a library that lies).
  void SetReportedCount(int direction, std::optional<int32_t> count);
  void SetValue(const std::string& property, std::string text) {
    values_[property] = std::move(text);
  }
  void RemoveValue(const std::string& property) { values_.erase(property); }
  // The text a read of `property` gives; empty when the map does not hold it.
  std::string Value(const std::string& property) const;
  // Fails reads (kPropertyRead), writes (kPropertyWrite) or both (-1) of `property`.
  void FailProperty(const std::string& property, int operation = -1);
  void ClearFailures() { failing_.clear(); }
  void SetLimitation(AudioFeature feature, std::string text) {
    limitations_[feature] = std::move(text);
  }

  const std::vector<AudioCall>& Calls() const { return calls_; }
  std::vector<std::string> DescribedCalls() const;
  void ClearCalls() { calls_.clear(); }
  // Keeps at most about `calls` of the newest calls (kMaxRecordedCalls unless set).
  void SetCallLimit(size_t calls) { callLimit_ = calls > 1 ? calls : 2; }

 private:
  std::string NameOf(const AudioEndpointHandle& handle) const;
  void Record(AudioCall call);

  bool loads_ = true;
  int initResult_ = 0;
  std::array<std::vector<Endpoint>, 2> endpoints_;
  std::array<std::optional<int32_t>, 2> reportedCount_;
  std::map<std::string, std::string, std::less<>> values_;
  std::set<std::pair<std::string, int>> failing_;
  std::map<AudioFeature, std::string> limitations_;
  std::vector<AudioCall> calls_;
  size_t callLimit_ = kMaxRecordedCalls;
};

}  // namespace qv
