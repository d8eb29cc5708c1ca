/*
 * Finds a headset's USB sound card by its vendor and product id and drives that card's mixer
 * through libasound, which is loaded while the program runs. ChooseMixerControls works only on
 * element descriptions and decides which element serves as the microphone level and switch and
 * which as the monitor level and switch. OpenAlsaMixer opens "hw:N", and AlsaMixer lists the
 * card's active elements, runs the chooser and keeps the chosen element pointers. Every read or
 * write first takes pending mixer events through Refresh. After one failed refresh the mixer stays
 * dead, and all later calls fail. A build without ALSA gets an OpenAlsaMixer that always returns
 * null.
 */
#include "headset/linux_audio_mixer.h"

#if QV_HAVE_ALSA
#include <alsa/asoundlib.h>

#include "platform/linux/shared_library.h"
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qv {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
// which would be undefined.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A plain substring test that expects both sides in lower case, so "mic" matches both "Mic" and
// "Headset Mic Capture".
bool Contains(const std::string& lowerName, std::string_view word) {
  return lowerName.find(word) != std::string::npos;
}

// The first element for which `fits` holds, trying the name tests in order of preference.
template <typename Fits>
int Pick(const std::vector<MixerElementInfo>& elements, Fits fits,
         std::initializer_list<std::string_view> words, bool anyName) {
  // Word order beats element order. With words {"mic", "capture"} and fitting elements ["Capture",
  // "Mic"], "mic" is tried first, so index 1 is returned even though index 0 fits too.
  for (std::string_view word : words) {
    for (size_t i = 0; i < elements.size(); ++i) {
      if (fits(elements[i]) && Contains(Lower(elements[i].name), word)) return static_cast<int>(i);
    }
  }
  // The fallback takes the first fitting element whatever its name. The result is -1 when nothing
  // fits, which includes an empty list.
  if (anyName) {
    for (size_t i = 0; i < elements.size(); ++i) {
      if (fits(elements[i])) return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

std::optional<int> FindUsbSoundCard(const std::string& asoundRoot, unsigned vendor,
                                    unsigned product) {
  // The low 16 bits of each id as four lowercase hex digits, e.g. vendor 0xABCD and product 0x12
  // give "abcd:0012", which is 9 characters plus the terminator and fits the buffer.
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%04x:%04x", vendor & 0xFFFF, product & 0xFFFF);
  // With the error_code overload, a missing or unreadable root gives an end iterator and so
  // nullopt instead of an exception.
  std::error_code error;
  std::optional<int> found;
  for (const auto& entry : std::filesystem::directory_iterator(asoundRoot, error)) {
    const std::string name = entry.path().filename().string();
    // Accepts only "card" followed by one to three digits ("card0" to "card999"), so names like
    // "cards" or "card1a" are skipped and std::stoi below always gets a short, all-digit string.
    if (name.size() < 5 || name.compare(0, 4, "card") != 0 ||
        !std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        name.size() > 7) {
      continue;
    }
    std::ifstream in(entry.path() / "usbid");
    std::string id;
    // Only the first whitespace-separated token of usbid counts, compared in lower case. A missing
    // or empty file skips the card.
    if (!(in >> id) || Lower(id) != wanted) continue;
    const int card = std::stoi(name.substr(4));
    // When several cards match, such as two identical headsets, the lowest card number wins
    // whatever order the directory lists them in.
    if (!found || card < *found) found = card;
  }
  return found;
}

MixerChoice ChooseMixerControls(const std::vector<MixerElementInfo>& elements) {
  MixerChoice choice;
  // The microphone level may fall back to any element with a capture volume when no name matches.
  choice.micLevel = Pick(
      elements, [](const MixerElementInfo& e) { return e.captureVolume; },
      {"mic", "capture", "headset"}, true);
  // The switch of the same element first, so that mute and level act on one control.
  if (choice.micLevel >= 0 && elements[choice.micLevel].captureSwitch) {
    choice.micSwitch = choice.micLevel;
  } else {
    // Used when the level element has no switch of its own or no level was found. The mute may
    // then sit on a different element than the level.
    choice.micSwitch = Pick(
        elements, [](const MixerElementInfo& e) { return e.captureSwitch; },
        {"mic", "capture", "headset"}, true);
  }
  // Only named candidates: a nameless guess would be the main output, and muting that as the
  // monitor would silence the headset.
  const auto monitorWords = {std::string_view("sidetone"), std::string_view("mic"),
                             std::string_view("monitor")};
  // -1 when no playback-volume element has one of the three words in its name, and the monitor is
  // then reported as absent.
  choice.monitorLevel = Pick(
      elements, [](const MixerElementInfo& e) { return e.playbackVolume; }, monitorWords, false);
  if (choice.monitorLevel >= 0 && elements[choice.monitorLevel].playbackSwitch) {
    choice.monitorSwitch = choice.monitorLevel;
  } else {
    // Like the microphone switch, but it also keeps to the named candidates.
    choice.monitorSwitch = Pick(
        elements, [](const MixerElementInfo& e) { return e.playbackSwitch; }, monitorWords, false);
  }
  return choice;
}

#if QV_HAVE_ALSA

namespace {

// libasound, opened when a headset's sound card is first looked at: the program does not link
// it, so that a start without a headset maps none of it.
struct AlsaLibrary {
  // Each pointer is typed by decltype of the libasound declaration, so calls through the table are
  // checked against the header's signatures.
  decltype(&snd_mixer_attach) attach;
  decltype(&snd_mixer_close) close;
  decltype(&snd_mixer_elem_next) elem_next;
  decltype(&snd_mixer_first_elem) first_elem;
  decltype(&snd_mixer_handle_events) handle_events;
  decltype(&snd_mixer_load) load;
  decltype(&snd_mixer_open) open;
  decltype(&snd_mixer_selem_get_capture_dB) selem_get_capture_dB;
  decltype(&snd_mixer_selem_get_capture_dB_range) selem_get_capture_dB_range;
  decltype(&snd_mixer_selem_get_capture_switch) selem_get_capture_switch;
  decltype(&snd_mixer_selem_get_capture_volume) selem_get_capture_volume;
  decltype(&snd_mixer_selem_get_capture_volume_range) selem_get_capture_volume_range;
  decltype(&snd_mixer_selem_get_name) selem_get_name;
  decltype(&snd_mixer_selem_get_playback_dB) selem_get_playback_dB;
  decltype(&snd_mixer_selem_get_playback_dB_range) selem_get_playback_dB_range;
  decltype(&snd_mixer_selem_get_playback_switch) selem_get_playback_switch;
  decltype(&snd_mixer_selem_get_playback_volume) selem_get_playback_volume;
  decltype(&snd_mixer_selem_get_playback_volume_range) selem_get_playback_volume_range;
  decltype(&snd_mixer_selem_has_capture_switch) selem_has_capture_switch;
  decltype(&snd_mixer_selem_has_capture_volume) selem_has_capture_volume;
  decltype(&snd_mixer_selem_has_playback_switch) selem_has_playback_switch;
  decltype(&snd_mixer_selem_has_playback_volume) selem_has_playback_volume;
  decltype(&snd_mixer_selem_is_active) selem_is_active;
  decltype(&snd_mixer_selem_register) selem_register;
  decltype(&snd_mixer_selem_set_capture_dB_all) selem_set_capture_dB_all;
  decltype(&snd_mixer_selem_set_capture_switch_all) selem_set_capture_switch_all;
  decltype(&snd_mixer_selem_set_capture_volume_all) selem_set_capture_volume_all;
  decltype(&snd_mixer_selem_set_playback_dB_all) selem_set_playback_dB_all;
  decltype(&snd_mixer_selem_set_playback_switch_all) selem_set_playback_switch_all;
  decltype(&snd_mixer_selem_set_playback_volume_all) selem_set_playback_volume_all;
};

// Loaded once; a missing library stays missing for the life of the process.
const AlsaLibrary* Alsa() {
  static AlsaLibrary table{};
  // Function-local statics are initialised once, even across threads, so the loading and symbol
  // lookup happen on the first call only and every later call reuses the result.
  static const bool loaded = LoadSharedLibrary("headset", "sound", "libasound.so.2",
                                               [](void* library, std::string* missing) {
// QV_RESOLVE(open) looks up "snd_mixer_open" and stores it in table.open, so each member name must
// be the symbol name with its "snd_mixer_" prefix removed.
#define QV_RESOLVE(member) \
  ResolveSharedSymbol(library, "snd_mixer_" #member, &table.member, missing)
                                                 QV_RESOLVE(attach);
                                                 QV_RESOLVE(close);
                                                 QV_RESOLVE(elem_next);
                                                 QV_RESOLVE(first_elem);
                                                 QV_RESOLVE(handle_events);
                                                 QV_RESOLVE(load);
                                                 QV_RESOLVE(open);
                                                 QV_RESOLVE(selem_get_capture_dB);
                                                 QV_RESOLVE(selem_get_capture_dB_range);
                                                 QV_RESOLVE(selem_get_capture_switch);
                                                 QV_RESOLVE(selem_get_capture_volume);
                                                 QV_RESOLVE(selem_get_capture_volume_range);
                                                 QV_RESOLVE(selem_get_name);
                                                 QV_RESOLVE(selem_get_playback_dB);
                                                 QV_RESOLVE(selem_get_playback_dB_range);
                                                 QV_RESOLVE(selem_get_playback_switch);
                                                 QV_RESOLVE(selem_get_playback_volume);
                                                 QV_RESOLVE(selem_get_playback_volume_range);
                                                 QV_RESOLVE(selem_has_capture_switch);
                                                 QV_RESOLVE(selem_has_capture_volume);
                                                 QV_RESOLVE(selem_has_playback_switch);
                                                 QV_RESOLVE(selem_has_playback_volume);
                                                 QV_RESOLVE(selem_is_active);
                                                 QV_RESOLVE(selem_register);
                                                 QV_RESOLVE(selem_set_capture_dB_all);
                                                 QV_RESOLVE(selem_set_capture_switch_all);
                                                 QV_RESOLVE(selem_set_capture_volume_all);
                                                 QV_RESOLVE(selem_set_playback_dB_all);
                                                 QV_RESOLVE(selem_set_playback_switch_all);
                                                 QV_RESOLVE(selem_set_playback_volume_all);
#undef QV_RESOLVE
                                               });
  // Null when the library or any symbol could not be had, and callers then treat the card as
  // having no mixer.
  return loaded ? &table : nullptr;
}

class AlsaMixer final : public MixerBackend {
 public:
  // infos and elems are built in step, so an index returned by ChooseMixerControls points at the
  // same element in elems. The object owns `mixer` from here on and closes it when destroyed.
  AlsaMixer(const AlsaLibrary& alsa, snd_mixer_t* mixer) : alsa_(alsa), mixer_(mixer) {
    std::vector<MixerElementInfo> infos;
    std::vector<snd_mixer_elem_t*> elems;
    for (snd_mixer_elem_t* e = alsa_.first_elem(mixer_); e; e = alsa_.elem_next(e)) {
      // Inactive elements are left out, so they can never be chosen.
      if (!alsa_.selem_is_active(e)) continue;
      MixerElementInfo info;
      info.name = alsa_.selem_get_name(e);
      info.captureVolume = alsa_.selem_has_capture_volume(e);
      info.captureSwitch = alsa_.selem_has_capture_switch(e);
      info.playbackVolume = alsa_.selem_has_playback_volume(e);
      info.playbackSwitch = alsa_.selem_has_playback_switch(e);
      infos.push_back(info);
      elems.push_back(e);
    }
    const MixerChoice choice = ChooseMixerControls(infos);
    // -1 from the chooser becomes null, which HasLevel and HasSwitch report as missing and every
    // accessor answers with nullopt or false.
    auto at = [&](int i) { return i >= 0 ? elems[i] : nullptr; };
    micLevel_ = at(choice.micLevel);
    micSwitch_ = at(choice.micSwitch);
    monitorLevel_ = at(choice.monitorLevel);
    monitorSwitch_ = at(choice.monitorSwitch);
  }
  // The element pointers belong to the mixer handle, so none of them may be used after this close.
  ~AlsaMixer() override { alsa_.close(mixer_); }
  AlsaMixer(const AlsaMixer&) = delete;
  AlsaMixer& operator=(const AlsaMixer&) = delete;

  bool HasLevel(MixerControl c) const override { return LevelElem(c) != nullptr; }
  bool HasSwitch(MixerControl c) const override { return SwitchElem(c) != nullptr; }

  // Refresh runs before the null check, so even a missing control takes pending events. The level
  // is read from the front-left channel only and scaled to 0..1, e.g. range 0..127 with raw 64
  // gives 64/127 ≈ 0.504.
  std::optional<double> Level(MixerControl c) override {
    snd_mixer_elem_t* e = LevelElem(c);
    long min = 0, max = 0, value = 0;
    if (!Refresh() || !e) return std::nullopt;
    // The microphone goes through the capture calls, and the other control (the monitor) through
    // the playback calls.
    const bool capture = c == MixerControl::kMicrophone;
    const int rc = capture ? alsa_.selem_get_capture_volume_range(e, &min, &max)
                           : alsa_.selem_get_playback_volume_range(e, &min, &max);
    // An empty or reversed range is refused so that the division below never divides by zero.
    if (rc < 0 || max <= min) return std::nullopt;
    if ((capture ? alsa_.selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value)
                 : alsa_.selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &value)) < 0) {
      return std::nullopt;
    }
    return static_cast<double>(value - min) / static_cast<double>(max - min);
  }

  bool SetLevel(MixerControl c, double level) override {
    snd_mixer_elem_t* e = LevelElem(c);
    long min = 0, max = 0;
    if (!Refresh() || !e) return false;
    const bool capture = c == MixerControl::kMicrophone;
    if ((capture ? alsa_.selem_get_capture_volume_range(e, &min, &max)
                 : alsa_.selem_get_playback_volume_range(e, &min, &max)) < 0) {
      return false;
    }
    // The level is clamped to 0..1 and rounded half away from zero, e.g. 0.5 on 0..127 gives 63.5,
    // which becomes raw 64. It is written to all channels.
    const long raw =
        min + std::lround(std::clamp(level, 0.0, 1.0) * static_cast<double>(max - min));
    return (capture ? alsa_.selem_set_capture_volume_all(e, raw)
                    : alsa_.selem_set_playback_volume_all(e, raw)) >= 0;
  }

  std::optional<double> LevelDb(MixerControl c) override {
    snd_mixer_elem_t* e = LevelElem(c);
    long centi = 0;
    if (!Refresh() || !e) return std::nullopt;
    const int rc = c == MixerControl::kMicrophone
                       ? alsa_.selem_get_capture_dB(e, SND_MIXER_SCHN_FRONT_LEFT, &centi)
                       : alsa_.selem_get_playback_dB(e, SND_MIXER_SCHN_FRONT_LEFT, &centi);
    if (rc < 0) return std::nullopt;
    // The library reports hundredths of a dB, e.g. -1250 becomes -12.5 dB.
    return static_cast<double>(centi) / 100.0;
  }

  bool SetLevelDb(MixerControl c, double db) override {
    snd_mixer_elem_t* e = LevelElem(c);
    // Non-finite values are refused because std::lround of NaN or infinity has no defined result.
    if (!Refresh() || !e || !std::isfinite(db)) return false;
    // Values beyond the range are clamped by the library to its ends.
    const long centi = std::lround(std::clamp(db, -200.0, 200.0) * 100.0);
    return (c == MixerControl::kMicrophone ? alsa_.selem_set_capture_dB_all(e, centi, -1)
                                           : alsa_.selem_set_playback_dB_all(e, centi, -1)) >= 0;
  }

  std::optional<double> MaxDb(MixerControl c) override {
    snd_mixer_elem_t* e = LevelElem(c);
    long min = 0, max = 0;
    if (!Refresh() || !e) return std::nullopt;
    const int rc = c == MixerControl::kMicrophone
                       ? alsa_.selem_get_capture_dB_range(e, &min, &max)
                       : alsa_.selem_get_playback_dB_range(e, &min, &max);
    if (rc < 0) return std::nullopt;
    // Only the top of the dB range is returned, converted from hundredths, e.g. 600 gives 6.0 dB.
    return static_cast<double>(max) / 100.0;
  }

  std::optional<bool> SwitchOn(MixerControl c) override {
    snd_mixer_elem_t* e = SwitchElem(c);
    int on = 0;
    if (!Refresh() || !e) return std::nullopt;
    const int rc = c == MixerControl::kMicrophone
                       ? alsa_.selem_get_capture_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on)
                       : alsa_.selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on);
    if (rc < 0) return std::nullopt;
    // The front-left channel alone decides, and any nonzero value counts as on.
    return on != 0;
  }

  bool SetSwitchOn(MixerControl c, bool on) override {
    snd_mixer_elem_t* e = SwitchElem(c);
    if (!Refresh() || !e) return false;
    // The bool is written to every channel of the element.
    return (c == MixerControl::kMicrophone ? alsa_.selem_set_capture_switch_all(e, on)
                                           : alsa_.selem_set_playback_switch_all(e, on)) >= 0;
  }

  // Once false it stays false for the life of this object, so a returning card needs a new
  // OpenAlsaMixer.
  bool Alive() const override { return alive_; }

 private:
  snd_mixer_elem_t* LevelElem(MixerControl c) const {
    return c == MixerControl::kMicrophone ? micLevel_ : monitorLevel_;
  }
  snd_mixer_elem_t* SwitchElem(MixerControl c) const {
    return c == MixerControl::kMicrophone ? micSwitch_ : monitorSwitch_;
  }

  // Takes the changes others made (another mixer, the card's own buttons) without waiting (the
  // mixer's control handle is non-blocking); an error means the card is gone and every element
  // pointer with it.
  bool Refresh() {
    if (!alive_) return false;
    // A failed event pass is taken as the card being gone. Every later call then fails without
    // touching the stale element pointers.
    if (alsa_.handle_events(mixer_) < 0) alive_ = false;
    return alive_;
  }

  const AlsaLibrary& alsa_;
  snd_mixer_t* mixer_;
  bool alive_ = true;
  snd_mixer_elem_t* micLevel_ = nullptr;
  snd_mixer_elem_t* micSwitch_ = nullptr;
  snd_mixer_elem_t* monitorLevel_ = nullptr;
  snd_mixer_elem_t* monitorSwitch_ = nullptr;
};

}  // namespace

std::unique_ptr<MixerBackend> OpenAlsaMixer(int card) {
  const AlsaLibrary* alsa = Alsa();
  // Null when libasound could not be loaded, and the card then has no mixer.
  if (!alsa) return nullptr;
  snd_mixer_t* mixer = nullptr;
  if (alsa->open(&mixer, 0) < 0) return nullptr;
  // Card 3 is attached as "hw:3".
  const std::string name = "hw:" + std::to_string(card);
  if (alsa->attach(mixer, name.c_str()) < 0 || alsa->selem_register(mixer, nullptr, nullptr) < 0 ||
      alsa->load(mixer) < 0) {
    // On any failure after open, the handle is closed here. On success, ownership passes to the
    // AlsaMixer.
    alsa->close(mixer);
    return nullptr;
  }
  return std::make_unique<AlsaMixer>(*alsa, mixer);
}

#else

// Built without ALSA, every card reports no mixer.
std::unique_ptr<MixerBackend> OpenAlsaMixer(int card) {
  (void)card;
  return nullptr;
}

#endif

}  // namespace qv
