// The reflow stage: texts built from paragraphs whose shape is known,
// wrapped here at many widths, with the line breaks that must stay (verse,
// lists, tables, headings, a contents page) between them; and small texts
// written by hand, each shaped like one of the troubles of real editions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/reflow.h"
#include "convert/reflow_text.h"
#include "support/memory_text.h"

using namespace palmdoc;

namespace {

using testsupport::MemoryTextSource;

// What one run of the stage gives: the whole output and the two counters the stage had reached
// once its output was read to the end.
struct Reflowed {
  std::string text;
  // Line breaks the stage replaced to make one line, taken from its own counter and not worked out
  // from the text.
  std::uint64_t joined = 0;
  // Line breaks the stage counted as left in place. The break after an extremely long line is not
  // among them, as the long-line test below shows.
  std::uint64_t kept = 0;
};

// The text through the stage, read in pieces of `piece` bytes.
Reflowed reflow(const std::string& text, bool utf8 = true, std::size_t piece = 4096) {
  MemoryTextSource source(text, false);
  ReflowTextSource stage(source, utf8);
  Reflowed r;
  // The buffer is reused for each read and only its first `got` bytes are taken, so bytes left
  // from an earlier read never reach the result.
  std::string buffer(piece, '\0');
  // A read shorter than the piece is the only sign of the end, so the stage must fill each piece
  // until its text runs out. An output of 8192 bytes read in pieces of 4096 takes three reads, the
  // last giving 0 bytes. With a piece of 1 the loop ends only on such an empty read.
  for (;;) {
    std::size_t got = 0;
    // A function that returns a value cannot use the ASSERT macros, so a failed read is recorded
    // here and the loop goes on to the length check below.
    EXPECT_TRUE(stage.read_some(reinterpret_cast<std::uint8_t*>(buffer.data()), piece, got).ok());
    r.text.append(buffer.data(), got);
    if (got < piece) break;
  }
  // The counters are read after the loop because the stage does its work while it is being read;
  // before that they would not cover the whole text.
  r.joined = stage.joined();
  r.kept = stage.kept();
  return r;
}

// Prose written for these tests.
const char* const prose[] = {
    "The harbour lay quiet under a low sky when the first boats came back from the banks, their decks heavy with "
    "nets and their crews too tired to sing. Along the quay the women waited with baskets, counting the hulls as "
    "they rounded the breakwater, and nobody spoke until the last of them was in.",
    "Marta had kept the lamp in the window every night that week, though her brother laughed at her for it. He "
    "said the sea did not care for lamps, and that a boat came home or did not according to the weather and the "
    "skill of the men aboard. She let him talk; the lamp stayed where it was.",
    "In the morning the schoolmaster walked down to the water with his hands behind his back, as he did every "
    "day, and stopped to look at the new paint on the ferry. He had opinions about paint, and about most other "
    "things, and he was glad of anyone who would stand still long enough to hear them.",
    "Nobody in the village could remember who had planted the chestnut tree by the chapel. Some said a sailor "
    "had brought the nut from Spain in his pocket; others, that it had been there before the chapel, before the "
    "road, before anyone thought of building a harbour in a place so plainly meant for gulls.",
    "By noon the wind had turned. It came off the hills now, dry and warm, smelling of thyme and dust, and the "
    "washing on the lines behind the cottages stood out stiff as flags. Children ran along the sea wall with "
    "their arms spread wide, pretending to be blown away, and some of them very nearly were.",
    "The letter arrived on a Thursday. It was addressed in a hand that nobody recognised, to a name that nobody "
    "had used in thirty years, and the postmistress held it up to the light twice before she would admit that "
    "she had no idea at all whom it was meant for.",
    "Old Tomas mended nets in the doorway of the salt store, where the light was good and the gossip better. He "
    "claimed to be deaf whenever it suited him, which was often, and to hear everything said within a mile of "
    "the quay, which was, the younger men agreed, very nearly true.",
    "When the storm finally came, three days later than the almanac had promised, it came all at once: a "
    "darkening over the point, a gust that slammed every shutter on the front, and then rain so heavy that the "
    "gutters overflowed before anyone had time to bring the chairs in from the square.",
    "Afterwards there was a great deal of sweeping. The baker lost half a roof of tiles and found them, one by "
    "one, over the following month, in gardens and on windowsills and once, improbably, in the font of the "
    "chapel, where it was agreed the storm must have meant it as some kind of offering.",
    "The ferryman's daughter was the first to notice that the chestnut tree had come through untouched. Not a "
    "branch was broken, not a leaf out of place, although the wall beside it had fallen flat. She told her "
    "father, who told the schoolmaster, who wrote it down, which made it history.",
};

// A paragraph wrapped at `width` columns, greedily, as a text tool does it;
// with `two_spaces` the sentences end with two spaces, which the tool counts.
std::vector<std::string> wrap(const std::string& paragraph, std::size_t width, bool two_spaces) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, which would otherwise stay in `word` and be lost. Several
  // spaces in a row give no empty words, because an empty `word` is not pushed.
  for (const char c : paragraph + " ") {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& w : words) {
    std::string gap = " ";
    // The gap depends on the last character of the line so far, so it is worked out before the
    // width check, which has to count the second space too.
    if (two_spaces && !line.empty() && (line.back() == '.' || line.back() == '?' || line.back() == '!')) gap = "  ";
    // A line may be exactly `width` long. At width 70, a line of 64 takes a word of 5 (64 + 1 + 5
    // = 70) but not one of 6, and after a full stop with two spaces the word of 5 no longer fits
    // either (71). A word longer than the width gets a line to itself, since an empty line skips
    // this check.
    if (!line.empty() && line.size() + gap.size() + w.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    // The first word of a line drops its gap, so no line begins or ends with a space.
    line += line.empty() ? w : gap + w;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Joins wrapped lines with one space each, which is what the stage must give for them. Two spaces
// inside a line stay, but a sentence that ended at a line's end is followed by one space only, so
// the result can differ from a paragraph written with two spaces throughout.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += (s.empty() ? "" : " ") + l;
  return s;
}

// Blocks whose every line break was made on purpose.
const std::vector<std::vector<std::string>> deliberate = {
    // verse, one line as long as the prose around it, the next line starting
    // with a long word
    {"The tide comes in across the sand,", "And leaves its silver on the land;",
     "Remember, when the evening light has gone and all the boats are home,",
     "Unhurried gulls will settle on the harbour wall like foam."},
    // a contents page
    {"CONTENTS", "I. The Harbour", "II. The Letter", "III. The Storm", "IV. The Chestnut Tree"},
    // a list
    {"What the ferry carried that spring:", "- three crates of roof tiles", "- a piano, badly tuned",
     "- the schoolmaster's books", "- 1. and 2. class passengers"},
    // a table
    {"Boat        Crew   Catch", "Marta       4      120 kg", "Gull        3      85 kg",
     "Evening Star 5     210 kg"},
    // a heading with its title
    {"CHAPTER II", "THE LETTER"},
    // an address
    {"Mrs. A. Ferreira,", "The Salt Store,", "Harbour Road."},
    // verse with long lines of similar length
    {"O wind that blows across the harbour wall and shakes the shutters of the town,",
     "Remember every sailor and his wife, and bring the boats in safely home;",
     "Unfold the clouds and let the moon look down on every roof and every stone,",
     "Abandon not the ones who wait, for they have waited long and all alone."},
};

// The line ends a built text can have. They change only the input: the expected text has plain LF
// for all three.
enum class LineEnd { lf, crlf, crcrlf };

// An input and its answer, built side by side from the same blocks, so the answer never comes from
// the stage under test.
struct Built {
  std::string text;      // as a file holds it
  std::string expected;  // what reflowing must give
};

// A text of prose paragraphs wrapped at widths from 60 to 78, with the
// deliberate blocks between them.
Built build_text(std::uint32_t seed, LineEnd end) {
  Built b;
  // Unsigned arithmetic wraps, so any seed is valid, and the same seed gives the same text on
  // every run, which lets a failure be repeated from the seed it prints.
  std::uint32_t r = seed * 2654435761u + 1;
  auto next = [&r] {
    r = r * 1103515245u + 12345u;
    // The upper bits are used because the low bits of a generator of this kind repeat after very
    // few steps, and the small remainders taken below would show it. The result lies between 0 and
    // 32767.
    return (r >> 16) & 0x7FFF;
  };
  std::vector<std::vector<std::string>> blocks;
  std::vector<std::string> expect_blocks;
  // Six rounds over the ten paragraphs give 60 wrapped paragraphs, each in its own width, with a
  // deliberate block after about one in four.
  for (std::size_t round = 0; round < 6; ++round) {
    for (const char* p : prose) {
      // The remainder is 0 to 18, so the width is 60 to 78. The draws are made in a fixed order:
      // width, sentence spacing, whether a block follows, and which one. Adding or moving a draw
      // changes every text made after it.
      const std::size_t width = 60 + next() % 19;
      const std::vector<std::string> lines = wrap(p, width, next() % 3 == 0);
      blocks.push_back(lines);
      // `blocks` and `expect_blocks` must grow together, since the loop at the end pairs them by
      // index.
      expect_blocks.push_back(joined(lines));
      if (next() % 4 == 0) {
        const auto& d = deliberate[next() % deliberate.size()];
        blocks.push_back(d);
        std::string e;
        // A deliberate block is expected with its own lines, held apart by LF. The test for an
        // empty `e` works because no block starts with an empty line.
        for (const std::string& l : d) e += (e.empty() ? "" : "\n") + l;
        expect_blocks.push_back(e);
      }
    }
  }
  const std::string eol = end == LineEnd::lf ? "\n" : end == LineEnd::crlf ? "\r\n" : "\r\r\n";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (const std::string& l : blocks[i]) b.text += l + eol;
    // An empty line parts two blocks, but none follows the last. The expected text does the same:
    // two LFs between blocks and one at the very end.
    if (i + 1 < blocks.size()) b.text += eol;
    b.expected += expect_blocks[i] + (i + 1 < blocks.size() ? "\n\n" : "\n");
  }
  return b;
}

// Runs 24 texts, eight seeds under each line end. In a failure message, line end 0 is LF, 1 is CR
// LF and 2 is CR CR LF.
TEST(Reflow, WrappedParagraphsBecomeOneLineAndDeliberateBreaksStay) {
  for (const LineEnd end : {LineEnd::lf, LineEnd::crlf, LineEnd::crcrlf}) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      const Built b = build_text(seed, end);
      const Reflowed r = reflow(b.text);
      EXPECT_EQ(r.text, b.expected) << "seed " << seed << " line end " << static_cast<int>(end);
    }
  }
}

TEST(Reflow, ReflowingAReflowedTextChangesNothing) {
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    // CR LF is used for the first pass only; the second pass reads what the first one wrote, which
    // has LF ends.
    const Built b = build_text(seed, LineEnd::crlf);
    const std::string once = reflow(b.text).text;
    const Reflowed twice = reflow(once);
    EXPECT_EQ(twice.text, once) << "seed " << seed;
    // The count is checked as well as the text, so that a second pass must also report that it
    // found nothing to join.
    EXPECT_EQ(twice.joined, 0u) << "seed " << seed;
  }
}

TEST(Reflow, TheCountsAreTheBreaksJoinedAndKept) {
  // With LF ends an empty line is an empty string when cut at the LF. With CR LF it would still
  // hold a CR, and the emptiness checks below would take it for a line of text.
  const Built b = build_text(3, LineEnd::lf);
  const Reflowed r = reflow(b.text);
  std::uint64_t breaks = 0;
  std::string previous;
  std::size_t start = 0;
  // Every break between two non-blank lines of the input is counted once.
  for (std::size_t nl = b.text.find('\n'); nl != std::string::npos; nl = b.text.find('\n', start)) {
    const std::string line = b.text.substr(start, nl - start);
    // A break counts only when the lines on both sides hold text: "a", "b", "", "c" has one such
    // break, between a and b. `previous` starts empty, so the first line adds nothing.
    if (!line.empty() && !previous.empty()) ++breaks;
    previous = line;
    start = nl + 1;
  }
  std::uint64_t kept_in_output = 0;
  // Both must be reset before the output is scanned, or the last input line would be taken for the
  // one before the first output line.
  previous.clear();
  start = 0;
  for (std::size_t nl = r.text.find('\n'); nl != std::string::npos; nl = r.text.find('\n', start)) {
    const std::string line = r.text.substr(start, nl - start);
    if (!line.empty() && !previous.empty()) ++kept_in_output;
    previous = line;
    start = nl + 1;
  }
  // Each break between two lines of text must be either joined or kept, so the two counters add up
  // to the input's breaks, and the kept ones are those that can still be seen in the output.
  EXPECT_EQ(r.joined + r.kept, breaks);
  EXPECT_EQ(r.kept, kept_in_output);
  // The two checks above would also hold for a stage that joined nothing, so this one makes sure
  // that joining took place.
  EXPECT_GT(r.joined, 0u);
}

// Eight prose paragraphs at the given widths, for the small texts below to
// sit among, so that the text's wrap width is known.
std::string prose_at(std::size_t first_width, std::size_t second_width, std::vector<std::string>* expected) {
  std::string text;
  for (std::size_t i = 0; i < 8; ++i) {
    // Paragraphs with an even index take the first width and the others the second, so neighbours
    // differ in width when the two widths do.
    const auto lines = wrap(prose[i], i % 2 == 0 ? first_width : second_width, false);
    for (const std::string& l : lines) text += l + "\n";
    // The blank line also follows the last paragraph, so text appended by a caller starts a block
    // of its own.
    text += "\n";
    // Callers that need only the text pass null; the others get one joined line for each
    // paragraph, in order.
    if (expected != nullptr) expected->push_back(joined(lines));
  }
  return text;
}

TEST(Reflow, TwoWidthsInOneTextAreBothJoined) {
  for (const auto& [a, b] : {std::pair{60, 76}, std::pair{64, 78}, std::pair{72, 62}}) {
    std::vector<std::string> expected;
    const std::string text = prose_at(static_cast<std::size_t>(a), static_cast<std::size_t>(b), &expected);
    std::string want;
    // Two LFs follow the last paragraph too, matching the blank line that ends the input.
    for (const std::string& e : expected) want += e + "\n\n";
    EXPECT_EQ(reflow(text).text, want) << a << " and " << b;
  }
}

TEST(Reflow, SmallTextsShapedLikeTheTroubles) {
  const std::string around = prose_at(70, 70, nullptr);
  // The expected prose comes from the stage itself, so these cases test only the small text by
  // hand. They also need the added text to leave the joining of the prose before it unchanged.
  const std::string around_reflowed = reflow(around).text;
  // Where `text` and `expected` are alike, each break must stay. In the hyphen case the hyphen
  // stays and no space is put in, giving "self-improvement". In the CR CR LF case the last line
  // end comes out as a plain LF.
  const struct {
    // Printed when the case fails, as the texts alone do not say which rule they stand for.
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"a verse line long enough that its next word would not have fitted",
       "Beneath the chestnut, by the chapel wall,\n"
       "The ferryman's daughter sang of boats and storms and weather,\n"
       "Unbothered by the rain, the wind, the gulls, and all.\n",
       "Beneath the chestnut, by the chapel wall,\n"
       "The ferryman's daughter sang of boats and storms and weather,\n"
       "Unbothered by the rain, the wind, the gulls, and all.\n"},
      {"a hyphen after a letter before a small letter",
       "The old schoolmaster, who was always a great believer in self-\n"
       "improvement, kept a ledger of every ship that had ever put into\n"
       "the harbour, and a second ledger for the ones that had not.\n",
       "The old schoolmaster, who was always a great believer in self-improvement, kept a ledger of every ship "
       "that had ever put into the harbour, and a second ledger for the ones that had not.\n"},
      {"a line that begins with white space after a wrapped line",
       "When the boats came in at last the whole village went down to meet\n"
       "    them and stood about on the quay in the cold, stamping their feet\n",
       "When the boats came in at last the whole village went down to meet\n"
       "    them and stood about on the quay in the cold, stamping their feet\n"},
      {"blank lines, some holding spaces, stay",
       "One.\n\n\n  \nTwo.\n\t\n", "One.\n\n\n  \nTwo.\n\t\n"},
      {"CR CR LF is one line end",
       "The postmistress held the letter up to the light twice before she\r\r\n"
       "would admit that she had no idea whom it was meant for.\r\r\n",
       "The postmistress held the letter up to the light twice before she would admit that she had no idea "
       "whom it was meant for.\n"},
      {"a text without a last line end keeps it so",
       "The ferry left at noon, as it always did, with the bell ringing and\nthe gulls behind it.",
       "The ferry left at noon, as it always did, with the bell ringing and the gulls behind it."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reflow(around + c.text).text, around_reflowed + c.expected) << c.name;
  }
}

// The shapes of real editions, each set among wrapped prose: what is
// joined and what keeps its lines.
TEST(Reflow, BookShapesAmongProse) {
  const std::string around = prose_at(70, 70, nullptr);
  const std::string around_reflowed = reflow(around).text;
  // Indents and mixed blocks matter here. A joined footnote keeps the four spaces of its first
  // line and loses those of the lines it takes in. The drama block has no blank line inside, yet
  // only its last three lines are joined, so a break is not decided for a whole block at once.
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"four dots in prose are an ellipsis, not leaders",
       "The schoolmaster walked down to the water with his hands behind his\n"
       "back. He paused.... Then he went on, as he did every day, and stopped\n"
       "to look at the new paint on the ferry.... He did not like it at all,\n"
       "and said so to anyone who would stand still long enough to hear it.\n",
       "The schoolmaster walked down to the water with his hands behind his back. He paused.... Then he went "
       "on, as he did every day, and stopped to look at the new paint on the ferry.... He did not like it at "
       "all, and said so to anyone who would stand still long enough to hear it.\n"},
      {"leaders between an entry and a page number keep a contents page's lines",
       "The Harbour at Dawn .................................. 7\n"
       "The Letter . . . . . . . . . . . . . . . . . . . . . . 19\n"
       "Preface to the Second Edition and some later notes.... xii\n"
       "The Storm and what the village made of it afterwards.. 31\n",
       "The Harbour at Dawn .................................. 7\n"
       "The Letter . . . . . . . . . . . . . . . . . . . . . . 19\n"
       "Preface to the Second Edition and some later notes.... xii\n"
       "The Storm and what the village made of it afterwards.. 31\n"},
      {"a footnote set in as a block is joined and keeps one indent",
       "    [Footnote 1: The harbour-master's house stood at the end of the\n"
       "    quay, where the old customs shed is now; the window Marta looks\n"
       "    from faced the breakwater and the open sea beyond it.]\n",
       "    [Footnote 1: The harbour-master's house stood at the end of the quay, where the old customs shed is "
       "now; the window Marta looks from faced the breakwater and the open sea beyond it.]\n"},
      {"a letter of two indented paragraphs",
       "    My dear brother, I write to you from the harbour, where the boats\n"
       "    have come in at last after three days of weather such as nobody\n"
       "    here can remember, and the chestnut came through untouched.\n"
       "\n"
       "    Your sister, who keeps the lamp lit whatever you may say of it, and\n"
       "    who will go on keeping it while there are boats on the water.\n",
       "    My dear brother, I write to you from the harbour, where the boats have come in at last after three "
       "days of weather such as nobody here can remember, and the chestnut came through untouched.\n"
       "\n"
       "    Your sister, who keeps the lamp lit whatever you may say of it, and who will go on keeping it while "
       "there are boats on the water.\n"},
      {"an indented poem keeps its lines",
       "    The tide comes in across the sand, and leaves its silver there;\n"
       "    Remember, when the evening light has gone and all are home,\n"
       "    Unhurried gulls will settle on the harbour wall like foam,\n"
       "    And nobody will ask them why, and nobody will care.\n",
       "    The tide comes in across the sand, and leaves its silver there;\n"
       "    Remember, when the evening light has gone and all are home,\n"
       "    Unhurried gulls will settle on the harbour wall like foam,\n"
       "    And nobody will ask them why, and nobody will care.\n"},
      {"drama: half-lines, stage directions, and a speech in prose",
       "MARTA. The boats are late again tonight; I cannot think\n"
       "  What keeps them out so long upon the water.\n"
       "TOMAS.                            Peace, sister, peace.\n"
       "  The wind is with them, and they will be home\n"
       "  Before the lamp burns down.\n"
       "MARTA. You say so every night.\n"
       "        [She goes to the window.]\n"
       "[Enter the SCHOOLMASTER, with a book under his arm.]\n"
       "TOMAS. I say it, and it is true every night, which is more than can\n"
       "be said for most of what is said in this house, and you know it as\n"
       "well as I do, though you will not own it.\n",
       "MARTA. The boats are late again tonight; I cannot think\n"
       "  What keeps them out so long upon the water.\n"
       "TOMAS.                            Peace, sister, peace.\n"
       "  The wind is with them, and they will be home\n"
       "  Before the lamp burns down.\n"
       "MARTA. You say so every night.\n"
       "        [She goes to the window.]\n"
       "[Enter the SCHOOLMASTER, with a book under his arm.]\n"
       "TOMAS. I say it, and it is true every night, which is more than can be said for most of what is said in "
       "this house, and you know it as well as I do, though you will not own it.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reflow(around + c.text).text, around_reflowed + c.expected) << c.name;
  }
}

// A book of poems in long lines (55 to 68 characters, in a text whose prose
// is wrapped at 75), each line beginning with a capital, some ending in
// ",", ";" or "--" and some in nothing, each stanza ending in a short
// indented refrain: mostly verse, it keeps every line.
TEST(Reflow, LongVerseLinesKeepTheirBreaks) {
  const char* const stanzas[] = {
      "Along the sounding shore the breakers roll and call the sailors home\n"
      "Where lamps are lit in every window and the wives are waiting there\n"
      "But none of them will come tonight across the cold and silent foam--\n"
      "      And the wind goes by.\n",
      "The chestnut by the chapel wall has seen a hundred winters pass,\n"
      "And every one of them has taken something that it will not give;\n"
      "The schoolmaster has written down their names upon a pane of glass,\n"
      "      And the wind goes by.\n",
      "Remember how the harbour looked the morning that the storm was done\n"
      "The tiles upon the windowsills, the gardens white with broken slate,\n"
      "The baker in the chapel font, the ferry shining in the sun--\n"
      "      And the wind goes by.\n",
      "O mend the nets and mend the sails and mend the hulls before spring,\n"
      "For there is weather on the way that no one in the town has known\n"
      "And Tomas in the salt-store door has heard the old sea-women sing;\n"
      "      And the wind goes by.\n",
  };
  std::vector<std::string> expected_prose;
  std::string text;
  std::string expected;
  // Only two paragraphs are prose at 75 columns, against 48 lines of verse added below, so verse
  // makes up most of the text.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto lines = wrap(prose[i], 75, false);
    for (const std::string& l : lines) text += l + "\n";
    text += "\n";
    expected += joined(lines) + "\n\n";
  }
  for (std::size_t round = 0; round < 3; ++round) {
    for (const char* stanza : stanzas) {
      // The stanza already ends in a line end, so the added LF makes the blank line that parts it
      // from the next.
      text += std::string(stanza) + "\n";
      expected += std::string(stanza) + "\n";
    }
  }
  const Reflowed r = reflow(text);
  EXPECT_EQ(r.text, expected);
  // The kept verse must also survive a second pass, where the prose no longer has wrapped lines.
  EXPECT_EQ(reflow(r.text).text, r.text);
}

// Paragraphs that open with an indent and no blank line between them: a
// one-line paragraph that fills the line is not joined to the next.
TEST(Reflow, IndentedParagraphsWithoutBlankLines) {
  std::string text;
  std::string expected;
  for (std::size_t i = 0; i < 8; ++i) {
    const auto lines = wrap(prose[i], 70, false);
    // The indent is added after wrapping, so a first line can reach 74 columns while the others
    // stop at 70.
    text += "    " + lines[0] + "\n";
    for (std::size_t k = 1; k < lines.size(); ++k) text += lines[k] + "\n";
    expected += "    " + joined(lines) + "\n";
    // Holds for paragraphs 1, 4 and 7. The extra line is 69 columns wide, too full for another
    // word at 70, so it looks like a wrapped line; only the indent of the line after it shows that
    // a new paragraph begins.
    if (i % 3 == 1) {
      const std::string one = "    He said nothing more about it that evening, and nobody asked him.";
      text += one + "\n";
      expected += one + "\n";
    }
  }
  EXPECT_EQ(reflow(text).text, expected);
}

TEST(Reflow, ATextNeverWrappedPassesThroughUnchanged) {
  // One line per paragraph, without blank lines between them.
  std::string lines;
  // Each paragraph is a single line far longer than any wrap width used here, and the next one
  // follows directly, so a wrong join would merge two paragraphs.
  for (const char* p : prose) lines += std::string(p) + "\n";
  lines += "Short line.\nAnother short line.\n";
  const Reflowed r1 = reflow(lines);
  EXPECT_EQ(r1.text, lines);
  EXPECT_EQ(r1.joined, 0u);
  // One line per paragraph between blank lines, and a poem whose lines
  // are all there is to measure a wrap width by.
  std::string text;
  for (const char* p : prose) text += std::string(p) + "\n\n";
  // Lines of similar length, in small letters: taken alone they would look
  // like a paragraph wrapped at about 50 columns.
  text += "the nets are drying on the wall above the quay,\n"
          "the gulls are quarrelling about the last of the bait,\n"
          "and someone's radio is playing an old song,\n"
          "the one about the sailor and the girl from the mill,\n"
          "and the ferry is late again, and nobody minds,\n"
          "because the evening is warm and the tide is turning,\n"
          "and there is nowhere in particular to be.\n";
  const Reflowed r = reflow(text);
  EXPECT_EQ(r.text, text);
  // An unchanged text and a count of zero together show that the poem's lines were not taken for a
  // wrapped paragraph.
  EXPECT_EQ(r.joined, 0u);
}

TEST(Reflow, WidthsCountUtf8CharactersNotBytes) {
  // Paragraphs in Greek letters (two bytes each) among English ones, all
  // wrapped at 70 characters: counted in bytes, the Greek lines would look
  // twice as long as a wrapped line can be.
  const std::string greek_words[] = {"\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1",  // θάλασσα
                                     "\xCE\xBB\xCE\xB9\xCE\xBC\xCE\xAC\xCE\xBD\xCE\xB9",          // λιμάνι
                                     "\xCE\xB2\xCF\x81\xCE\xAC\xCE\xB4\xCF\x85",                  // βράδυ
                                     "\xCE\xBA\xCE\xB1\xCE\xB9"};                                  // και
  std::string text;
  std::string expected;
  for (std::size_t i = 0; i < 8; ++i) {
    std::vector<std::string> lines;
    if (i % 2 == 0) {
      lines = wrap(prose[i], 70, false);
    } else {
      // Wrapped by characters: each Greek word's width is its letter count.
      std::string line;
      std::size_t width = 0;
      for (std::size_t w = 0; w < 60; ++w) {
        // Stepping by 7 modulo 4 goes through all four words in turn, and `i` shifts where the
        // turn starts: for i = 1 the order is words 1, 0, 3, 2.
        const std::string& word = greek_words[(w * 7 + i) % 4];
        const std::size_t chars = word.size() / 2;  // two bytes a letter
        // The same rule as in `wrap`, which cannot be used here because it measures bytes. For i =
        // 1 the first line takes 11 words and stops at 68 characters, since the next word would
        // make 74; the same line is 126 bytes long.
        if (width > 0 && width + 1 + chars > 70) {
          lines.push_back(line);
          line.clear();
          width = 0;
        }
        line += (width > 0 ? " " : "") + word;
        width += (width > 0 ? 1 : 0) + chars;
      }
      // The last line is never empty, because a word is added after every break.
      lines.push_back(line);
    }
    for (const std::string& l : lines) text += l + "\n";
    text += "\n";
    expected += joined(lines) + "\n\n";
  }
  EXPECT_EQ(reflow(text, true).text, expected);
}

TEST(Reflow, ALongBlockAndALongLineKeepMemoryBoundedAndStillReflow) {
  // A paragraph of 20000 wrapped lines is decided in pieces and still comes
  // back as one line; a line of 3 MB passes through whole.
  std::string paragraph;
  while (paragraph.size() < 1400000) paragraph += std::string(prose[paragraph.size() % 10]) + " ";
  paragraph.pop_back();
  const auto lines = wrap(paragraph, 70, false);
  // Lines filled to exactly 70 would give only about 19700 lines from this much text. Words seldom
  // fit so exactly, which takes the count past 20000, and the test stops here if it does not.
  ASSERT_GT(lines.size(), 20000u);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  std::string expected = joined(lines) + "\n\n";
  text += "\n";
  // The line has no space in it, so there is no place between words where it could be divided.
  const std::string long_line(3 * 1024 * 1024, 'x');
  text += long_line + "\n" + "After it.\n";
  expected += long_line + "\n" + "After it.\n";
  const Reflowed r = reflow(text, true, 65536);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not several megabytes of
  // text.
  EXPECT_TRUE(r.text == expected) << "got " << r.text.size() << " bytes, expected " << expected.size();
  // The break after the long line stays in the output, yet it is not expected in this count. Zero
  // therefore means that no break inside the long paragraph was kept, also where one decided piece
  // meets the next.
  EXPECT_EQ(r.kept, 0u);
}

TEST(Reflow, PiecesOfAnySizeGiveTheSameText) {
  const Built b = build_text(5, LineEnd::crcrlf);
  // The reference piece of 1 MB is larger than the whole text, so it comes back in a single read.
  // The sizes below split it at every byte, within words and at odd places in longer runs, and
  // 65537 again takes it in one read.
  const std::string whole = reflow(b.text, true, 1 << 20).text;
  for (const std::size_t piece : {1, 3, 4095, 65537}) EXPECT_EQ(reflow(b.text, true, piece).text, whole) << piece;
}

}  // namespace
