// SoundFont 2 as its format description lays it out: a RIFF 'sfbk' form with
// an INFO list, the sample data (smpl, and sm24 with the low bytes of 24-bit
// samples) and the "hydra" of nine record chunks. Presets own zones (pbag)
// with generators (pgen) and modulators (pmod); a preset zone names an
// instrument, an instrument zone (ibag, igen, imod) names a sample (shdr).
// Each list ends with a terminal record whose index fields close the last
// entry's range.
#include "SoundFontCut.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/Bytes.h"

namespace {

// Bytes per record of each table. A table ends with a terminal record, so a phdr chunk of 114
// bytes is 3 records and holds 2 presets.
constexpr std::size_t kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
constexpr int kGenKeyRange = 43, kGenInstrument = 41, kGenSampleId = 53;
constexpr std::uint32_t kSamplePadFrames = 46;  // the zero points every sample is followed by
constexpr int kDrumChannel = 9, kDrumBank = 128;

// Reads without a bounds check: callers first make sure of the length, through Table, the zone
// checks or the size tests in ReadFont.
std::uint16_t U16(std::string_view b, std::size_t at) {
    return ReadLe16(reinterpret_cast<const unsigned char*>(b.data() + at));
}
std::uint32_t U32(std::string_view b, std::size_t at) {
    return ReadLe32(reinterpret_cast<const unsigned char*>(b.data() + at));
}
// Overwrites two bytes that must already be there, low byte first: 0x1234 becomes 34 12. Append16
// is the one that makes the string grow.
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void Append16(std::string& b, std::uint16_t v) {
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
}
void Append32(std::string& b, std::uint32_t v) {
    Append16(b, static_cast<std::uint16_t>(v));
    Append16(b, static_cast<std::uint16_t>(v >> 16));
}

// One RIFF chunk: id, size, data, and a pad byte after odd data.
std::string Chunk(const char* id, std::string_view data) {
    // The size field leaves out the pad byte: 3 bytes of data give a size of 3 but a chunk of 8 +
    // 3 + 1 = 12 bytes. The id must have four characters.
    std::string out(id, 4);
    Append32(out, static_cast<std::uint32_t>(data.size()));
    out += data;
    if (data.size() % 2) out.push_back('\0');
    return out;
}

// The parts of a font as views into the caller's bytes. Nothing is copied, so those bytes must
// outlive the TFont and each view taken from it.
struct TFont {
    std::string_view info;  // the whole INFO list, header and all
    std::string_view smpl, sm24;
    std::map<std::string, std::string_view> hydra;  // phdr ... shdr

    // Hands out a table only when it has whole records and at least one. Later code relies on
    // this: it subtracts the terminal record from the count, which would wrap around for an empty
    // table.
    std::string_view Table(const char* id, std::size_t record) const {
        const auto it = hydra.find(id);
        if (it == hydra.end()) throw ESoundFontError(std::string("it has no ") + id + " chunk");
        if (it->second.size() % record || it->second.size() < record)
            throw ESoundFontError(std::string("its ") + id + " chunk is no whole number of records");
        return it->second;
    }
};

TFont ReadFont(std::string_view b) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "sfbk")
        throw ESoundFontError("it is no SoundFont 2 file");
    // The RIFF size doesn't count its own 8-byte header. Taking the smaller end ignores bytes
    // after the form and keeps the walk inside a file shorter than it claims.
    const std::size_t end = std::min<std::size_t>(b.size(), 8 + std::size_t{U32(b, 4)});
    TFont font;
    // Calls back with each chunk between from and to.
    auto walk = [&b](std::size_t from, std::size_t to, auto&& each) {
        while (from + 8 <= to) {
            const std::string_view id = b.substr(from, 4);
            const std::size_t size = U32(b, from + 4);
            // The loop condition has made sure that to - from is at least 8, so the subtraction
            // can't wrap.
            if (size > to - from - 8) throw ESoundFontError("its " + std::string(id) + " chunk is cut short");
            each(id, from, b.substr(from + 8, size));
            // Odd data is followed by a pad byte: a chunk of 5 bytes moves on by 14. Where the
            // last pad is absent, from passes to and the loop just ends.
            from += 8 + size + size % 2;
        }
    };
    walk(12, end, [&](std::string_view id, std::size_t at, std::string_view data) {
        if (id != "LIST" || data.size() < 4) return;
        const std::string_view type = data.substr(0, 4);
        // The chunks of a list begin after its id, size and type, 12 bytes in; its end is counted
        // from the data, which starts 8 bytes in.
        const std::size_t inner = at + 12, innerEnd = at + 8 + data.size();
        if (type == "INFO") {
            // Header and pad are taken too, so that Cut can write the list back unchanged without
            // wrapping it in a chunk again.
            font.info = b.substr(at, 8 + data.size() + data.size() % 2);
        } else if (type == "sdta") {
            walk(inner, innerEnd, [&](std::string_view sub, std::size_t, std::string_view d) {
                if (sub == "smpl") font.smpl = d;
                if (sub == "sm24") font.sm24 = d;
            });
        } else if (type == "pdta") {
            walk(inner, innerEnd, [&](std::string_view sub, std::size_t, std::string_view d) {
                font.hydra[std::string(sub)] = d;
            });
        }
    });
    if (font.info.empty()) throw ESoundFontError("it has no INFO list");
    return font;
}

// Clamps to the 128 MIDI keys; a range with lo above hi gives an empty set.
std::bitset<128> KeyRange(int lo, int hi) {
    std::bitset<128> range;
    for (int k = std::max(lo, 0); k <= std::min(hi, 127); ++k) range.set(static_cast<std::size_t>(k));
    return range;
}

// A zone of a preset or instrument: its generators and modulators, its key
// range, and what it names (instrument or sample; none for a global zone).
struct TZone {
    // Record numbers, not byte offsets, and each end is one past the last record.
    std::size_t genBegin, genEnd, modBegin, modEnd;
    std::bitset<128> keys;
    std::optional<std::uint16_t> target;
};

// The zones of one bag table (pbag with pgen and pmod, or ibag with igen and imod).
struct TZones {
    std::string_view bags, gens, mods;
    int targetOper;

    // One less than the records, since the terminal bag is no zone but only closes the last one.
    std::size_t Count() const { return bags.size() / kBag - 1; }
    // Zone z runs up to where bag z + 1 begins: with generator indexes 0, 4 and 9, zone 1 owns
    // generators 4 to 8. z must be below Count, so that the next bag exists.
    TZone Zone(std::size_t z) const {
        TZone zone{U16(bags, z * kBag), U16(bags, (z + 1) * kBag), U16(bags, z * kBag + 2),
                   U16(bags, (z + 1) * kBag + 2), KeyRange(0, 127), std::nullopt};
        if (zone.genBegin > zone.genEnd || zone.genEnd > gens.size() / kGen || zone.modBegin > zone.modEnd ||
            zone.modEnd > mods.size() / kMod)
            throw ESoundFontError("a zone's generators or modulators lie outside their chunk");
        for (std::size_t g = zone.genBegin; g < zone.genEnd; ++g) {
            const int oper = U16(gens, g * kGen);
            // A key range is taken only while the zone still has all keys, so a second one doesn't
            // replace a narrower first. Low and high key are the two bytes of the amount.
            if (oper == kGenKeyRange && zone.keys == KeyRange(0, 127))
                zone.keys = KeyRange(static_cast<unsigned char>(gens[g * kGen + 2]),
                                     static_cast<unsigned char>(gens[g * kGen + 3]));
            if (oper == targetOper) {
                zone.target = U16(gens, g * kGen + 2);
                break;  // the generators after it are ignored
            }
        }
        return zone;
    }
};

// The zones of entry i of a header table (phdr or inst) whose bag index
// field lies at bagField.
std::pair<std::size_t, std::size_t> BagRange(std::string_view headers, std::size_t record, std::size_t bagField,
                                             std::size_t i, std::size_t bagCount) {
    // As with bags, an entry ends where the next header's zones begin; for the last entry that is
    // the terminal header, so i + 1 can be read.
    const std::size_t from = U16(headers, i * record + bagField), to = U16(headers, (i + 1) * record + bagField);
    if (from > to || to > bagCount) throw ESoundFontError("an entry's zones lie outside the bag chunk");
    return {from, to};
}

// Writes the kept zones of one level, in order, with each zone's target
// index renumbered; the terminal bag and the records after the last one
// (the terminal generator and modulator) close the tables.
struct TLevelOut {
    std::string bags, gens, mods;
    void Zone(const TZones& in, const TZone& zone, std::optional<std::uint16_t> newTarget) {
        // The indexes are noted before the zone's own records are appended, so they point at the
        // first of them.
        Append16(bags, static_cast<std::uint16_t>(gens.size() / kGen));
        Append16(bags, static_cast<std::uint16_t>(mods.size() / kMod));
        for (std::size_t g = zone.genBegin; g < zone.genEnd; ++g) {
            std::string gen(in.gens.substr(g * kGen, kGen));
            // Only the generator that names the instrument or sample changes; all others are
            // copied as they are. A global zone comes with no new target.
            if (newTarget && U16(gen, 0) == in.targetOper) Put16(gen, 2, *newTarget);
            gens += gen;
        }
        mods += in.mods.substr(zone.modBegin * kMod, (zone.modEnd - zone.modBegin) * kMod);
    }
    // Must come after the last Zone call: the terminal bag holds the final record counts and so
    // ends the last zone.
    void Close(const TZones& in) {
        const std::size_t last = in.Count();
        const std::size_t gen = U16(in.bags, last * kBag), mod = U16(in.bags, last * kBag + 2);
        Append16(bags, static_cast<std::uint16_t>(gens.size() / kGen));
        Append16(bags, static_cast<std::uint16_t>(mods.size() / kMod));
        // The terminal generator and modulator are taken from the source where it has them, else
        // written as zeros.
        gens += gen < in.gens.size() / kGen ? std::string(in.gens.substr(gen * kGen, kGen)) : std::string(kGen, '\0');
        mods += mod < in.mods.size() / kMod ? std::string(in.mods.substr(mod * kMod, kMod)) : std::string(kMod, '\0');
        // Indexes were cast to 16 bits along the way. The tables only grow, so this one check at
        // the end catches any that wrapped: 65536 records still have a highest index of 65535.
        if (bags.size() / kBag > 0x10000 || gens.size() / kGen > 0x10000 || mods.size() / kMod > 0x10000)
            throw ESoundFontError("the cut font needs more records than 16-bit indices reach");
    }
};

}  // namespace

// Follows the tune as a synthesizer would, keeping bank and program per channel, and collects the
// keys struck on the preset that sounds. The messages must be in playing order, since a program
// change counts only for the notes after it.
std::vector<TPresetKeys> PresetsPlayed(const TMidiSequence& Tune, std::string_view Font) {
    const TFont font = ReadFont(Font);
    const std::string_view phdr = font.Table("phdr", kPhdr);
    std::set<std::pair<int, int>> present;  // bank, program
    // The loop stops short of the terminal header, which would otherwise count as a preset.
    for (std::size_t i = 0; i + 1 < phdr.size() / kPhdr; ++i)
        present.insert({U16(phdr, i * kPhdr + 22), U16(phdr, i * kPhdr + 20)});

    int bank[16] = {};
    int program[16] = {};
    std::optional<std::pair<int, int>> sounding[16];
    // Settles which preset a channel plays. Bank 5, program 19 falls back to bank 0, program 19;
    // drum kit 99 falls back to kit 0. If the font lacks that one too, the channel has no preset
    // and its notes are left out.
    auto select = [&](int ch) {
        const bool drums = ch == kDrumChannel;
        std::pair<int, int> wanted{drums ? kDrumBank : bank[ch], program[ch]};
        if (!present.contains(wanted)) wanted = drums ? std::pair{kDrumBank, 0} : std::pair{0, program[ch]};
        sounding[ch] = present.contains(wanted) ? std::optional(wanted) : std::nullopt;
    };
    // A channel may play without ever sending a program change, so each starts on program 0.
    for (int ch = 0; ch < 16; ++ch) select(ch);

    std::map<std::pair<int, int>, std::bitset<128>> played;
    for (const auto& m : Tune.Messages) {
        // Status is the low byte, the two data bytes follow: 0x643C90 is a note-on (0x90) on
        // channel 0, key 60, velocity 100.
        const int status = static_cast<int>(m.Message & 0xFF), ch = status & 0x0F;
        const int d1 = static_cast<int>(m.Message >> 8 & 0x7F), d2 = static_cast<int>(m.Message >> 16 & 0x7F);
        switch (status & 0xF0) {
            case 0xB0:
                // The bank is only remembered here; the preset changes with the next program
                // change. The drum channel stays on its own bank whatever is sent.
                if (d1 == 0 && ch != kDrumChannel) bank[ch] = d2;
                break;
            case 0xC0:
                program[ch] = d1;
                select(ch);
                break;
            case 0x90:
                // A note-on with velocity 0 is a note-off and strikes nothing.
                if (d2 > 0 && sounding[ch]) played[*sounding[ch]].set(static_cast<std::size_t>(d1));
                break;
            default:
                break;
        }
    }
    std::vector<TPresetKeys> out;
    // Comes out sorted by bank and program, each preset once, with at least one key.
    for (const auto& [preset, keys] : played) out.push_back({preset.first, preset.second, keys});
    return out;
}

namespace {

// A zone without its target is global when it comes first and ignored
// anywhere else; a zone with one stays when it holds a key played.
std::vector<TZone> KeptZones(const TZones& zones, std::pair<std::size_t, std::size_t> range,
                             const std::bitset<128>& keys) {
    std::vector<TZone> kept;
    for (std::size_t z = range.first; z < range.second; ++z) {
        TZone zone = zones.Zone(z);
        // With key 36 played, a zone of keys 35 to 36 stays and one of 38 to 40 goes. A zone
        // without a key range of its own counts as all keys and stays for any key played.
        if (zone.target ? (zone.keys & keys).any() : z == range.first) kept.push_back(zone);
    }
    return kept;
}

// The cut in its steps: presets decide the keys each instrument must play,
// instruments decide the samples, and the three levels are written anew
// with their indexes renumbered.
class Cutter {
public:
    // Checks all nine tables before anything is cut. The counts leave out the terminal records and
    // size the lists that map old indexes to new ones.
    explicit Cutter(std::string_view font)
        : font_(ReadFont(font)),
          phdr_(font_.Table("phdr", kPhdr)),
          inst_(font_.Table("inst", kInst)),
          shdr_(font_.Table("shdr", kShdr)),
          presetZones_{font_.Table("pbag", kBag), font_.Table("pgen", kGen), font_.Table("pmod", kMod),
                       kGenInstrument},
          instZones_{font_.Table("ibag", kBag), font_.Table("igen", kGen), font_.Table("imod", kMod), kGenSampleId},
          presetCount_(phdr_.size() / kPhdr - 1),
          instCount_(inst_.size() / kInst - 1),
          sampleCount_(shdr_.size() / kShdr - 1),
          instKeys_(instCount_),
          newInst_(instCount_),
          instKept_(instCount_),
          newSample_(sampleCount_) {}

    // The steps depend on each other in this order: presets fill instKeys_, which decides the
    // instruments; these decide the samples; only then are the new numbers known that the zones
    // are written with. The output members only grow, so a Cutter serves for one call.
    std::string Cut(const std::vector<TPresetKeys>& keep) {
        KeepPresets(keep);
        KeepInstruments();
        const std::string shdr = CopySamples();
        const std::string instHeaders = WriteInstruments();
        const std::string presetHeaders = WritePresets();
        std::string sdta = "sdta" + Chunk("smpl", smpl_);
        if (!font_.sm24.empty()) sdta += Chunk("sm24", sm24_);
        std::string pdta = "pdta";
        pdta += Chunk("phdr", presetHeaders) + Chunk("pbag", presetOut_.bags) + Chunk("pmod", presetOut_.mods) +
                Chunk("pgen", presetOut_.gens) + Chunk("inst", instHeaders) + Chunk("ibag", instOut_.bags) +
                Chunk("imod", instOut_.mods) + Chunk("igen", instOut_.gens) + Chunk("shdr", shdr);
        std::string body = "sfbk";
        body += font_.info;
        body += Chunk("LIST", sdta) + Chunk("LIST", pdta);
        return Chunk("RIFF", body);
    }

private:
    struct KeptPreset {
        std::size_t index;
        std::vector<TZone> zones;
    };

    void KeepPresets(const std::vector<TPresetKeys>& keep) {
        std::map<std::pair<int, int>, std::bitset<128>> wanted;
        // A preset listed twice gets the keys of both entries; one that the font lacks is passed
        // over without an error.
        for (const auto& p : keep) wanted[{p.Bank, p.Program}] |= p.Keys;
        for (std::size_t i = 0; i < presetCount_; ++i) {
            const auto it = wanted.find({U16(phdr_, i * kPhdr + 22), U16(phdr_, i * kPhdr + 20)});
            if (it == wanted.end()) continue;
            KeptPreset kept{i, KeptZones(presetZones_, BagRange(phdr_, kPhdr, 24, i, presetZones_.Count()), it->second)};
            for (const auto& zone : kept.zones) {
                if (!zone.target) continue;
                if (*zone.target >= instCount_)
                    throw ESoundFontError("a preset zone names an instrument it does not have");
                // Only keys that reach the instrument through this zone count: keys 48 and 72
                // through a zone of 0 to 59 ask for 48 alone. Adding them up lets several presets
                // share an instrument.
                instKeys_[*zone.target] |= zone.keys & it->second;
            }
            presets_.push_back(std::move(kept));
        }
    }

    void KeepInstruments() {
        std::vector<bool> used(sampleCount_);
        std::uint16_t next = 0;
        for (std::size_t i = 0; i < instCount_; ++i) {
            if (instKeys_[i].none()) continue;
            // New numbers run without gaps in the old order: if only instruments 2 and 5 stay,
            // they become 0 and 1. WriteInstruments must write them in that same order.
            newInst_[i] = next++;
            instKept_[i] = KeptZones(instZones_, BagRange(inst_, kInst, 20, i, instZones_.Count()), instKeys_[i]);
            for (const auto& zone : instKept_[i]) {
                if (!zone.target) continue;
                if (*zone.target >= sampleCount_)
                    throw ESoundFontError("an instrument zone names a sample it does not have");
                used[*zone.target] = true;
            }
        }
        // The partner of a stereo or linked sample comes along, so that
        // every link still names a sample of the file.
        for (bool grew = true; grew;) {
            // Repeats because a link may lead back to a sample already passed: if 7 links to 3 and
            // 3 to 9, the first pass adds 3 and the second adds 9. Samples are only ever added, so
            // it ends.
            grew = false;
            for (std::size_t s = 0; s < sampleCount_; ++s) {
                const std::uint16_t type = U16(shdr_, s * kShdr + 44), link = U16(shdr_, s * kShdr + 42);
                // These type bits mark right, left and linked samples; the link field of other
                // types is not followed.
                if (used[s] && (type & 0x0E) && link < sampleCount_ && !used[link]) used[link] = grew = true;
            }
        }
        std::uint16_t nextSample = 0;
        for (std::size_t s = 0; s < sampleCount_; ++s)
            if (used[s]) newSample_[s] = nextSample++;
    }

    // The samples' data, each once, followed by its zero points; the new
    // sample headers.
    std::string CopySamples() {
        const std::size_t frames = font_.smpl.size() / 2;
        const bool has24 = !font_.sm24.empty();
        // smpl has two bytes a frame and sm24 one, so the same frame number serves for both and
        // sm24 needs at least one byte per frame.
        if (has24 && font_.sm24.size() < frames) throw ESoundFontError("its sm24 chunk is shorter than smpl");
        std::string headers;
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> placed;  // old start, end -> new start
        for (std::size_t s = 0; s < sampleCount_; ++s) {
            if (!newSample_[s]) continue;
            std::string header(shdr_.substr(s * kShdr, kShdr));
            const std::uint32_t start = U32(header, 20), end = U32(header, 24);
            if (U16(header, 44) & 0x8000) throw ESoundFontError("it has samples in ROM");
            if (start > end || end > frames) throw ESoundFontError("a sample's data lies outside smpl");
            // The place is taken before the data is appended. Headers with the same start and end
            // share one copy: after a first sample of 100 frames and its 46 zero points, the next
            // one begins at 146.
            auto [at, fresh] = placed.try_emplace({start, end}, static_cast<std::uint32_t>(smpl_.size() / 2));
            if (fresh) {
                smpl_ += font_.smpl.substr(std::size_t{start} * 2, std::size_t{end - start} * 2);
                smpl_.append(kSamplePadFrames * 2, '\0');
                if (has24) {
                    sm24_ += font_.sm24.substr(start, end - start);
                    sm24_.append(kSamplePadFrames, '\0');
                }
            }
            // Signed, as data mostly moves towards the front: a sample from 1000 placed at 146
            // shifts by -854, and its loop start 1020 becomes 166.
            const std::int64_t shift = static_cast<std::int64_t>(at->second) - start;
            // Start, end and the two loop points are all counted from the beginning of smpl, so
            // they move together.
            for (std::size_t field : {20, 24, 28, 32}) {
                const std::int64_t moved = U32(header, field) + shift;
                if (moved < 0 || moved > static_cast<std::int64_t>(smpl_.size() / 2))
                    throw ESoundFontError("a sample's loop lies outside its data");
                Put32(header, field, static_cast<std::uint32_t>(moved));
            }
            const std::uint16_t link = U16(header, 42);
            // Links still hold old numbers. One to a sample that was left out stays as it is,
            // which KeepInstruments allows only for types without a link bit.
            if (link < sampleCount_ && newSample_[link]) Put16(header, 42, *newSample_[link]);
            headers += header;
        }
        return headers + std::string(shdr_.substr(sampleCount_ * kShdr, kShdr));
    }

    std::string WriteInstruments() {
        std::string headers;
        for (std::size_t i = 0; i < instCount_; ++i) {
            if (!newInst_[i]) continue;
            // Opened reads the count of bags so far, so it must run before this instrument's zones
            // are added.
            headers += Opened(inst_, kInst, 20, i, instOut_);
            for (const auto& zone : instKept_[i])
                instOut_.Zone(instZones_, zone, zone.target ? newSample_[*zone.target] : std::nullopt);
        }
        // The terminal header comes before Close adds the terminal bag: instruments of 3 and 2
        // zones get bag indexes 0 and 3, and the terminal one gets 5.
        headers += Opened(inst_, kInst, 20, instCount_, instOut_);
        instOut_.Close(instZones_);
        return headers;
    }

    std::string WritePresets() {
        std::string headers;
        for (const auto& kept : presets_) {
            headers += Opened(phdr_, kPhdr, 24, kept.index, presetOut_);
            // Each zone with a target has a new number here: it was kept because it shares a
            // played key, and that same key kept its instrument.
            for (const auto& zone : kept.zones)
                presetOut_.Zone(presetZones_, zone, zone.target ? newInst_[*zone.target] : std::nullopt);
        }
        headers += Opened(phdr_, kPhdr, 24, presetCount_, presetOut_);
        presetOut_.Close(presetZones_);
        return headers;
    }

    // Header i of a level, its first bag the next one written.
    static std::string Opened(std::string_view table, std::size_t record, std::size_t bagField, std::size_t i,
                              const TLevelOut& out) {
        // Name and other fields stay as they were; only the bag index is new.
        std::string header(table.substr(i * record, record));
        Put16(header, bagField, static_cast<std::uint16_t>(out.bags.size() / kBag));
        return header;
    }

    // Must stay first: members are initialized in the order declared here, and the tables, zones
    // and counts below are all taken from it.
    const TFont font_;
    const std::string_view phdr_, inst_, shdr_;
    const TZones presetZones_, instZones_;
    const std::size_t presetCount_, instCount_, sampleCount_;
    std::vector<KeptPreset> presets_;
    std::vector<std::bitset<128>> instKeys_;
    // Old index to new, for instruments here and samples below; empty means left out.
    std::vector<std::optional<std::uint16_t>> newInst_;
    std::vector<std::vector<TZone>> instKept_;
    std::vector<std::optional<std::uint16_t>> newSample_;
    std::string smpl_, sm24_;
    TLevelOut instOut_, presetOut_;
};

}  // namespace

// The result is a string of its own, so Font need only live for the call. A font that can't be
// read or cut throws ESoundFontError. An empty Keep gives a font whose tables hold just their
// terminal records.
std::string CutSoundFont(std::string_view Font, const std::vector<TPresetKeys>& Keep) {
    return Cutter(Font).Cut(Keep);
}
