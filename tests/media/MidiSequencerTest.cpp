/*
 * Plays short tunes through a TMidiSequencer into a recording port and checks which messages come
 * out, in what order and when. Messages arrive while the test goes on, so after Play each test
 * polls the port or Playing with WaitFor. Clearing the port separates one stretch of playing from
 * the next, and the time checks rely on recorded times counting from that Clear.
 */
#include "media/MidiSequencer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"

using mediatest::WaitFor;

namespace {

// Packs a short message with the status in the lowest byte: Message(0x90, 60, 100) gives 0x643C90.
// Each part must fit in 8 bits, or it spills into the next.
std::uint32_t Message(int status, int data1, int data2 = 0) {
    return std::uint32_t(status) | std::uint32_t(data1) << 8 | std::uint32_t(data2) << 16;
}

std::vector<std::uint32_t> MessagesOf(const std::vector<TMidiMessage>& timed) {
    std::vector<std::uint32_t> out;
    for (const TMidiMessage& m : timed) out.push_back(m.Message);
    return out;
}

// How late a message may come on a busy machine; none may come early.
constexpr std::int64_t kLateness = 500000;

class MidiSequencerTest : public ::testing::Test {
protected:
    TMidiRecorder port;
};

TEST_F(MidiSequencerTest, SendsEveryMessageInOrderAtItsTimeAndPlaysOnToTheTunesEnd) {
    const TMidiSequence tune{{{0, Message(0xC0, 5)},
                              {0, Message(0x90, 60, 100)},
                              {150000, Message(0x80, 60)},
                              {150000, Message(0x90, 64, 100)},
                              {400000, Message(0x80, 64)}},
                             600000};
    TMidiSequencer sequencer(port, tune);
    EXPECT_FALSE(sequencer.Playing());
    // Cleared right before Play, so that the recorded times can be held against the tune's own.
    port.Clear();
    sequencer.Play();
    EXPECT_TRUE(sequencer.Playing());
    ASSERT_TRUE(WaitFor([&] { return port.Messages().size() == tune.Messages.size(); }));
    // The last message is due at 400000 and the tune ends at 600000, which leaves about 200 ms for
    // this check.
    EXPECT_TRUE(sequencer.Playing()) << "the tune lasts past its last message";
    ASSERT_TRUE(WaitFor([&] { return !sequencer.Playing(); }, 10));

    const std::vector<TMidiMessage> sent = port.Messages();
    ASSERT_EQ(MessagesOf(sent), MessagesOf(tune.Messages));
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(sent[i].Microseconds, tune.Messages[i].Microseconds) << "early";
        // A message due at 150000 passes from 150000 up to, but not including, 650000.
        EXPECT_LT(sent[i].Microseconds, tune.Messages[i].Microseconds + kLateness) << "late";
    }
}

TEST_F(MidiSequencerTest, StoppingLetsGoOfTheNotesThatSoundAndSilencesEveryChannel) {
    // Two notes held on channel 1 and one let go on the drums; the rest of
    // the tune is far away, so only Stop can end it in time.
    const TMidiSequence tune{{{0, Message(0x90, 60, 100)},
                              {0, Message(0x99, 36, 100)},
                              {10000, Message(0x89, 36)},
                              {20000, Message(0x90, 64, 100)},
                              {20000, Message(0x90, 67, 100)},
                              {20000, Message(0x90, 67, 0)},
                              {30000000, Message(0x80, 60)}},
                             31000000};
    // Only 60 and 64 still sound: 36 got its note-off, and 67 a note-on with velocity 0, which
    // MIDI counts as a note-off.
    std::vector<std::uint32_t> expected = {Message(0x80, 60), Message(0x80, 64)};
    for (int channel = 0; channel < 16; ++channel) {
        // Pedal up comes before all notes off, since a held pedal can keep notes sounding. Sixteen
        // channels give 32 messages.
        expected.push_back(Message(0xB0 | channel, 64, 0));
        expected.push_back(Message(0xB0 | channel, 123, 0));
    }

    for (const bool byDestruction : {false, true}) {
        SCOPED_TRACE(byDestruction ? "destroyed while playing" : "Stop");
        port.Clear();
        const auto start = std::chrono::steady_clock::now();
        {
            TMidiSequencer sequencer(port, tune);
            sequencer.Play();
            // Six messages are due within 20 ms and the seventh only after 30 s, so the count
            // rests at six until the stop.
            ASSERT_TRUE(WaitFor([&] { return port.Messages().size() == 6; }));
            if (!byDestruction) {
                sequencer.Stop();
                EXPECT_FALSE(sequencer.Playing());
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "stopping waits for the tune";
        const std::vector<std::uint32_t> sent = MessagesOf(port.Messages());
        // Exactly 40 in both rounds: after Stop, the destructor must not send the silence a second
        // time.
        ASSERT_EQ(sent.size(), 6 + expected.size());
        EXPECT_EQ(std::vector<std::uint32_t>(sent.begin() + 6, sent.end()), expected);
    }
}

TEST_F(MidiSequencerTest, PlayGoesOnWhereStopLeftOffAndStartsOverOnceTheTuneHasEnded) {
    // Stopped a second in, a second before the second message.
    const TMidiSequence tune{{{0, Message(0xB0, 7, 1)}, {2000000, Message(0xB0, 7, 2)}, {2100000, Message(0xB0, 7, 3)}},
                             2100000};
    TMidiSequencer sequencer(port, tune);
    sequencer.Play();
    ASSERT_TRUE(WaitFor([&] { return port.Messages().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sequencer.Stop();
    // The tune holds only controller messages, so no note-off joins the 32 silencing ones.
    ASSERT_EQ(port.Messages().size(), 1u + 2 * 16) << "stopped before the second message (the first and the silence)";

    port.Clear();
    sequencer.Play();
    ASSERT_TRUE(WaitFor([&] { return !sequencer.Playing(); }, 10));
    std::vector<TMidiMessage> sent = port.Messages();
    ASSERT_EQ(MessagesOf(sent), (std::vector<std::uint32_t>{Message(0xB0, 7, 2), Message(0xB0, 7, 3)}))
        << "the tune goes on, not from its start";
    // About one second was left to wait, so the message comes near 1000000; from the start it
    // would come at 2000000.
    EXPECT_LT(sent[0].Microseconds, 2000000 - 500000) << "the time already played counts";

    port.Clear();
    sequencer.Play();
    ASSERT_TRUE(WaitFor([&] { return !sequencer.Playing(); }, 10));
    EXPECT_EQ(MessagesOf(port.Messages()), MessagesOf(tune.Messages)) << "after its end the tune starts over";

    sequencer.Play();
    // The port still holds the three messages of the last run, so a fourth shows that the new run
    // has begun.
    ASSERT_TRUE(WaitFor([&] { return port.Messages().size() > tune.Messages.size(); }));
    sequencer.Rewind();
    // Cleared after Rewind, so that nothing sent up to then counts as part of the new run.
    port.Clear();
    sequencer.Play();
    ASSERT_TRUE(WaitFor([&] { return !sequencer.Playing(); }, 10));
    EXPECT_EQ(MessagesOf(port.Messages()), MessagesOf(tune.Messages)) << "rewound, it plays from its start";
}

}  // namespace
