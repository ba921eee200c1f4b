// The tune through FluidSynth and a General MIDI SoundFont.
#include "controls/MediaPlayer.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/SharedLibrary.h"

namespace {

// FluidSynth reports failures through its log; the player keeps the last
// report for its own error text instead of letting the library print it.
std::mutex g_logMutex;
std::string g_lastLog;

void KeepLog(int, const char* message, void*) {
    const std::lock_guard lock(g_logMutex);
    g_lastLog = message ? message : "";
}

void QuietLog(int, const char*, void*) {}

void RouteFluidLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        fluid_set_log_function(FLUID_PANIC, KeepLog, nullptr);
        fluid_set_log_function(FLUID_ERR, KeepLog, nullptr);
        fluid_set_log_function(FLUID_WARN, QuietLog, nullptr);
        fluid_set_log_function(FLUID_INFO, QuietLog, nullptr);
        fluid_set_log_function(FLUID_DBG, QuietLog, nullptr);
    });
}

std::string TakeLastLog() {
    const std::lock_guard lock(g_logMutex);
    return std::exchange(g_lastLog, {});
}

// Beside the executable; the current folder when its path is unknown.
std::string ProgramFolder() {
    const std::string folder = FileSystem::ExecutableFolder();
    return folder.empty() ? std::string(".") : folder;
}

constexpr double kSampleRate = 44100.0;

// FluidSynth's SDL driver expects the program to have started SDL's audio.
// SDL comes with FluidSynth on Debian; it is loaded only when that driver is
// tried, and stays loaded for the rest of the run.
// ALSA prints each failed open of a device to the terminal, a dozen lines
// for a machine without sound; its error handler is set to say nothing. The
// library comes with FluidSynth, so it is looked up, not linked.
void SayNothing(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static const bool once = [] {
        if (const auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")))
            set(SayNothing);
        return true;
    }();
    (void)once;
}

bool StartSdlAudio() {
    static SharedLibrary sdl;
    static bool started = false;
    if (started) return true;
    if (!sdl.IsLoaded() && !sdl.LoadFile("libSDL2-2.0.so.0")) return false;
    using SetHint = int (*)(const char*, const char*);
    using InitSubSystem = int (*)(std::uint32_t);
    constexpr std::uint32_t kSdlInitAudio = 0x10;
    // SDL would otherwise take over SIGINT and SIGTERM, and the program
    // would no longer end when told to.
    if (const auto hint = reinterpret_cast<SetHint>(sdl.Symbol("SDL_SetHint"))) hint("SDL_NO_SIGNAL_HANDLERS", "1");
    const auto init = reinterpret_cast<InitSubSystem>(sdl.Symbol("SDL_InitSubSystem"));
    started = init && init(kSdlInitAudio) == 0;
    return started;
}

}  // namespace

struct TSynth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_player_t* player = nullptr;

    ~TSynth() {
        if (player) {
            fluid_player_stop(player);
            delete_fluid_player(player);
        }
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

struct TDeviceAudioOutput::Driver {
    fluid_audio_driver_t* driver;
    ~Driver() { delete_fluid_audio_driver(driver); }
};

// --- outputs ---------------------------------------------------------------

std::vector<std::string> TDeviceAudioOutput::DefaultDrivers() { return {"pulseaudio", "alsa", "sdl2"}; }

TDeviceAudioOutput::TDeviceAudioOutput(std::vector<std::string> Drivers, std::string AlsaDevice)
    : drivers_(std::move(Drivers)), alsaDevice_(std::move(AlsaDevice)) {}

TDeviceAudioOutput::~TDeviceAudioOutput() { Stop(); }

void TDeviceAudioOutput::Start(TSynth& Synth) {
    Stop();
    fluid_settings_t* const Settings = Synth.settings;
    RouteFluidLog();
    SilenceAlsa();
    std::string reasons;
    if (!alsaDevice_.empty()) fluid_settings_setstr(Settings, "audio.alsa.device", alsaDevice_.c_str());
    for (const auto& name : drivers_) {
        TakeLastLog();
        if (fluid_settings_setstr(Settings, "audio.driver", name.c_str()) != FLUID_OK) continue;
        if (name == "sdl2" && !StartSdlAudio()) {
            reasons += (reasons.empty() ? "" : "; ") + name + ": no SDL audio";
            continue;
        }
        if (fluid_audio_driver_t* driver = new_fluid_audio_driver(Settings, Synth.synth)) {
            driver_ = std::make_unique<Driver>(Driver{driver});
            return;
        }
        const std::string why = TakeLastLog();
        reasons += (reasons.empty() ? "" : "; ") + name + (why.empty() ? "" : ": " + why);
    }
    // The drivers' own words are for whoever reads the terminal, not for a box.
    if (!reasons.empty()) std::fprintf(stderr, "setup: no sound output (%s)\n", reasons.c_str());
    throw ENoSoundOutput();
}

void TDeviceAudioOutput::Stop() { driver_.reset(); }

void TMemoryAudioOutput::Start(TSynth& Synth) {
    synth_ = &Synth;
    Samples.clear();
    fluid_settings_getnum(Synth.settings, "synth.sample-rate", &SampleRate);
}

void TMemoryAudioOutput::Stop() { synth_ = nullptr; }

void TMemoryAudioOutput::Render(double Seconds) {
    if (!synth_) throw EMediaPlayerError("Nothing to render: the tune is not open.");
    constexpr int kBlock = 512;
    float left[kBlock];
    float right[kBlock];
    auto frames = static_cast<long>(Seconds * SampleRate);
    while (frames > 0) {
        const int n = static_cast<int>(std::min<long>(frames, kBlock));
        fluid_synth_write_float(synth_->synth, n, left, 0, 1, right, 0, 1);
        for (int i = 0; i < n; ++i) {
            Samples.push_back(left[i]);
            Samples.push_back(right[i]);
        }
        frames -= n;
    }
}

// --- the player ------------------------------------------------------------

TMediaPlayer::TMediaPlayer() : output_(std::make_unique<TDeviceAudioOutput>()) {}

TMediaPlayer::~TMediaPlayer() { Close(); }

std::string TMediaPlayer::SoundSource() const { return "the SoundFont " + soundFont_; }

std::vector<std::string> TMediaPlayer::DefaultSoundFonts(const std::string& Folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.empty() ? ProgramFolder() : Folder, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".sf2" && entry.is_regular_file(ec)) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    // Debian's timgm6mb-soundfont, then whatever the system names its default.
    found.push_back("/usr/share/sounds/sf2/TimGM6mb.sf2");
    found.push_back("/usr/share/sounds/sf2/default-GM.sf2");
    return found;
}

void TMediaPlayer::Open() {
    Close();
    RouteFluidLog();

    // Read here, so that FluidSynth never opens the path itself.
    const std::string tune = ReadTune();

    const std::vector<std::string> candidates = SoundFonts.empty() ? DefaultSoundFonts() : SoundFonts;
    // Until the tune is open whole, a failure releases what was made.
    struct CloseUnlessOpen {
        TMediaPlayer* player;
        bool open = false;
        ~CloseUnlessOpen() {
            if (!open) player->Close();
        }
    } guard{this};
    synth_ = std::make_unique<TSynth>();
    synth_->settings = new_fluid_settings();
    fluid_settings_setnum(synth_->settings, "synth.sample-rate", kSampleRate);
    fluid_settings_setint(synth_->settings, "synth.reverb.active", 1);
    synth_->synth = new_fluid_synth(synth_->settings);
    if (!synth_->synth) throw EMediaPlayerError("The synthesizer for the tune could not be started.");
    for (const auto& path : candidates) {
        if (!FileSystem::FileExists(path)) continue;
        if (fluid_synth_sfload(synth_->synth, path.c_str(), 1) != FLUID_FAILED) {
            soundFont_ = path;
            break;
        }
    }
    if (soundFont_.empty())
        throw EMediaPlayerError(
            "No General MIDI SoundFont was found to play the tune. Put a .sf2 file beside the installer "
            "or install one (Debian package timgm6mb-soundfont).");
    synth_->player = new_fluid_player(synth_->synth);
    if (!synth_->player || fluid_player_add_mem(synth_->player, tune.data(), tune.size()) != FLUID_OK)
        throw EMediaPlayerError("The tune " + FileName + " could not be loaded.");
    output_->Start(*synth_);
    outputStarted_ = true;
    guard.open = true;
}

void TMediaPlayer::Play() {
    if (!synth_) throw EMediaPlayerError("The tune is not open.");
    fluid_player_play(synth_->player);
}

bool TMediaPlayer::Playing() const {
    return synth_ && fluid_player_get_status(synth_->player) == FLUID_PLAYER_PLAYING;
}

void TMediaPlayer::Close() {
    // The output goes first: a sound card driver pulls from the synthesizer
    // on its own thread.
    if (outputStarted_) output_->Stop();
    outputStarted_ = false;
    synth_.reset();
    soundFont_.clear();
}
