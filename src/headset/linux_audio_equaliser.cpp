#include "headset/linux_audio_equaliser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <vector>

#include <json/reader.h>

#include "headset/linux_audio_mixer.h"
#include "platform/safe_write.h"
#include "platform/trace.h"

namespace qv {

namespace {

constexpr const char* kConfigName = "qv5307-headset-equaliser.conf";
constexpr const char* kDefaultNoteName = "qv5307-headset-equaliser.default";
// One octave per band.
constexpr double kBandQ = 1.41;
// Bounds for the solved filter gains: beyond them a slider pattern cannot be met anyway.
constexpr double kMaxFilterGainDb = 40;

// One peaking filter's response in dB at `hz`: the server's biquad (the audio cookbook's
// peaking equaliser), evaluated on the unit circle.
double PeakingResponseDb(double centreHz, double gainDb, double hz, double rate) {
  const double nyquist = rate / 2;
  if (gainDb == 0 || centreHz <= 0 || centreHz >= nyquist) return 0;
  const double a = std::pow(10.0, gainDb / 40);
  const double w0 = M_PI * centreHz / nyquist;
  const double alpha = std::sin(w0) / (2 * kBandQ);
  const double k = std::cos(w0);
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  const std::complex<double> num = (1 + alpha * a) - 2 * k * z1 + (1 - alpha * a) * z2;
  const std::complex<double> den = (1 + alpha / a) - 2 * k * z1 + (1 - alpha / a) * z2;
  return 20 * std::log10(std::abs(num / den));
}

// Solves m·x = b in place (Gaussian elimination with partial pivoting); false when singular.
bool Solve(std::array<std::array<double, kEqualiserBands>, kEqualiserBands>& m,
           std::array<double, kEqualiserBands>& b) {
  constexpr int n = kEqualiserBands;
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::abs(m[r][col]) > std::abs(m[pivot][col])) pivot = r;
    }
    if (std::abs(m[pivot][col]) < 1e-12) return false;
    std::swap(m[pivot], m[col]);
    std::swap(b[pivot], b[col]);
    for (int r = col + 1; r < n; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int c = col; c < n; ++c) m[r][c] -= f * m[col][c];
      b[r] -= f * b[col];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    for (int c = r + 1; c < n; ++c) b[r] -= m[r][c] * b[c];
    b[r] /= m[r][r];
  }
  return true;
}

// Numbers for the server's configuration and parameters, whatever the program's locale.
std::string Number(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(6);
  out << std::fixed << value;
  return out.str();
}

std::string PropText(const Json::Value& props, const char* key) {
  const Json::Value& v = props[key];
  if (v.isString()) return v.asString();
  if (v.isIntegral()) return std::to_string(v.asInt64());
  return {};
}

bool UsableRate(const Json::Value& v) {
  return v.isNumeric() && v.asDouble() >= 8000 && v.asDouble() <= 768000;
}

// The rate of the sink's format in force; none while it is suspended (no format).
std::optional<double> SinkRate(const Json::Value& dump, const std::string& sinkName) {
  for (const Json::Value& object : dump) {
    if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Node" ||
        PropText(object["info"]["props"], "node.name") != sinkName) {
      continue;
    }
    const Json::Value& formats = object["info"]["params"]["Format"];
    if (formats.isArray() && !formats.empty() && UsableRate(formats[0]["rate"])) {
      return formats[0]["rate"].asDouble();
    }
  }
  return std::nullopt;
}

bool SafeName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\' && c != 0x7F;
  });
}

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string RuntimeDir(const std::string& given) {
  if (!given.empty()) return given;
  for (const char* name : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* dir = std::getenv(name);
    if (dir && *dir) return dir;
  }
  return {};
}

// Starts `path` with `args`; its standard output goes to `outFd` (or nowhere), its errors
// nowhere. The child ends with this thread, so a crash of the program leaves no chain behind.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child != 0) return child;
  // Child: only calls that are safe after fork in a threaded program.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(outFd >= 0 ? outFd : null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  // Nothing of this program (device handles, sockets) goes on living in the child.
  ::close_range(3, ~0U, 0);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace

double ChainResponseDb(const std::array<double, kEqualiserBands>& bandsDb, double hz, double rate) {
  double db = 0;
  for (int i = 0; i < kEqualiserBands; ++i) {
    db += PeakingResponseDb(kEqualiserBandHz[i], bandsDb[i], hz, rate);
  }
  return db;
}

EqualiserFilterGains CompensatedGains(const std::array<int, kEqualiserBands>& slidersDb,
                                      double rate) {
  std::array<double, kEqualiserBands> target{};
  for (int i = 0; i < kEqualiserBands; ++i) {
    target[i] = std::clamp(slidersDb[i], -kEqualiserMaxGainDb, kEqualiserMaxGainDb);
  }
  EqualiserFilterGains out;
  out.bandsDb = target;
  // Newton's method on the response at the band centres: each filter's response is smooth in
  // its gain, and a few steps take the error far below what anyone hears.
  for (int step = 0; step < 20; ++step) {
    std::array<double, kEqualiserBands> error{};
    double worst = 0;
    for (int i = 0; i < kEqualiserBands; ++i) {
      error[i] = target[i] - ChainResponseDb(out.bandsDb, kEqualiserBandHz[i], rate);
      worst = std::max(worst, std::abs(error[i]));
    }
    if (worst < 1e-3) break;
    std::array<std::array<double, kEqualiserBands>, kEqualiserBands> slope{};
    constexpr double kStep = 0.01;
    for (int j = 0; j < kEqualiserBands; ++j) {
      for (int i = 0; i < kEqualiserBands; ++i) {
        const double f = kEqualiserBandHz[i];
        slope[i][j] = (PeakingResponseDb(kEqualiserBandHz[j], out.bandsDb[j] + kStep, f, rate) -
                       PeakingResponseDb(kEqualiserBandHz[j], out.bandsDb[j] - kStep, f, rate)) /
                      (2 * kStep);
      }
    }
    if (!Solve(slope, error)) break;
    for (int j = 0; j < kEqualiserBands; ++j) {
      out.bandsDb[j] = std::clamp(out.bandsDb[j] + error[j], -kMaxFilterGainDb, kMaxFilterGainDb);
    }
  }
  // The highest point of the response, looked for on a fine logarithmic grid over what is heard.
  double peak = 0;
  for (double hz = 20; hz <= 20000; hz *= 1.005) {
    peak = std::max(peak, ChainResponseDb(out.bandsDb, hz, rate));
  }
  out.preGainDb = -peak;
  return out;
}

std::string ChainControlParams(const EqualiserState& state, double rate) {
  const EqualiserFilterGains gains = CompensatedGains(state.gainsDb, rate);
  std::string out = "{ params = [ \"pregain:Gain\" " + Number(gains.preGainDb) + " ";
  for (int i = 0; i < kEqualiserBands; ++i) {
    out += "\"band" + std::to_string(i + 1) + ":Gain\" " + Number(gains.bandsDb[i]) + " ";
  }
  return out + "] }";
}

int FindEqualiserNode(const Json::Value& dump, pid_t owner) {
  if (!dump.isArray()) return -1;
  std::vector<std::string> clients;  // ids of the owner's clients
  if (owner > 0) {
    for (const Json::Value& object : dump) {
      if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Client") continue;
      if (PropText(object["info"]["props"], "application.process.id") == std::to_string(owner)) {
        clients.push_back(PropText(object, "id"));
      }
    }
  }
  for (const Json::Value& object : dump) {
    if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Node") continue;
    const Json::Value& props = object["info"]["props"];
    if (!props.isObject() || PropText(props, "node.name") != kEqualiserSinkName) continue;
    if (owner > 0 &&
        std::find(clients.begin(), clients.end(), PropText(props, "client.id")) == clients.end()) {
      continue;
    }
    return object["id"].isIntegral() ? object["id"].asInt() : -1;
  }
  return -1;
}

double GraphRate(const Json::Value& dump, const std::string& sinkName) {
  if (!dump.isArray()) return kEqualiserSampleRate;
  if (const std::optional<double> rate = SinkRate(dump, sinkName)) return *rate;
  for (const Json::Value& object : dump) {
    if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Metadata" ||
        object["props"]["metadata.name"].asString() != "settings") {
      continue;
    }
    for (const Json::Value& entry : object["metadata"]) {
      if (!entry.isObject() || entry["key"].asString() != "clock.rate") continue;
      const Json::Value& value = entry["value"];
      if (UsableRate(value)) return value.asDouble();
      if (value.isString()) {
        const double parsed = std::atof(value.asCString());
        if (UsableRate(Json::Value(parsed))) return parsed;
      }
    }
  }
  return kEqualiserSampleRate;
}

std::string FilterChainConfig(const EqualiserState& state, const std::string& sinkName,
                              double rate) {
  const EqualiserFilterGains gains = CompensatedGains(state.gainsDb, rate);
  std::ostringstream out;
  out.imbue(std::locale::classic());  // "1.41", whatever the program's locale
  out << "# The headset's equaliser, written by the configuration utility; replaced on every\n"
         "# change and removed when the equaliser is turned off.\n"
         "context.properties = { log.level = 0 }\n"
         "context.spa-libs = {\n"
         "  audio.convert.* = audioconvert/libspa-audioconvert\n"
         "  support.* = support/libspa-support\n"
         "}\n"
         "context.modules = [\n"
         "  { name = libpipewire-module-rt flags = [ ifexists nofail ] }\n"
         "  { name = libpipewire-module-protocol-native }\n"
         "  { name = libpipewire-module-client-node }\n"
         "  { name = libpipewire-module-adapter }\n"
         "  { name = libpipewire-module-filter-chain\n"
         "    args = {\n"
         "      node.description = \"Headset equaliser\"\n"
         "      media.name = \"Headset equaliser\"\n"
         "      filter.graph = {\n"
         "        nodes = [\n"
         // A shelf from 0 Hz up is a plain gain: the pre-gain, in dB like the bands.
         "          { type = builtin name = pregain label = bq_highshelf control = { \"Freq\" = 0 "
         "\"Q\" = 1 \"Gain\" = "
      << Number(gains.preGainDb) << " } }\n";
  for (int i = 0; i < kEqualiserBands; ++i) {
    out << "          { type = builtin name = band" << i + 1
        << " label = bq_peaking control = { \"Freq\" = " << kEqualiserBandHz[i]
        << " \"Q\" = " << kBandQ << " \"Gain\" = " << Number(gains.bandsDb[i]) << " } }\n";
  }
  out << "        ]\n"
         "        links = [\n"
         "          { output = \"pregain:Out\" input = \"band1:In\" }\n";
  for (int i = 1; i < kEqualiserBands; ++i) {
    out << "          { output = \"band" << i << ":Out\" input = \"band" << i + 1 << ":In\" }\n";
  }
  out << "        ]\n"
         "        inputs = [ \"pregain:In\" ]\n"
         "        outputs = [ \"band"
      << kEqualiserBands
      << ":Out\" ]\n"
         "      }\n"
         "      audio.channels = 2\n"
         "      audio.position = [ FL FR ]\n"
         "      capture.props = {\n"
         "        node.name = \""
      << kEqualiserSinkName
      << "\"\n"
         "        media.class = Audio/Sink\n"
         "      }\n"
         "      playback.props = {\n"
         "        node.name = \""
      << kEqualiserSinkName
      << ".output\"\n"
         "        node.passive = true\n"
         // Bound to the headset: when its sink goes, the chain must not play on the speakers.
         "        node.dont-reconnect = true\n"
         "        target.object = \""
      << sinkName
      << "\"\n"
         "      }\n"
         "    }\n"
         "  }\n"
         "]\n";
  return out.str();
}

std::string FindHeadsetSink(const Json::Value& dump, int card) {
  if (!dump.isArray()) return {};
  char vendor[8], product[8];
  std::snprintf(vendor, sizeof vendor, "0x%04x", kHeadsetUsbVendor);
  std::snprintf(product, sizeof product, "0x%04x", kHeadsetUsbProduct);
  const std::string cardText = std::to_string(card);

  std::vector<std::string> devices;  // ids of the headset's card objects
  for (const Json::Value& object : dump) {
    if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Device") continue;
    const Json::Value& props = object["info"]["props"];
    if (!props.isObject()) continue;
    const bool byCard = PropText(props, "api.alsa.card") == cardText;
    const bool byIdentity = PropText(props, "device.vendor.id") == vendor &&
                            PropText(props, "device.product.id") == product;
    if (byCard || byIdentity) devices.push_back(PropText(object, "id"));
  }
  for (const Json::Value& object : dump) {
    if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Node") continue;
    const Json::Value& props = object["info"]["props"];
    if (!props.isObject() || PropText(props, "media.class") != "Audio/Sink") continue;
    const std::string device = PropText(props, "device.id");
    const bool ofHeadset =
        (!device.empty() && std::find(devices.begin(), devices.end(), device) != devices.end()) ||
        PropText(props, "api.alsa.card") == cardText || PropText(props, "alsa.card") == cardText;
    if (!ofHeadset) continue;
    const std::string name = PropText(props, "node.name");
    return SafeName(name) ? name : std::string();
  }
  return {};
}

std::string MetadataSinkName(const Json::Value& dump, const std::string& key) {
  if (!dump.isArray()) return {};
  for (const Json::Value& object : dump) {
    if (!object.isObject() || object["type"].asString() != "PipeWire:Interface:Metadata" ||
        object["props"]["metadata.name"].asString() != "default") {
      continue;
    }
    for (const Json::Value& entry : object["metadata"]) {
      if (!entry.isObject() || entry["subject"].asInt64() != 0 || entry["key"].asString() != key) {
        continue;
      }
      Json::Value value = entry["value"];
      if (value.isString()) {  // older servers give the JSON as text
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(value.asString());
        if (!Json::parseFromStream(builder, in, &value, &errors)) return {};
      }
      return value.isObject() && value["name"].isString() ? value["name"].asString() : "";
    }
  }
  return {};
}

PipeWireEqualiserHost::PipeWireEqualiserHost() : PipeWireEqualiserHost(Options{}) {}

PipeWireEqualiserHost::PipeWireEqualiserHost(Options options) : options_(std::move(options)) {
  serverPath_ = FindOnPath(options_.serverBinary.empty() ? "pipewire" : options_.serverBinary);
  dumpPath_ = FindOnPath(options_.dumpBinary.empty() ? "pw-dump" : options_.dumpBinary);
  metadataPath_ =
      FindOnPath(options_.metadataBinary.empty() ? "pw-metadata" : options_.metadataBinary);
  cliPath_ = FindOnPath(options_.cliBinary.empty() ? "pw-cli" : options_.cliBinary);
  options_.runtimeDir = RuntimeDir(options_.runtimeDir);
  // A chain of an earlier run that ended without cleaning up still holds the default role: the
  // worker gives it back at once, whether or not the equaliser is used this time.
  std::error_code error;
  if (!options_.runtimeDir.empty() && std::filesystem::exists(DefaultNotePath(), error)) {
    worker_ = std::thread([this] { Run(); });
  }
}

PipeWireEqualiserHost::~PipeWireEqualiserHost() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  StopChild();
  std::error_code ignored;
  std::filesystem::remove(ConfigPath(), ignored);
}

std::string PipeWireEqualiserHost::ConfigPath() const {
  return options_.runtimeDir + "/" + kConfigName;
}

std::string PipeWireEqualiserHost::DefaultNotePath() const {
  return options_.runtimeDir + "/" + kDefaultNoteName;
}

std::string PipeWireEqualiserHost::Unavailable() const {
  if (serverPath_.empty() || dumpPath_.empty()) {
    return kNoteNoPipeWireTools;
  }
  struct stat info {};
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  const std::string socket =
      remote && *remote == '/'
          ? std::string(remote)
          : options_.runtimeDir + "/" + (remote && *remote ? remote : "pipewire-0");
  if (options_.runtimeDir.empty() || ::stat(socket.c_str(), &info) != 0) {
    return kNoteNoPipeWire;
  }
  return {};
}

std::string PipeWireEqualiserHost::Fault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

bool PipeWireEqualiserHost::Running() const {
  std::lock_guard lock(mutex_);
  return child_ > 0;
}

void PipeWireEqualiserHost::Apply(int card, const EqualiserState& state) {
  Queue(card, state, false);
}

void PipeWireEqualiserHost::Reapply(int card, const EqualiserState& state) {
  Queue(card, state, true);
}

void PipeWireEqualiserHost::Queue(int card, const EqualiserState& state, bool fresh) {
  std::lock_guard lock(mutex_);
  if (stop_) return;
  const bool wasFresh = pending_ && pending_->fresh;
  pending_ = Job{card, state, fresh || wasFresh, 0};
  ++generation_;
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  wake_.notify_all();
}

void PipeWireEqualiserHost::Run() {
  bool recovered = Recover();
  int recoverTries = 1;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, std::chrono::milliseconds(500), [&] { return stop_ || pending_; });
    if (stop_) break;
    if (!pending_) {
      lock.unlock();
      if (const auto ran = ReapChild()) ChainEnded(*ran);
      if (std::chrono::steady_clock::now() - watched_ >= options_.watchInterval) {
        // Only before a chain of this run holds the default role (its own note is not stranded).
        if (!recovered && !running_ && !waiting_ && routedFrom_.empty() && recoverTries++ < 30) {
          recovered = Recover();
        }
        Watch();
      }
      lock.lock();
      continue;
    }
    // A slider drags through many values: act once they settle.
    unsigned seen = generation_;
    while (wake_.wait_for(lock, options_.settle, [&] { return stop_ || generation_ != seen; })) {
      if (stop_) break;
      seen = generation_;
    }
    if (stop_) break;
    Job job = *pending_;
    pending_.reset();
    lock.unlock();
    const bool lookAgain = ApplyNow(job);
    lock.lock();
    if (lookAgain && !pending_ && job.attempt + 1 < options_.sinkAttempts) {
      const unsigned before = generation_;
      wake_.wait_for(lock, options_.retryDelay, [&] { return stop_ || generation_ != before; });
      if (!stop_ && generation_ == before) {
        ++job.attempt;
        job.fresh = true;
        pending_ = job;
      }
    }
  }
  lock.unlock();
  Release(options_.cleanupTimeout);
}

bool PipeWireEqualiserHost::ApplyNow(const Job& job) {
  const int card = job.card;
  const EqualiserState& state = job.state;
  ReapChild();
  waiting_.reset();
  watched_ = std::chrono::steady_clock::now();
  auto setFault = [this](std::string id) {
    std::lock_guard lock(mutex_);
    fault_ = std::move(id);
  };
  if (!state.enabled) {
    Release(options_.toolTimeout);
    setFault({});
    return false;
  }
  if (!job.fresh && running_ && running_->first == card && Running()) {
    if (running_->second == state) return false;
    // Only the gains changed: the running chain takes them, and the sound goes on.
    if (Retune(state)) {
      running_->second = state;
      return false;
    }
    TraceText("headset equaliser: the running chain refused new gains; starting it afresh");
  }

  std::string sink, inForce;
  const std::optional<Json::Value> objects = Dump(options_.toolTimeout, true);
  if (!objects) {
    // The server did not answer in time (a loaded machine): what runs goes on, and the change
    // is tried again.
    TraceText("headset equaliser: PipeWire did not answer; trying again");
    if (!Running()) setFault(kNoteEqNotStarted);
    return true;
  }
  sink = FindHeadsetSink(*objects, card);
  inForce = MetadataSinkName(*objects, "default.audio.sink");
  const double rate = GraphRate(*objects, sink);
  if (sink.empty()) {
    Release(options_.toolTimeout);
    TraceText(std::string("headset equaliser: no sink of card ") + std::to_string(card) +
              " in PipeWire");
    setFault(kNoteEqNoOutput);
    waiting_ = job;
    return true;
  }

  // A whole file or none: the server must never read half a configuration.
  const std::string path = ConfigPath();
  if (const int written = SafeWriteFile(path, FilterChainConfig(state, sink, rate));
      written != kFileWriteOk) {
    TraceText(std::string("headset equaliser: ") + path +
              " could not be written: " + WriteResultText(written));
    setFault(kNoteEqNotStarted);
    return false;
  }
  StopChild();
  const pid_t child = Spawn(serverPath_, {"-c", path}, -1);
  if (child < 0) {
    TraceText(std::string("headset equaliser: ") + serverPath_ + " did not start");
    setFault(kNoteEqNotStarted);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    child_ = child;
    fault_.clear();
  }
  running_ = std::make_pair(card, state);
  sink_ = sink;
  node_ = -1;
  rate_ = rate;
  sinkMissed_ = nodeMissed_ = 0;
  started_ = std::chrono::steady_clock::now();
  // Sound the user sends to the headset goes through the equaliser; sound sent elsewhere (the
  // user chose the speakers) stays where it is.
  if (routedFrom_.empty() && inForce == sink) {
    // Noted first: a crash between the two steps must still find the way back.
    NoteRouted(sink);
    if (SetDefaultSink(kEqualiserSinkName, options_.toolTimeout)) {
      routedFrom_ = sink;
    } else {
      NoteRouted({});
    }
  }
  setFault({});
  return false;
}

bool PipeWireEqualiserHost::Retune(const EqualiserState& state) {
  pid_t child;
  {
    std::lock_guard lock(mutex_);
    child = child_;
  }
  // The node is looked up once per chain; a failed call looks it up again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (node_ < 0) {
      if (const std::optional<Json::Value> objects = Dump(options_.toolTimeout, true)) {
        node_ = FindEqualiserNode(*objects, child);
      }
    }
    if (node_ >= 0 &&
        RunTool(cliPath_,
                {"set-param", std::to_string(node_), "Props", ChainControlParams(state, rate_)},
                options_.toolTimeout, true, nullptr)) {
      // The file follows, so that a chain started from it later has the same gains.
      SafeWriteFile(ConfigPath(), FilterChainConfig(state, sink_, rate_));
      return true;
    }
    node_ = -1;
  }
  return false;
}

void PipeWireEqualiserHost::Watch() {
  watched_ = std::chrono::steady_clock::now();
  if (!running_ && !waiting_) return;
  const std::optional<Json::Value> objects = Dump(options_.toolTimeout, true);
  if (!objects) return;
  auto setFault = [this](std::string id) {
    std::lock_guard lock(mutex_);
    fault_ = std::move(id);
  };
  if (waiting_) {
    // While the chain waits for its headset, the default output must not name the stopped
    // chain: a give-back that failed or was undone on a busy server is made again.
    if (!releasedFrom_.empty() &&
        MetadataSinkName(*objects, "default.configured.audio.sink") == kEqualiserSinkName &&
        FindEqualiserNode(*objects, 0) < 0) {
      TraceText("headset equaliser: the default output still named the stopped chain");
      if (SetDefaultSink(releasedFrom_, options_.toolTimeout)) releasedFrom_.clear();
    }
    // The headset's sink is back: the chain starts on it again.
    if (!FindHeadsetSink(*objects, waiting_->card).empty()) {
      Job job = *waiting_;
      job.fresh = true;
      ApplyNow(job);
    }
    return;
  }
  const auto [card, state] = *running_;
  const std::string sink = FindHeadsetSink(*objects, card);
  // A dump taken while the server is busy may miss objects: what is gone must be missed twice
  // in a row before the chain is stopped or started afresh.
  sinkMissed_ = sink.empty() ? sinkMissed_ + 1 : 0;
  if (sinkMissed_ == 1) return;
  if (sink.empty()) {
    // The headset went: the chain goes with it rather than play on other speakers.
    TraceText("headset equaliser: the headset's sink went; the chain stops");
    Release(options_.toolTimeout);
    setFault(kNoteEqNoOutput);
    waiting_ = Job{card, state, true, 0};
    return;
  }
  pid_t child;
  {
    std::lock_guard lock(mutex_);
    child = child_;
  }
  node_ = FindEqualiserNode(*objects, child);
  nodeMissed_ = node_ < 0 ? nodeMissed_ + 1 : 0;
  if (nodeMissed_ >= 2 && std::chrono::steady_clock::now() - started_ > options_.watchInterval) {
    // The server took the chain's sink away (its output lost its target): start it again.
    ApplyNow(Job{card, state, true, 0});
    return;
  }
  // The headset now runs at another rate: the same sliders need other filter gains.
  // (Only a rate the sink plays at: a suspended sink names none.)
  if (const std::optional<double> rate = SinkRate(*objects, sink);
      rate && *rate != rate_ && node_ >= 0) {
    const double before = rate_;
    rate_ = *rate;
    if (!Retune(state)) rate_ = before;
  }
  const bool bypassed = MetadataSinkName(*objects, "default.configured.audio.sink") == sink &&
                        MetadataSinkName(*objects, "default.audio.sink") == sink;
  std::lock_guard lock(mutex_);
  if (bypassed) {
    fault_ = kNoteEqBypassed;
  } else if (fault_ == kNoteEqBypassed) {
    fault_.clear();
  }
}

void PipeWireEqualiserHost::NoteRouted(const std::string& sink) {
  std::error_code ignored;
  if (sink.empty()) {
    std::filesystem::remove(DefaultNotePath(), ignored);
  } else if (SafeWriteFile(DefaultNotePath(), sink + "\n") != kFileWriteOk) {
    TraceText("headset equaliser: the default output note could not be written");
  }
}

bool PipeWireEqualiserHost::Recover() {
  std::ifstream in(DefaultNotePath());
  std::string sink;
  if (!in || !std::getline(in, sink) || !SafeName(sink)) {
    in.close();
    NoteRouted({});
    return true;
  }
  in.close();
  // No server now, or too busy to answer: tried again at the next watch.
  const std::optional<Json::Value> objects = Dump(options_.cleanupTimeout, false);
  if (!objects) return false;
  // A dump taken just after connecting may not hold the metadata's entries yet: unknown is not
  // "someone else's choice".
  const std::string configured = MetadataSinkName(*objects, "default.configured.audio.sink");
  if (configured.empty()) return false;
  if (configured == kEqualiserSinkName && FindEqualiserNode(*objects, 0) < 0) {
    TraceText("headset equaliser: giving the default output back after an unclean end");
    if (!SetDefaultSink(sink, options_.cleanupTimeout)) return false;
  }
  NoteRouted({});
  std::error_code ignored;
  std::filesystem::remove(ConfigPath(), ignored);
  return true;
}

bool PipeWireEqualiserHost::RunTool(const std::string& path, const std::vector<std::string>& args,
                                    std::chrono::milliseconds limit, bool abortOnStop,
                                    std::string* output) {
  if (path.empty()) return false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t child = Spawn(path, args, fds[1]);
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return false;
  }
  bool complete = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (abortOnStop) {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 20);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char chunk[8192];
    const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    if (output) output->append(chunk, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  if (!complete) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<Json::Value> PipeWireEqualiserHost::Dump(std::chrono::milliseconds limit,
                                                       bool abortOnStop) {
  std::string text;
  if (!RunTool(dumpPath_, {}, limit, abortOnStop, &text)) return std::nullopt;
  Json::Value objects;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &objects, &errors)) return std::nullopt;
  return objects;
}

bool PipeWireEqualiserHost::SetDefaultSink(const std::string& name,
                                           std::chrono::milliseconds limit) {
  const std::string value = "{ \"name\": \"" + name + "\" }";
  const bool done =
      RunTool(metadataPath_, {"0", "default.configured.audio.sink", value, "Spa:String:JSON"},
              limit, false, nullptr);
  if (!done)
    TraceText(std::string("headset equaliser: the default output could not be set to ") + name);
  return done;
}

void PipeWireEqualiserHost::Release(std::chrono::milliseconds limit) {
  if (!routedFrom_.empty()) {
    // One budget for both tools.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto left = [&] {
      return std::max(std::chrono::milliseconds(1),
                      std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now()));
    };
    // Given back only while the chain still holds it: a choice the user made since stays.
    const std::optional<Json::Value> objects = Dump(left(), false);
    bool back = true;
    // (A dump without the metadata's entries yet is as good as none.)
    const std::string configured =
        objects ? MetadataSinkName(*objects, "default.configured.audio.sink") : std::string();
    if (configured.empty() || configured == kEqualiserSinkName) {
      back = SetDefaultSink(routedFrom_, left());
    }
    // Kept when the give-back failed: the next start tries again.
    if (back) NoteRouted({});
    releasedFrom_ = routedFrom_;
    routedFrom_.clear();
  }
  StopChild();
}

std::optional<std::pair<int, EqualiserState>> PipeWireEqualiserHost::ReapChild() {
  std::lock_guard lock(mutex_);
  if (child_ <= 0) return std::nullopt;
  int status = 0;
  if (::waitpid(child_, &status, WNOHANG) != child_) return std::nullopt;
  child_ = -1;
  const std::optional<std::pair<int, EqualiserState>> ran = running_;
  running_.reset();
  node_ = -1;
  fault_ = kNoteEqStopped;
  TraceText(std::string(
      "headset equaliser: the chain ended (PipeWire refused its settings or went away)"));
  return ran;
}

void PipeWireEqualiserHost::ChainEnded(const std::pair<int, EqualiserState>& ran) {
  Release(options_.toolTimeout);
  const std::optional<Json::Value> objects = Dump(options_.toolTimeout, true);
  if (objects && FindHeadsetSink(*objects, ran.first).empty()) {
    waiting_ = Job{ran.first, ran.second, true, 0};
    std::lock_guard lock(mutex_);
    fault_ = kNoteEqNoOutput;
  }
}

void PipeWireEqualiserHost::StopChild() {
  pid_t child;
  {
    std::lock_guard lock(mutex_);
    child = child_;
    child_ = -1;
  }
  running_.reset();
  node_ = -1;
  if (child <= 0) return;
  ::kill(child, SIGTERM);
  // A client leaves at once on SIGTERM; the bound keeps the caller's wait short either way.
  for (int i = 0; i < 10; ++i) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace qv
