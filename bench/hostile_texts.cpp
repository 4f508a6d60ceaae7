// Main-thread cost of showing one notification card, for a corpus of hostile
// texts and a few ordinary ones. Runs the popup window of the program's own
// library under a private headless sway: each repetition shows one card
// (beside a card that stays, so the window is already mapped), waits for the
// frame that draws it, then removes it and waits for that frame too.
//
//   bench_hostile_texts [--reps N] [--only PART]... [--list]
//
// --only keeps the texts whose name contains PART (repeatable).
//
// Prints one JSON object: per text, the main thread's CPU time (median and
// worst) from the show to the end of the frame that draws the card, and the
// wall time over the same span. The texts go through the same cut the
// notification service applies before the queue.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "headless_sway.hpp"
#include "notifications/popup.hpp"
#include "notifications/popup_msg.hpp"
#include "platform/text.hpp"
#include "runtime/runtime.hpp"

namespace {

// Builds the string by appending `piece` `n` times into storage reserved once, so long repeats do
// not reallocate; for example repeat("<b>", 3) yields "<b><b><b>", 9 bytes, and n = 0 yields an
// empty string.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Encodes one code point as UTF-8, choosing 1 to 4 bytes by its range. For example 0x0301 is below
// 0x800, so it becomes two bytes: 0xC0 | (0x301 >> 6) = 0xCC and 0x80 | (0x301 & 0x3F) = 0x81.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Every code point of [first, last] in turn, `rounds` times.
std::string range(char32_t first, char32_t last, std::size_t rounds = 1) {
  // With rounds = 0 the result is empty. Each round re-encodes the whole range, so the output
  // grows by rounds times the encoded size of the range.
  std::string out;
  for (std::size_t r = 0; r < rounds; ++r) {
    for (char32_t c = first; c <= last; ++c) out += utf8(c);
  }
  return out;
}

// `name` only labels the text in the output and in the --only match. The other three fields pass
// through platform::text::shown_text before they reach the popup.
struct Text {
  std::string name;
  std::string app_name, summary, body;
};

// The order here is the order of the JSON array and of --list. Each entry is built in full even
// when --only later skips it.
std::vector<Text> corpus() {
  const std::string rlo_acute = utf8(0x202E) + utf8(0x0301);
  const std::string man_zwj = utf8(0x1F468) + utf8(0x200D);
  const std::string zwsp = utf8(0x200B);
  std::vector<Text> texts;
  // Ordinary notifications, for comparison.
  texts.push_back({"ordinary: English", "Mail", "New message from Ada Lovelace",
                   "Hi! The notes on the analytical engine are attached; could you read them before Friday?"});
  texts.push_back({"ordinary: Arabic and Hebrew", "رسائل", "رسالة جديدة من أحمد",
                   "مرحبا! هل يمكنك قراءة الملاحظات قبل يوم الجمعة؟ שלום, ההערות מצורפות 2026."});
  texts.push_back({"ordinary: emoji and ZWJ families", "chat", "Family 👨‍👩‍👧‍👦 trip 🏖️",
                   "We land at 10 🛬 👍🏽 🇫🇷 🏳️‍🌈 — see you soon! ❤️‍🔥"});
  texts.push_back({"ordinary: Arabic prose filling 20 lines", "رسائل", "رسالة جديدة من أحمد",
                   repeat("مرحبا! هل يمكنك قراءة الملاحظات قبل يوم الجمعة؟ ", 18)});
  texts.push_back({"ordinary: vocalized Arabic filling 20 lines", "قرآن", "سورة الفاتحة",
                   repeat("بِسْمِ اللَّهِ الرَّحْمَٰنِ الرَّحِيمِ ٱلْحَمْدُ لِلَّهِ رَبِّ ٱلْعَٰلَمِينَ ", 12)});
  texts.push_back({"ordinary: English prose filling 20 lines", "Mail", "New message from Ada Lovelace",
                   repeat("The quick brown fox jumps over the lazy dog while the committee reviews it. ", 10)});
  texts.push_back({"ordinary: long body", "Updates", "42 packages can be upgraded",
                   repeat("libfoo-1.2.3 libbar-dev python3-baz ", 60)});
  // The texts of the report: each froze the main thread for seconds.
  texts.push_back({"bidi override + combining acute ×30 000", "", repeat(rlo_acute, 30000),
                   repeat(rlo_acute, 30000)});
  // 1 << 20 is 1 048 576 bytes and 4 << 20 is 4 194 304 bytes, all one ASCII letter each.
  texts.push_back({"1 MiB summary, 4 MiB body, one letter each", "", std::string(1 << 20, 'S'),
                   std::string(4 << 20, 'b')});
  texts.push_back({"\"<b>\" ×50 000", "", repeat("<b>", 50000), repeat("<b>", 50000)});
  texts.push_back({"man+ZWJ ×20 000 then ZWSP ×100 000", "", repeat(man_zwj, 20000) + repeat(zwsp, 100000),
                   repeat(man_zwj, 20000) + repeat(zwsp, 100000)});
  // Worse ones and their kin.
  texts.push_back({"one letter + combining acute ×30 000", "", "a" + repeat(utf8(0x0301), 30000),
                   "a" + repeat(utf8(0x0301), 30000)});
  texts.push_back({"combining marks of every kind ×100", "", repeat(range(0x0300, 0x036F), 100),
                   repeat(range(0x0300, 0x036F), 100)});
  texts.push_back({"ZWSP ×100 000", "", repeat(zwsp, 100000), repeat(zwsp, 100000)});
  texts.push_back({"zero-width and format characters mixed", "",
                   repeat(utf8(0x200B) + utf8(0x200C) + utf8(0x200D) + utf8(0x2060) + utf8(0xFEFF) + utf8(0x00AD), 20000),
                   repeat(utf8(0x200B) + utf8(0x200C) + utf8(0x200D) + utf8(0x2060) + utf8(0xFEFF) + utf8(0x00AD), 20000)});
  texts.push_back({"bidi embeddings and isolates nested", "",
                   repeat(utf8(0x202B) + utf8(0x2067) + "a" + utf8(0x202D) + "א", 20000),
                   repeat(utf8(0x2068) + utf8(0x202A) + "1" + utf8(0x202E) + "ب", 20000)});
  texts.push_back({"Latin and Hebrew alternating", "", repeat("aא", 50000), repeat("1ب ", 30000)});
  texts.push_back({"Latin, Greek and Cyrillic alternating", "", repeat("aαб", 30000), repeat("bβв ", 30000)});
  texts.push_back({"ordinary: Japanese filling 20 lines", "メール", "新しいメッセージ",
                   repeat("明日の会議はオンラインで行います。資料をダウンロードしてください。", 10)});
  texts.push_back({"Hangul leading jamo ×50 000 (one cluster)", "", repeat(utf8(0x1100), 50000),
                   repeat(utf8(0x1100) + utf8(0x1161) + utf8(0x11A8), 20000)});
  texts.push_back({"variation selectors ×30 000", "", "a" + repeat(utf8(0xFE0F), 30000),
                   utf8(0x2764) + repeat(utf8(0xFE0F) + utf8(0xE0100), 20000)});
  texts.push_back({"emoji modifiers and tags", "", utf8(0x1F44D) + repeat(utf8(0x1F3FB), 30000),
                   utf8(0x1F3F4) + repeat(utf8(0xE0067), 30000)});
  texts.push_back({"regional indicators ×50 000", "", repeat(utf8(0x1F1EB), 50000),
                   repeat(utf8(0x1F1EB) + utf8(0x1F1F7), 25000)});
  texts.push_back({"Devanagari virama chains", "", repeat(utf8(0x0915) + utf8(0x094D), 30000),
                   repeat(utf8(0x0915) + utf8(0x094D) + utf8(0x200D), 20000)});
  texts.push_back({"Arabic letters, one unbroken word", "", repeat(utf8(0x0628), 100000),
                   repeat(utf8(0x0644) + utf8(0x0627) + utf8(0x0651), 30000)});
  texts.push_back({"wide letters, one unbroken word", "", repeat("W", 100000), repeat(utf8(0x5B57), 100000)});
  texts.push_back({"line feeds ×100 000", "", std::string(100000, '\n'), repeat("a\n", 50000)});
  texts.push_back({"line and paragraph separators", "", repeat(utf8(0x2028), 50000),
                   repeat("x" + utf8(0x2029), 50000)});
  texts.push_back({"tabs and control characters", "", repeat("\t", 50000), repeat(range(0x01, 0x08), 10000)});
  texts.push_back({"private use and unassigned (hex boxes)", "", range(0xE000, 0xF8FF, 4),
                   range(0x100000, 0x10FFFD)});
  texts.push_back({"every BMP letter block", "", range(0x0100, 0x2FFF), range(0x3000, 0x9FFF)});
  texts.push_back({"long app name", repeat("A", 100000), "summary", "body"});
  // Line breaks a cluster could hide from the line count, characters a
  // break opportunity could split, and words whose 49th character is a mark.
  std::string twenty_lines;
  // The twenty lines are joined by "\n" with no trailing break, so the text holds 19 line feeds.
  for (int line = 0; line < 20; ++line) {
    if (line > 0) twenty_lines += "\n";
    twenty_lines += "line " + std::to_string(line) + " of a long text that fills the card";
  }
  texts.push_back({"ordinary: 20 lines in each text", twenty_lines, twenty_lines, twenty_lines});
  // Each of the 40 pieces is a line feed, 29 copies of one mark, a joiner and a carriage return.
  // The same string fills app name, summary and body.
  const std::string hidden_breaks = repeat("\n" + repeat(utf8(0x0301), 29) + utf8(0x200D) + "\r", 40);
  texts.push_back({"line breaks after 29 marks and a joiner", hidden_breaks, hidden_breaks, hidden_breaks});
  texts.push_back({"flags in one word", "", "x" + repeat(utf8(0x1F1E9) + utf8(0x1F1EA), 30),
                   "x" + repeat(utf8(0x1F1E9) + utf8(0x1F1EA), 30)});
  texts.push_back({"Hangul jamo syllables in one word", "", "x" + repeat(utf8(0x1100) + utf8(0x1161), 40),
                   "x" + repeat(utf8(0x1100) + utf8(0x1161), 40)});
  texts.push_back({"Devanagari conjuncts in one word", "", "x" + repeat(utf8(0x0915) + utf8(0x094D) + utf8(0x0937), 30),
                   "x" + repeat(utf8(0x0915) + utf8(0x094D) + utf8(0x0937), 30)});
  texts.push_back({"letter and acute ×600 in one word", "", "x" + repeat("a" + utf8(0x0301), 600),
                   "x" + repeat("a" + utf8(0x0301), 600)});
  texts.push_back({"beh and fatha ×600 in one word", "", "x" + repeat(utf8(0x0628) + utf8(0x064E), 600),
                   "x" + repeat(utf8(0x0628) + utf8(0x064E), 600)});
  return texts;
}

// Reads the CPU clock of the calling thread only, so work done on other threads, such as the
// compositor's, never shows up in this figure.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The steady clock's epoch is arbitrary, so only differences between two readings carry meaning.
double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Runs the main context until `done` or `limit_ms` of wall time; false on
// timeout.
bool iterate_until(const std::function<bool()>& done, double limit_ms = 60000) {
  // Blocking iterations (may_block TRUE) mean the limit is checked only between iterations, so one
  // long iteration can run past `limit_ms`.
  const double start = wall_ms();
  while (!done()) {
    if (wall_ms() - start > limit_ms) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Counts the after-paint signals of the popup's frame clock. The loop in main compares snapshots
// of `frames` to learn that a new frame has finished.
struct Painted {
  unsigned frames = 0;
};

// `data` must point to a Painted that outlives the signal connection; main's `painted` lives until
// the program exits.
void on_after_paint(GdkFrameClock*, gpointer data) { ++static_cast<Painted*>(data)->frames; }

// Takes its vector by value, so sorting leaves the caller's order intact. It needs at least one
// element, which reps >= 1 ensures. For example {3, 1, 2, 4} sorts to 1, 2, 3, 4, and with n = 4
// even the result is (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Escapes only double quotes and backslashes by prefixing a backslash. All other bytes, including
// UTF-8 such as "×", are copied as they are.
std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 7;
  std::set<std::string> only;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--reps" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, and std::max raises that, or any negative
      // value, to 1.
      reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      // A std::set drops repeated --only values. A text is kept if its name contains any one of
      // them.
      only.insert(argv[++i]);
    } else if (arg == "--list") {
      list = true;
    } else {
      std::fprintf(stderr, "usage: %s [--reps N] [--only PART]... [--list]\n", argv[0]);
      return 2;
    }
  }
  // --list prints the names from this same corpus, so each line is usable as an --only part.
  const auto texts = corpus();
  if (list) {
    for (const auto& t : texts) std::printf("%s\n", t.name.c_str());
    return 0;
  }

  // The overwrite flag 0 keeps any values the caller set. GDK_BACKEND is forced and DISPLAY is
  // removed so GTK can only reach the private Wayland compositor. All of this must happen before
  // gtk_init reads the environment.
  setenv("GSK_RENDERER", "cairo", 0);
  setenv("GTK_A11Y", "none", 0);
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");
  // Declared before `popup`, so it is destroyed after the popup's window at the end of main.
  quorlane::test::HeadlessSway sway;
  gtk_init();
  Gtk::init_gtkmm_internals();

  auto popup = notifications::PopupWindow::create();
  constexpr std::uint32_t kStayingId = 1;
  constexpr std::uint32_t kMeasuredId = 2;
  // The staying card keeps the window mapped throughout, so each measured show pays for one card's
  // layout and drawing, not for mapping the window.
  popup->show(notifications::Show{kStayingId, "bench", "a card that stays", "", 3'600'000});
  Painted painted;
  if (!iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popup->window().gobj())); })) {
    std::fprintf(stderr, "the popup never mapped\n");
    return 1;
  }
  // The frame clock is fetched only after mapping, once the window has one, and its after-paint
  // signal counts every finished frame.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(popup->window().gobj()));
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &painted);

  // The JSON object goes to stdout one piece per text, while the readable summary of each text
  // goes to stderr.
  std::printf("{\"reps\": %d, \"texts\": [", reps);
  bool first = true;
  for (const auto& text : texts) {
    // With no --only parts every text runs; otherwise a text is skipped unless some part is a
    // substring of its name.
    if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& part) {
          return text.name.find(part) != std::string::npos;
        })) {
      continue;
    }
    std::vector<double> cpu, wall;
    for (int r = 0; r < reps; ++r) {
      // Let the previous frame settle.
      const unsigned settled = painted.frames;
      // Stops once nothing is pending or two more frames have painted, and gives up after 1 s. The
      // result is ignored, so a context that never quiets only delays the repetition.
      iterate_until([&] { return !g_main_context_pending(nullptr) || painted.frames > settled + 1; }, 1000);

      // Both clocks start before shown_text runs, so the cut counts towards the measured time.
      const double cpu0 = thread_cpu_ms(), wall0 = wall_ms();
      // What the service copies out of the call; in the program that runs
      // on GDBus's thread, here it counts towards the main thread's time.
      notifications::Show msg{kMeasuredId, platform::text::shown_text(text.app_name),
                              platform::text::shown_text(text.summary), platform::text::shown_text(text.body),
                              3'600'000};
      // The snapshot is taken before show, so the first frame painted afterwards ends the
      // measurement.
      const unsigned before = painted.frames;
      popup->show(std::move(msg));
      // The 60 s default limit applies; a text that never yields a frame aborts the whole run with
      // status 1.
      if (!iterate_until([&] { return painted.frames > before; })) {
        std::fprintf(stderr, "%s: no frame within a minute\n", text.name.c_str());
        return 1;
      }
      cpu.push_back(thread_cpu_ms() - cpu0);
      wall.push_back(wall_ms() - wall0);

      const unsigned shown = painted.frames;
      // Removing the card and waiting for the frame that drops it means the next repetition starts
      // with only the staying card shown.
      popup->remove_card(kMeasuredId);
      iterate_until([&] { return painted.frames > shown; });
    }
    std::fprintf(stderr, "%-50s cpu median %8.1f ms, worst %8.1f ms; wall median %8.1f ms\n", text.name.c_str(),
                 median(cpu), *std::max_element(cpu.begin(), cpu.end()), median(wall));
    // `first` withholds the comma before the first object, so the array stays valid JSON whatever
    // --only keeps.
    std::printf("%s\n  {\"name\": %s, \"cpu_ms_median\": %.2f, \"cpu_ms_worst\": %.2f, \"wall_ms_median\": %.2f, "
                "\"wall_ms_worst\": %.2f}",
                first ? "" : ",", json_string(text.name).c_str(), median(cpu), *std::max_element(cpu.begin(), cpu.end()),
                median(wall), *std::max_element(wall.begin(), wall.end()));
    first = false;
  }
  std::printf("\n]}\n");
  // The staying card is removed without iterating again, so no frame is awaited before main
  // returns.
  popup->remove_card(kStayingId);
  return 0;
}
