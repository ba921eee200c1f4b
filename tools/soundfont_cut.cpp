// soundfont_cut TUNE.mid FONT.sf2 OUT.sf2: writes FONT cut to what TUNE plays
// (SoundFontCut.h) and says what it kept.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "SoundFontCut.h"

namespace {

bool ReadFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
    // A failed open sets failbit without eofbit and gives false. The buffer iterators leave the
    // stream state alone, so an empty file counts as read.
    return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TUNE.mid FONT.sf2 OUT.sf2\n", argv[0]);
        return 2;
    }
    std::string tune, font;
    if (!ReadFile(argv[1], tune) || !ReadFile(argv[2], font)) {
        std::fprintf(stderr, "soundfont_cut: cannot read %s\n", tune.empty() ? argv[1] : argv[2]);
        return 1;
    }
    try {
        const auto played = PresetsPlayed(ReadMidiSequence(tune), font);
        if (played.empty()) {
            std::fprintf(stderr, "soundfont_cut: %s plays no note with %s\n", argv[1], argv[2]);
            return 1;
        }
        // The cut is complete in memory before the output stream truncates OUT, so a font that
        // throws here leaves an earlier OUT as it was.
        const std::string cut = CutSoundFont(font, played);
        std::ofstream out(argv[3], std::ios::binary);
        out.write(cut.data(), static_cast<std::streamsize>(cut.size()));
        // Stream errors stick, so this one test after the flush covers a failed open, a failed
        // write and a failed flush.
        if (!out.flush()) {
            std::fprintf(stderr, "soundfont_cut: cannot write %s\n", argv[3]);
            return 1;
        }
        // Each entry brings its own leading space, hence none after "presets" in the format: bank
        // 128, program 0 with five distinct keys adds " 128:0 (5 keys)".
        std::string kept;
        for (const auto& p : played)
            kept += " " + std::to_string(p.Bank) + ":" + std::to_string(p.Program) + " (" +
                    std::to_string(p.Keys.count()) + " keys)";
        std::printf("soundfont_cut: %s: %zu of %zu bytes; presets%s\n", argv[3], cut.size(), font.size(),
                    kept.c_str());
    } catch (const EMidiFileError& e) {
        // The exception type tells which input to name.
        std::fprintf(stderr, "soundfont_cut: %s: %s\n", argv[1], e.what());
        return 1;
    } catch (const ESoundFontError& e) {
        std::fprintf(stderr, "soundfont_cut: %s: %s\n", argv[2], e.what());
        return 1;
    }
    return 0;
}
