// The message sender as a sink sees it: elements handed well ahead of their
// time, the next pass before this one ends, and a changed message taking the
// place of the letters handed ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "console/test_support.h"
#include "operation/operation.h"
#include "radio/radio.h"

namespace {

struct Handed {
  int64_t at_us;  // when the sink got it
  KeyElement element;
};

// Reads the clock without a console call, so watching moves no time on.
int64_t now_us() { return host().monotonic_us(); }

class RecordingSink : public KeySink {
 public:
  void transmission_start(int64_t start_us) override { start_us_ = start_us; }
  void add(const std::vector<KeyElement>& elements) override {
    int64_t at_us = now_us();
    for (const KeyElement& element : elements) handed.push_back({at_us, element});
    if (after_add) after_add();
  }
  // As a keying line: what has begun by the time it is told goes on.
  void retract(double from_us) override {
    int64_t at_us = now_us();
    retracted.push_back({at_us, from_us});
    double withdrawn_from_us = std::max(from_us, static_cast<double>(at_us));
    std::erase_if(handed, [&](const Handed& h) { return h.element.start_us >= withdrawn_from_us; });
  }
  void stop() noexcept override { stopped_at_us = now_us(); }

  std::vector<Handed> handed;  // what is left after the retractions
  std::vector<std::pair<int64_t, double>> retracted;  // when, and from where
  int64_t stopped_at_us = -1;  // the last key up
  std::function<void()> after_add;
  int64_t start_us_ = -1;
};

class Sender : public ::testing::Test {
 protected:
  void SetUp() override {
    operating = OperatingState{};
    keying_times = keying_times_for(4000, 60, 10.5f, 1.7f);
    add_key_sink(sink);
  }
  void TearDown() override { key_up(); }

  // The marks up to the time as "." and "-" letters, a blank between letters.
  std::string marks(int64_t until_us) const {
    std::string text;
    for (const Handed& h : sink.handed) {
      if (h.element.mark && h.element.start_us > until_us) break;
      if (h.element.mark) text += h.element.length_us < 2 * dot_us() ? '.' : '-';
      if (h.element.letter_end) text += ' ';
    }
    return text;
  }
  double dot_us() const { return delay_us(keying_times.message_dot); }

  RecordingSink sink;
};

TEST_F(Sender, HandsElementsAheadAndTheNextPassBeforeThisOneEnds) {
  operating.current_message = "OH2XX DL1YY";
  ASSERT_EQ(send_message_pass(), PassEnd::complete);
  int64_t first_pass_end_us = now_us();
  ASSERT_EQ(send_message_pass(), PassEnd::complete);

  int64_t second_pass_end_us = now_us();
  const double look_ahead_us = 100'000, longest_letter_us = 20 * dot_us();
  int pass_starts = 0;
  for (const Handed& h : sink.handed) {
    if (h.element.start_us > second_pass_end_us) break;  // handed for a third pass
    double ahead_us = h.element.start_us - static_cast<double>(h.at_us);
    if (h.element.start_us > sink.start_us_ + look_ahead_us) {
      EXPECT_GT(ahead_us, look_ahead_us - longest_letter_us) << "at " << h.element.start_us;
    }
    if (h.element.pass_start && ++pass_starts == 2) {
      EXPECT_LT(h.at_us, first_pass_end_us - look_ahead_us / 2) << "the second pass came late";
    }
  }
  EXPECT_EQ(pass_starts, 2);
  EXPECT_TRUE(sink.retracted.empty());
}

TEST_F(Sender, AChangedMessageReplacesTheLettersHandedAheadFromTheNextLetter) {
  operating.current_message = "TTTTTTTT";
  int adds = 0;
  sink.after_add = [&] {
    if (++adds == 3) operating.current_message = "EEEEEEEE";  // as a handler would
  };
  send_message_pass();
  send_message_pass();
  std::string keyed = marks(now_us());
  // Some T's went out before the change took effect, E's from then on; the
  // pass keeps its length.
  size_t first_e = keyed.find('.');
  ASSERT_NE(first_e, std::string::npos) << keyed;
  EXPECT_GT(first_e, 0u) << keyed;
  std::string expected;
  for (size_t letter = 0; letter < 16; ++letter) expected += letter < first_e / 2 ? "- " : ". ";
  EXPECT_EQ(keyed, expected);
  ASSERT_FALSE(sink.retracted.empty());
  for (const auto& [when_us, from_us] : sink.retracted)
    EXPECT_LT(static_cast<double>(when_us), from_us) << "a letter that had begun was withdrawn";
  for (size_t i = 1; i < sink.handed.size(); ++i)
    EXPECT_DOUBLE_EQ(sink.handed[i].element.start_us,
                     sink.handed[i - 1].element.start_us + sink.handed[i - 1].element.length_us);
}

// At 4000 LPM the look-ahead holds several letters of the next pass when a
// pass ends. However late the period's end comes after it (the program
// thread held up), an element that has begun keys to its end and nothing
// after it keys: the line goes up only when the last begun mark is over.
TEST_F(Sender, APeriodsEndCutsNoElement) {
  int kept_of_next_pass = 0;
  for (int64_t late_us = 0; late_us <= 12'000; late_us += 1'000) {
    SCOPED_TRACE(late_us);
    key_up();
    sink.handed.clear();
    operating.current_message = "TTTT";
    ASSERT_EQ(send_message_pass(), PassEnd::complete);
    int64_t pass_end_us = now_us();
    wait_until_us(pass_end_us + late_us);
    end_transmission();
    for (const Handed& h : sink.handed) {
      if (!h.element.mark) continue;
      // Edges fall on whole microseconds.
      EXPECT_LE(std::llround(h.element.start_us + h.element.length_us), sink.stopped_at_us)
          << "a mark from " << h.element.start_us << " cut at " << sink.stopped_at_us;
      if (h.element.start_us > static_cast<double>(pass_end_us)) ++kept_of_next_pass;
    }
  }
  EXPECT_GT(kept_of_next_pass, 0) << "the end never came inside the next pass";
}

// From the lead-in over the identification into the passes, with their
// word space or without, each step the sender sends is the one it handed
// ahead: nothing is withdrawn, and every element follows the one before.
TEST_F(Sender, EveryStepOfAPeriodIsTheOneHandedAhead) {
  for (PassSpacing spacing : {PassSpacing::letter, PassSpacing::word}) {
    SCOPED_TRACE(spacing == PassSpacing::word ? "WORD" : "LETTER");
    key_up();
    sink.handed.clear();
    sink.retracted.clear();
    settings.pass_spacing = spacing;
    operating.identification_text = "DE OH2XX";
    operating.current_message = "OH2XX DL1YY";
    lead_in_pulse();
    send_identification();
    ASSERT_EQ(send_message_pass(), PassEnd::complete);
    ASSERT_EQ(send_message_pass(), PassEnd::complete);
    EXPECT_TRUE(sink.retracted.empty());
    int pass_starts = 0;
    for (size_t i = 1; i < sink.handed.size(); ++i) {
      const KeyElement& before = sink.handed[i - 1].element;
      EXPECT_DOUBLE_EQ(sink.handed[i].element.start_us, before.start_us + before.length_us);
      pass_starts += sink.handed[i].element.pass_start;
    }
    EXPECT_GE(pass_starts, 2);
  }
}

}  // namespace
