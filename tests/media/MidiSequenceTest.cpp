/*
 * Builds MIDI files byte by byte, reads them with ReadMidiSequence and checks the messages, their
 * times in microseconds and the total duration. Header, Track and Hex put a file together, with
 * chunk lengths worked out from the content. Files meant to be broken write a false length by hand
 * or cut an event off. ReadExact passes each case to the reader in a buffer with no spare byte, so
 * malformed input also tests the reader's bounds. Good files are compared in full, bad ones by a
 * part of the error text.
 */
#include "media/MidiSequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Smf.h"
#include "controls/MidiFixture.h"
#include "media/MediaErrors.h"

// Googletest finds this by the argument's type, so it stands outside the unnamed namespace. A
// failed comparison then shows {500000 us, 403E90} for a note-on of key 62 at velocity 64, not raw
// bytes.
void PrintTo(const TMidiMessage& m, std::ostream* os) {
    char text[32];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(m.Message));
    *os << "{" << m.Microseconds << " us, " << text << "}";
}

namespace {

// MIDI files store numbers with the high byte first. The string is built from a list of
// characters, so zero bytes are kept: 6 becomes 00 00 00 06.
std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Be16(std::uint16_t v) { return {char(v >> 8), char(v)}; }

std::string Header(int format, int tracks, int division) {
    // The length 6 covers the three 16-bit fields. Cases that need another length write the header
    // out themselves.
    return "MThd" + Be32(6) + Be16(std::uint16_t(format)) + Be16(std::uint16_t(tracks)) + Be16(std::uint16_t(division));
}
std::string Chunk(const std::string& type, const std::string& body) {
    return type + Be32(std::uint32_t(body.size())) + body;
}
std::string Track(const std::string& events) { return Chunk("MTrk", events); }
// Bytes written as hex pairs, for events spelt out as the file holds them.
std::string Hex(const char* text) {
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Takes two digits at a time, so the text must hold whole pairs. A single digit at the end
        // would carry p past the terminator.
        out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return out;
}
// Delta time zero, then the end-of-track meta event with no data. Cases leave it off where a track
// is to end with its chunk alone.
const std::string kEnd = Hex("00 FF 2F 00");

std::uint32_t Message(int status, int data1, int data2 = 0) {
    // The status byte goes lowest, then the data bytes. Message(0x90, 60, 100) gives 0x643C90.
    // Messages with one data byte leave the top one zero.
    return std::uint32_t(status) | std::uint32_t(data1) << 8 | std::uint32_t(data2) << 16;
}

// The reader gets a buffer of exactly the file's size, so that a read past
// its end is one the address sanitizer sees.
TMidiSequence ReadExact(const std::string& bytes) {
    // The buffer is freed on return, so the sequence handed back must not refer to it. An empty
    // file gives an array of length zero, which may be made but not read.
    const std::unique_ptr<char[]> exact(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return ReadMidiSequence(std::string_view(exact.get(), bytes.size()));
}

TEST(MidiSequence, GoodFilesGiveTheirMessagesAtTheirTimes) {
    // The tune of the test helper: 500 ticks a quarter at half a second a
    // quarter is a millisecond a tick.
    smf::Track helper(500);
    helper.Tempo(500000);
    helper.Program(0, 81);
    helper.NoteOn(0, 60, 100);
    helper.Wait(250);
    helper.NoteOff(0, 60);
    // Followed by no message, this wait still counts towards the duration: the last message comes
    // at 250000, the end at 500000.
    helper.Wait(250);

    struct Case {
        const char* name;
        std::string bytes;
        // Times count from the start of the tune, not from the message before. A file that sets no
        // tempo runs at 500000 microseconds a quarter, so with 96 ticks a quarter a delta of hex
        // 60 is half a second.
        std::vector<TMidiMessage> messages;
        // Runs to the end of the longest track, not merely to the last message.
        std::int64_t duration;
    };
    // In the format 1 case a quarter has 96 ticks and first lasts 1000000 microseconds, so tick 96
    // falls at 1000000. There the tempo becomes 250000, which puts tick 192 at 1250000 and tick
    // 288 at 1500000. The delta 83 60 is a number in groups of seven bits: 3 * 128 + 96 = 480. In
    // the SMPTE case E7 is -25 and 28 is 40, giving 1000 ticks a second, so 488 ticks last 488000.
    const Case cases[] = {
        {"format 0 from the test helper",
         helper.Bytes(),
         {{0, Message(0xC0, 81)}, {0, Message(0x90, 60, 100)}, {250000, Message(0x80, 60)}},
         500000},
        {"format 1: the tempo track times the others, tracks at one tick in their order",
         Header(1, 2, 96) +
             Track(Hex("00 FF 51 03 0F 42 40  00 C0 05  60 FF 51 03 03 D0 90") + kEnd) +  // 1 s, then 0.25 s a quarter
             Track(Hex("00 90 3C 40  60 80 3C 00  60 90 3E 40  60 80 3E 00") + kEnd),
         {{0, Message(0xC0, 5)},
          {0, Message(0x90, 60, 64)},
          {1000000, Message(0x80, 60)},
          {1250000, Message(0x90, 62, 64)},
          {1500000, Message(0x80, 62)}},
         1500000},
        {"running status, also for one-byte messages and a note-on of velocity 0",
         Header(0, 1, 96) +
             Track(Hex("00 90 3C 40  60 3E 40  00 3C 00  00 C0 05  30 06  00 D1 50  00 E1 00 40") + kEnd),
         {{0, Message(0x90, 60, 64)},
          {500000, Message(0x90, 62, 64)},
          {500000, Message(0x90, 60, 0)},
          {500000, Message(0xC0, 5)},
          {750000, Message(0xC0, 6)},
          {750000, Message(0xD1, 0x50)},
          {750000, Message(0xE1, 0, 0x40)}},
         750000},
        {"a tempo change mid-tune times what follows it only",
         Header(0, 1, 480) + Track(Hex("00 90 3C 40  83 60 FF 51 03 0F 42 40  00 80 3C 00  83 60 90 3C 40") + kEnd),
         {{0, Message(0x90, 60, 64)}, {500000, Message(0x80, 60)}, {1500000, Message(0x90, 60, 64)}},
         1500000},
        {"system exclusive and text are skipped",
         Header(0, 1, 96) +
             Track(Hex("00 F0 05 7E 7F 09 01 F7  00 F7 02 F3 01  00 FF 01 03 41 42 43  00 B0 07 64") + kEnd),
         {{0, Message(0xB0, 7, 100)}},
         0},
        {"SMPTE time, 25 frames of 40 ticks: a millisecond a tick whatever the tempo",
         Header(0, 1, 0xE728) + Track(Hex("00 FF 51 03 0F 42 40  00 90 3C 40  83 68 80 3C 00") + kEnd),
         {{0, Message(0x90, 60, 64)}, {488000, Message(0x80, 60)}},
         488000},
        {"chunks of other types and a longer header are passed over",
         "MThd" + Be32(8) + Be16(0) + Be16(1) + Be16(96) + "xx" + Chunk("XFIH", "not for us") +
             Track(Hex("00 90 3C 40") + kEnd),
         {{0, Message(0x90, 60, 64)}},
         0},
        {"a track ends with its chunk without an end of track, and nothing after one is read",
         Header(1, 2, 96) + Track(Hex("00 90 3C 40  81 40 80 3C 00")) + Track(kEnd + Hex("00 F4 00 90 3C")),
         {{0, Message(0x90, 60, 64)}, {1000000, Message(0x80, 60)}},
         1000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiSequence sequence;
        ASSERT_NO_THROW(sequence = ReadExact(c.bytes));
        // Compares the order as well, which matters for messages at the same time.
        EXPECT_EQ(sequence.Messages, c.messages);
        EXPECT_EQ(sequence.DurationMicroseconds, c.duration);
    }
}

TEST(MidiSequence, TheFixtureTuneLastsItsFourBeats) {
    const TMidiSequence sequence = ReadExact(ChordsMidi());
    // Stops the test on a wrong count, since back() must not be called on an empty list. Four
    // beats of half a second make the 2000000 below.
    ASSERT_EQ(sequence.Messages.size(), 1u + 4 * 6);
    EXPECT_EQ(sequence.Messages.back().Microseconds, 2000000);
    EXPECT_EQ(sequence.DurationMicroseconds, 2000000);
}

TEST(MidiSequence, MalformedFilesGiveAClearErrorAndAreNeverReadPastTheirEnd) {
    // A sound event, so that a case fails for the defect it names and not for its notes.
    const std::string note = Hex("00 90 3C 40");
    std::string huge = ChordsMidi();
    // One byte over the limit, padded with zeros. The start is still a readable tune, so only the
    // size can be the ground for refusal.
    huge.resize(kMaxTuneBytes + 1);

    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The lengths near 2^32 would wrap if added to a 32-bit position, so they must be refused
    // against the bytes that remain. The RIFF text is given its length of 16 because it holds zero
    // bytes, at which a plain literal would end. Hex E9 in the time division is -23, a frame rate
    // SMPTE does not have. System exclusive ends running status, so the data byte after it has no
    // status to go by.
    const Case cases[] = {
        {"nothing", "", "it is not a MIDI file"},
        {"another kind of file", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "it is not a MIDI file"},
        {"header cut short", "MThd" + Be32(6) + Be16(0), "its header is cut short"},
        {"header of a huge length", "MThd" + Be32(0xFFFFFFFF) + Be16(0) + Be16(1) + Be16(96),
         "its header is cut short"},
        {"header too short", "MThd" + Be32(4) + Be16(0) + Be16(1) + Track(note + kEnd), "its header is too short"},
        {"a format that does not exist", Header(3, 1, 96) + Track(note + kEnd), "format that does not exist (3)"},
        {"no track announced", Header(0, 0, 96), "it holds no track"},
        {"missing MTrk", Header(0, 1, 96), "it holds 0 of the 1 tracks its header announces"},
        {"another chunk where the second MTrk should be", Header(1, 2, 96) + Track(note + kEnd) + Chunk("XFIH", "x"),
         "it holds 1 of the 2 tracks"},
        {"chunk heading cut short", Header(0, 1, 96) + "MTr", "it ends within the heading of a chunk"},
        {"track chunk cut short", Header(0, 1, 96) + "MTrk" + Be32(20) + note + kEnd, "its track 1 is cut short"},
        {"track chunk of a huge length", Header(0, 1, 96) + "MTrk" + Be32(0xFFFFFFFF) + note + kEnd,
         "its track 1 is cut short"},
        {"other chunk cut short", Header(0, 1, 96) + "XFIH" + Be32(0xFFFFFFF0) + "x", "it is cut short"},
        {"the second track cut short", Header(1, 2, 96) + Track(kEnd) + Track(Hex("00 90 3C")),
         "its track 2 is cut short"},
        {"message cut short at the chunk's end", Header(0, 1, 96) + Track(Hex("00 90 3C")) + Track(kEnd),
         "its track 1 is cut short"},
        {"meta event longer than its chunk", Header(0, 1, 96) + Track(Hex("00 FF 01 10 41")),
         "its track 1 is cut short"},
        {"system exclusive longer than its chunk", Header(0, 1, 96) + Track(Hex("00 F0 7F 01")),
         "its track 1 is cut short"},
        {"delta time cut short", Header(0, 1, 96) + Track(Hex("00 90 3C 40 81")), "its track 1 is cut short"},
        {"running status without a status", Header(0, 1, 96) + Track(Hex("00 3C 40") + kEnd),
         "its track 1 has a data byte where a status byte is due"},
        {"running status after system exclusive", Header(0, 1, 96) + Track(Hex("00 90 3C 40  00 F0 01 F7  00 3E 40")),
         "has a data byte where a status byte is due"},
        {"a status byte among the data", Header(0, 1, 96) + Track(Hex("00 90 3C 90 3C 40") + kEnd),
         "its track 1 has a status byte where a data byte is due"},
        {"a number of five bytes", Header(0, 1, 96) + Track(Hex("FF FF FF FF 7F 90 3C 40") + kEnd),
         "its track 1 holds a number longer than four bytes"},
        {"a system message", Header(0, 1, 96) + Track(Hex("00 F8") + kEnd),
         "its track 1 holds a system message that has no place in a file"},
        {"a tempo of two bytes", Header(0, 1, 96) + Track(Hex("00 FF 51 02 07 A1") + kEnd),
         "its track 1 has a tempo change that is not three bytes long"},
        {"time division zero", Header(0, 1, 0) + Track(note + kEnd), "its time division is zero"},
        {"SMPTE time of 23 frames", Header(0, 1, 0xE928) + Track(note + kEnd), "its time division is not valid"},
        {"SMPTE time of no ticks a frame", Header(0, 1, 0xE700) + Track(note + kEnd), "its time division is not valid"},
        {"over the size limit", huge, "it is larger than 2 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadExact(c.bytes);
            ADD_FAILURE() << "read";
        } catch (const EMidiFileError& e) {
            // A part of the message is enough, so the cases do not depend on the words around it.
            // An exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
