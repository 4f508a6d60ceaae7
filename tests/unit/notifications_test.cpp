/*
 * Checks notification helpers: how an id is chosen from a shared counter or from a replaces id,
 * which expire timeouts are kept, how a client's text is bounded before Pango lays it out, and the
 * size of the popup message queue. The text checks cover line and character limits, the sharing of
 * lines among paragraphs, inserted break opportunities, caps on marks and joiners, and replacement
 * of what Pango cannot read. Most tests are tables of input and expected output, each checked with
 * the case named in its failure message.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "main_loop.hpp"
#include "notifications/choice.hpp"
#include "notifications/popup_msg.hpp"
#include "platform/text.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

using namespace std::chrono_literals;
using notifications::choose_id;
using notifications::choose_timeout_ms;
using platform::text::cut_shown_text;
using platform::text::lines_per_paragraph;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;

namespace {

constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kMinI32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxI32 = std::numeric_limits<std::int32_t>::max();

TEST(NotificationIds, ReplacementKeepsItsIdAndLeavesTheCounterAlone) {
  struct Case {
    std::uint32_t counter, replaces_id, id, counter_after;
  };
  // Each row gives the counter before, the replaces_id, the id returned and the counter after. A
  // zero replaces_id takes the counter's value and advances it; any other value is kept as the id,
  // and the counter is left alone. In row {kMaxId, 0} the id is kMaxId and the counter wraps to 0;
  // in row {0, 0}, 0 is skipped, so the id is 1 and the counter becomes 2.
  const Case cases[] = {
      {1, 0, 1, 2},
      {2, 0, 2, 3},
      {3, 5, 5, 3},           // never handed out: still used as is
      {3, kMaxId, kMaxId, 3},
      {kMaxId - 1, 0, kMaxId - 1, kMaxId},
      {kMaxId, 0, kMaxId, 0},
      {0, 0, 1, 2},           // the wrapped counter skips the reserved 0
  };
  for (const auto& c : cases) {
    // A fresh atomic for each row, so one case's counter never carries into the next.
    std::atomic<std::uint32_t> counter{c.counter};
    EXPECT_EQ(choose_id(counter, c.replaces_id), c.id) << c.counter << " " << c.replaces_id;
    EXPECT_EQ(counter.load(), c.counter_after) << c.counter << " " << c.replaces_id;
  }
}

// Three calls in a row from the largest value give kMaxId, then 1 after the counter wraps past 0,
// then 2.
TEST(NotificationIds, TheWrapGoesFromTheLargestIdToOne) {
  std::atomic<std::uint32_t> counter{kMaxId};
  EXPECT_EQ(choose_id(counter, 0), kMaxId);
  EXPECT_EQ(choose_id(counter, 0), 1u);
  EXPECT_EQ(choose_id(counter, 0), 2u);
}

TEST(NotificationLifetime, OnlyPositiveTimeoutsAreKept) {
  // Pairs of expire timeout and kept lifetime: positive values pass through unchanged up to
  // INT32_MAX, while zero and every negative value down to INT32_MIN give 5000 ms.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {1, 1}, {0, 5000}, {-1, 5000}, {kMinI32, 5000}, {kMaxI32, kMaxI32}, {4999, 4999},
  };
  for (auto [expire, lifetime] : cases) EXPECT_EQ(choose_timeout_ms(expire), lifetime) << expire;
}

// Joins n copies of piece; an n of 0 gives the empty string.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// U+2028 and U+2029 end lines here just as LF and CR do; U+2026 is the ellipsis put where text is
// cut.
const std::string kLs = "\u2028";
const std::string kPs = "\u2029";
const std::string kEllipsis = "\u2026";

TEST(ShownText, KeepsTwentyLinesWhateverEndsThem) {
  struct Case {
    const char* name;
    std::string text, shown;
  };
  // Each text is cut at 20 lines and 16384 characters. When a 21st line would start, the ending of
  // the 20th line is dropped and the ellipsis takes its place. LF, CR, CR LF as one pair, U+2028
  // and U+2029 each end a line. LF CR is two endings, so nine repeats give 18 lines, a\n gives the
  // 19th, and the empty 20th line's CR becomes the ellipsis.
  const Case cases[] = {
      {"empty", "", ""},
      {"one line", "hello", "hello"},
      {"twenty lines", repeat("p\n", 19) + "p", repeat("p\n", 19) + "p"},
      {"twenty-one lines", repeat("p\n", 20) + "p", repeat("p\n", 19) + "p" + kEllipsis},
      {"a final line feed starts a line", repeat("p\n", 20), repeat("p\n", 19) + "p" + kEllipsis},
      {"line feeds only", std::string(16384, '\n'), std::string(19, '\n') + kEllipsis},
      {"short lines", repeat("a\n", 8192), repeat("a\n", 19) + "a" + kEllipsis},
      {"carriage returns", std::string(100, '\r'), std::string(19, '\r') + kEllipsis},
      {"CR LF counts once", repeat("a\r\n", 30), repeat("a\r\n", 19) + "a" + kEllipsis},
      {"LF CR counts twice", repeat("a\n\r", 10) + "b", repeat("a\n\r", 9) + "a\n" + kEllipsis},
      {"paragraph separators", repeat(kPs, 30), repeat(kPs, 19) + kEllipsis},
      {"line separators", repeat("x" + kLs, 30), repeat("x" + kLs, 19) + "x" + kEllipsis},
      {"all kinds", repeat("a\nb\rc\r\nd" + kPs + "e" + kLs, 5),
       repeat("a\nb\rc\r\nd" + kPs + "e" + kLs, 3) + "a\nb\rc\r\nd" + kPs + "e" + kEllipsis},
      // Only Pango's line ends count; these are drawn as boxes.
      {"other controls", repeat("a\v\f\u0085", 30), repeat("a\v\f\u0085", 30)},
  };
  // Vertical tab, form feed and U+0085 end no line, so all 30 repeats of the other-controls case
  // stay.
  for (const auto& c : cases) EXPECT_EQ(cut_shown_text(c.text, 20, 16384), c.shown) << c.name;
}

TEST(ShownText, KeepsAtMostTheCharacterLimitEllipsisIncluded) {
  struct Case {
    const char* name;
    std::string text;
    int max_lines;
    std::size_t max_chars;
    std::string shown;
  };
  // Characters are counted, not bytes, and the ellipsis takes one of the places: 16385 x with a
  // limit of 16384 keeps 16383 x plus the ellipsis. Whichever limit is reached first applies. CR
  // LF counts as two characters and may be split, and each byte that is not UTF-8 counts as one
  // character.
  const Case cases[] = {
      {"at the limit", std::string(16384, 'x'), 20, 16384, std::string(16384, 'x')},
      {"one over", std::string(16385, 'x'), 20, 16384, std::string(16383, 'x') + kEllipsis},
      {"a megabyte", std::string(1 << 20, 'x'), 20, 16384, std::string(16383, 'x') + kEllipsis},
      {"two-byte characters", repeat("\u00e9", 16385), 20, 16384, repeat("\u00e9", 16383) + kEllipsis},
      {"four-byte characters", repeat("\U0001F600", 5), 20, 4, repeat("\U0001F600", 3) + kEllipsis},
      {"lines reached first", "ab\ncd\nef", 2, 100, "ab\ncd" + kEllipsis},
      {"characters reached first", "abcdef\ng\nh", 2, 4, "abc" + kEllipsis},
      {"CR LF are two characters", "ab\r\ncd", 20, 4, "ab\r" + kEllipsis},
      {"bytes that are not UTF-8", "\xff\xfe\xfd", 20, 2, "\xff" + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_shown_text(c.text, c.max_lines, c.max_chars), c.shown) << c.name;
}

TEST(ShownText, ParagraphsShareTheLines) {
  // The expected values are 20 divided by the paragraph count, rounded down but never below 1. Two
  // paragraphs get 10, three get 6 (a\n\rb and a trailing line feed both make three), four get 5,
  // and 31 get 1. Text joined only by U+2028 stays one paragraph.
  const std::pair<std::string, int> cases[] = {
      {"", 20},
      {std::string(5000, 'w'), 20},
      {repeat("x" + kLs, 19), 20},  // one paragraph: Pango counts these lines in it
      {"a\nb", 10},
      {"a\r\nb", 10},
      {"a\n\rb", 6},
      {"a\rb\nc" + kPs + "d", 5},
      {repeat("p\n", 2), 6},
      {repeat("p\n", 19) + "p", 1},
      {repeat("p\n", 30), 1},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(lines_per_paragraph(text, 20), lines) << text;
}

// What a card or tooltip gets of a client's text: ordinary texts of any
// script as they are; hostile ones bounded before any layout.
TEST(ShownText, OrdinaryTextsStayAndHostileOnesAreBounded) {
  using platform::text::shown_text;
  const std::string acute = "\u0301";
  const std::string zwsp = "\u200B";
  struct Case {
    const char* name;
    std::string text, shown;  // shown empty: the text as it is
  };
  // An empty shown means the text must come back byte for byte. Marks on a letter are capped at
  // 30. A run of 48 characters with no space or line break gets a zero-width space after it, so
  // 200 x become four runs of 48 x, each with a zero-width space, then the last 8 x. Several
  // hostile cases also end with the ellipsis, such as the megabyte of x after 20 such runs and 43
  // more x.
  const Case cases[] = {
      {"English", "New message from Ada: the notes are attached.", ""},
      {"Arabic and Hebrew", "مرحبا! هل يمكنك قراءة الملاحظات؟ שלום 2026", ""},
      {"Japanese", "明日の会議はオンラインで行います。資料をダウンロードしてください。", ""},
      {"Devanagari", "नमस्ते दुनिया, क्षत्रिय", ""},
      {"emoji sequences", "👨‍👩‍👧‍👦 👍🏽 🇫🇷 🏳️‍🌈 🏴󠁧󠁢󠁳󠁣󠁴󠁿 ❤️‍🔥", ""},
      {"markup-like", "<b>bold</b> &amp; <i>", ""},
      {"a few marks on a letter", "a" + repeat(acute, 30) + "b", ""},
      {"a word of 48 letters", std::string(48, 'w') + " x", ""},
      {"bidi controls", "\u202Eabc\u202C \u2067xyz\u2069 \u200F", ""},
      {"too many marks on a letter", "a" + repeat(acute, 40) + "b", "a" + repeat(acute, 30) + "b"},
      {"marks on every letter", repeat("a" + repeat(acute, 31), 2), repeat("a" + repeat(acute, 30), 2)},
      {"an unbroken word", std::string(200, 'x'), repeat(std::string(48, 'x') + zwsp, 4) + std::string(8, 'x')},
      {"spaces and line breaks end a word", std::string(48, 'x') + " " + std::string(48, 'y') + "\n" +
                                                std::string(48, 'z'), ""},
      {"a script change at every letter", repeat("a\u03B1", 300),
       repeat(repeat("a\u03B1", 24) + zwsp, 4) + "a" + kEllipsis},
      {"a direction change at every letter", repeat("a\u05D0", 300),
       repeat(repeat("a\u05D0", 24) + zwsp, 2) + repeat("a\u05D0", 16) + "a" + kEllipsis},
      {"numbers among right-to-left letters", repeat("1\u0628 ", 300), repeat("1\u0628 ", 64) + "1" + kEllipsis},
      {"numbers among left-to-right letters", repeat("1b ", 300), ""},
      {"a megabyte of one letter", std::string(1 << 20, 'x'),
       repeat(std::string(48, 'x') + zwsp, 20) + std::string(43, 'x') + kEllipsis},
      {"many line feeds", std::string(100000, '\n'), std::string(19, '\n') + kEllipsis},
      {"a megabyte of marks on one letter", "a" + repeat(acute, 1 << 19), "a" + repeat(acute, 30) + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown.empty() ? c.text : c.shown) << c.name;
}

// Joiners chain emoji into one cluster: past the limit a joiner is left out,
// so every emoji still shows, as one of a shorter chain.
TEST(ShownText, AJoinerChainKeepsEveryEmoji) {
  const std::string man = "\U0001F468", zwj = "\u200D";
  // 100 men each followed by a joiner: all 100 men must stay, fewer than 100 joiners may, and no
  // two joiners may end up side by side where one was left out.
  const std::string shown = platform::text::shown_text(repeat(man + zwj, 100));
  auto count = [&](const std::string& piece) {
    std::size_t n = 0;
    for (auto at = shown.find(piece); at != std::string::npos; at = shown.find(piece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(man), 100u);
  EXPECT_LT(count(zwj), 100u);
  EXPECT_EQ(shown.find(zwj + zwj), std::string::npos);
}

// Line breaks are counted on the text that comes out, and none is left out
// or joined to a cluster before it: whatever joiners and marks come before
// them, the card gets at most twenty lines.
TEST(ShownText, NoClusterHidesALineBreakFromTheCount) {
  using platform::text::shown_text;
  const std::string acute = "\u0301", zwj = "\u200D";
  // 29 acute accents and a joiner make the joined cluster full; any line ending after it must
  // still count as a line.
  const std::string marks = repeat(acute, 29) + zwj;  // the joined limit, reached
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const Case cases[] = {
      {"carriage returns after a full cluster", repeat("\n" + marks + "\r", 40),
       "\n" + marks + repeat("\r\n" + marks, 18) + kEllipsis},
      {"a line feed after a joiner", repeat("a" + zwj + "\n", 25), repeat("a" + zwj + "\n", 19) + "a" + zwj + kEllipsis},
      {"paragraph separators after a full cluster", repeat("a" + marks + kPs, 25),
       repeat("a" + marks + kPs, 19) + "a" + marks + kEllipsis},
      {"line separators after marks past the limit", repeat("a" + repeat(acute, 40) + kLs, 25),
       repeat("a" + repeat(acute, 30) + kLs, 19) + "a" + repeat(acute, 30) + kEllipsis},
      {"CR and LF apart once a mark between them is left out", repeat("a" + marks + "\r" + acute + "\n", 12),
       repeat("a" + marks + "\r" + acute + "\n", 9) + "a" + marks + "\r" + acute + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

// A break opportunity goes after 48 characters without one, at the next
// place that splits no character: a flag, a Hangul syllable, a conjunct, an
// emoji sequence and a letter with its mark all stay whole, and the count
// goes on through the marks, so the word gets every later break too.
TEST(ShownText, BreakOpportunitiesGoOnlyBetweenWholeCharacters) {
  using platform::text::shown_text;
  const std::string zwsp = "\u200B", acute = "\u0301";
  const std::string flag = "\U0001F1E9\U0001F1EA";                         // two regional indicators
  const std::string syllable = "\u1100\u1161";                             // leading and vowel jamo
  const std::string ksha = "\u0915\u094D\u0937";                          // ka, virama, ssa
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // five characters
  const std::string thumb = "\U0001F44D\U0001F3FD";                        // with a skin tone
  const std::string accented = "a" + acute;
  struct Case {
    const char* name;
    std::string text, shown;
  };
  // The break goes at the first whole-character boundary at or after 48 code points: x and 24
  // flags is 49 code points, since 48 falls inside the 24th flag. x and 16 conjuncts of three is
  // 49, and x and 10 families of five is 51. In the 49th-character-mark case the break follows the
  // accent; after that, 100 b split into 48, 48 and 4.
  const Case cases[] = {
      {"flags", "x" + repeat(flag, 30), "x" + repeat(flag, 24) + zwsp + repeat(flag, 6)},
      {"Hangul syllables of jamo", "x" + repeat(syllable, 40), "x" + repeat(syllable, 24) + zwsp + repeat(syllable, 16)},
      {"conjuncts", "x" + repeat(ksha, 30), "x" + repeat(ksha, 16) + zwsp + repeat(ksha, 14)},
      {"emoji joined into a family", "x" + repeat(family, 12), "x" + repeat(family, 10) + zwsp + repeat(family, 2)},
      {"emoji with a modifier", "x" + repeat(thumb, 30), "x" + repeat(thumb, 24) + zwsp + repeat(thumb, 6)},
      {"the 49th character a mark", std::string(48, 'a') + acute + std::string(100, 'b'),
       std::string(48, 'a') + acute + zwsp + std::string(48, 'b') + zwsp + std::string(48, 'b') + zwsp +
           std::string(4, 'b')},
      {"a mark on every letter", "x" + repeat(accented, 600),
       "x" + repeat(accented, 24) + zwsp + repeat(repeat(accented, 24) + zwsp, 19) + repeat(accented, 21) + kEllipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

// What Pango cannot take as it is: a run that nothing may break (jamo or
// conjuncts chained past any syllable) ends the text rather than growing
// without bound; bytes that are not UTF-8, and a NUL, where Pango stops
// reading, become U+FFFD.
TEST(ShownText, WhatPangoCannotTakeIsEndedOrReplaced) {
  using platform::text::shown_text;
  // Leading jamo, and ka with a virama, chain into clusters nothing may break. The expected output
  // keeps 64 code points of such a run: 64 jamo, or 32 ka-virama pairs, and then the ellipsis.
  const std::string leading = "\u1100", ka_virama = "\u0915\u094D";
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const Case cases[] = {
      {"leading jamo", "a " + repeat(leading, 100), "a " + repeat(leading, 64) + kEllipsis},
      {"a chain of conjuncts", repeat(ka_virama, 50), repeat(ka_virama, 32) + kEllipsis},
      {"bytes that are not UTF-8 are replaced", "a\xff\xc3" "b", "a\uFFFD\uFFFDb"},
      {"and a NUL, where Pango would stop", std::string("a\0b", 3), "a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.name;
}

// Sends a Close with id 33. sent holds the result of the awaited send, so it stays false while the
// send waits for room.
runtime::Task send_one(runtime::Sender<notifications::PopupMsg> tx, bool& sent) {
  sent = co_await tx.send(notifications::PopupMsg{notifications::Close{33}});
}

// rx is taken by reference, so the test's receiver must still exist when this task resumes.
runtime::Task receive_one(runtime::Receiver<notifications::PopupMsg>& rx,
                          std::optional<notifications::PopupMsg>& out) {
  out = co_await rx.recv();
}

TEST(NotificationQueue, HoldsThirtyTwoAndTheNextSenderWaitsForRoom) {
  // The queue holds 32 messages: 32 try_sends succeed, and the 33rd reports Full.
  auto [tx, rx] = notifications::make_notification_queue();
  for (std::uint32_t i = 0; i < 32; ++i) {
    notifications::PopupMsg msg{notifications::Close{i}};
    ASSERT_EQ(tx.try_send(msg), runtime::TrySend::Sent) << i;
  }
  notifications::PopupMsg extra{notifications::Close{99}};
  EXPECT_EQ(tx.try_send(extra), runtime::TrySend::Full);

  bool sent = false;
  // The queue is full, so this send waits; 200 ms of running the default context shows it is not
  // let in.
  runtime::spawn_on(g_main_context_default(), send_one(tx, sent));
  run_main_context_for(200ms);
  EXPECT_FALSE(sent);

  std::optional<notifications::PopupMsg> first;
  // Taking one message frees a place, and the waiting send then completes. The message taken is
  // the first one queued, id 0, not the 33 of the waiting send.
  runtime::spawn_on(g_main_context_default(), receive_one(rx, first));
  ASSERT_TRUE(run_main_context_until([&] { return sent; }));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<notifications::Close>(*first).id, 0u);
}

}  // namespace
