// The built-in heading rule, one line at a time, and the words it knows.
#include "convert/chapter_rule.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "charset/charset_convert.h"

namespace palmdoc {

namespace {

// --- Characters -------------------------------------------------------------
//
// The letters the rule has to tell apart are those of the Latin script
// (Latin-1 and Latin Extended-A, which hold every letter of the Western
// European languages), Greek and Cyrillic; other scripts have no case, and
// their letters count as letters.

bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

// Latin Extended-A pairs its capitals and small letters by parity, with
// the parity turning at U+0138 and U+0178.
bool extended_a_upper(char32_t c) {
  if (c >= 0x100 && c <= 0x137) return c % 2 == 0;
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0;
  if (c == 0x178) return true;
  if (c >= 0x179 && c <= 0x17E) return c % 2 == 1;
  return false;
}

bool is_upper(char32_t c) {
  return is_ascii_upper(c) || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || extended_a_upper(c) ||
         (c >= 0x391 && c <= 0x3A9) || (c >= 0x400 && c <= 0x42F);
}

bool is_lower(char32_t c) {
  return is_ascii_lower(c) || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
         (c >= 0x100 && c <= 0x17F && !extended_a_upper(c) && c != 0x138 && c != 0x149) ||
         (c >= 0x3AC && c <= 0x3CE) || (c >= 0x430 && c <= 0x45F);
}

bool is_letter(char32_t c) {
  if (is_ascii_upper(c) || is_ascii_lower(c)) return true;
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x52F) || (c >= 0x3040 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF);
}

char32_t lower(char32_t c) {
  if (is_ascii_upper(c) || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
      (c >= 0x410 && c <= 0x42F)) {
    return c + 0x20;
  }
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x178) return 0xFF;
  if (extended_a_upper(c)) return c + 1;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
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
}

// A small letter of Latin-1 without its accent: à-ÿ, one letter each ('*'
// keeps the character: ÷ and þ).
constexpr char latin1_bases[] = "aaaaaaaceeeeiiiidnooooo*ouuuuy*y";

// A small letter without its accent, appended to `out`.
void append_base(std::string& out, char32_t c) {
  if (c == 0xDF) {
    out += "ss";
  } else if (c == 0xE6) {
    out += "ae";
  } else if (c == 0x153) {
    out += "oe";
  } else if (c >= 0xE0 && c <= 0xFF && latin1_bases[c - 0xE0] != '*') {
    out += latin1_bases[c - 0xE0];
  } else if (c == 0x451) {
    append_utf8(out, 0x435);  // ё is е
  } else {
    append_utf8(out, c);
  }
}

// The character at `at`, and its length in `n`.
char32_t at_char(std::string_view s, std::size_t at, std::size_t& n) {
  const auto c = static_cast<std::uint8_t>(s[at]);
  if (c < 0x80) {
    n = 1;
    return c;
  }
  return utf8_character(s, at, n);
}

char32_t first_char(std::string_view s) {
  std::size_t n = 0;
  return s.empty() ? 0 : at_char(s, 0, n);
}

bool word_character(char32_t c) { return is_letter(c) || is_digit(c); }

// --- Words ------------------------------------------------------------------

struct Word {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string folded;
};

// The word of `line` that starts at or after `i`: letters and digits, with
// hyphens between them ("twenty-one", "dix-septième"). False when no word
// is left.
bool next_word(std::string_view line, std::size_t& i, Word& w) {
  std::size_t n = 0;
  while (i < line.size() && !word_character(at_char(line, i, n))) i += n;
  if (i >= line.size()) return false;
  w.begin = i;
  while (i < line.size()) {
    const char32_t c = at_char(line, i, n);
    if (word_character(c)) {
      i += n;
      continue;
    }
    std::size_t m = 0;
    if (c == '-' && i + 1 < line.size() && word_character(at_char(line, i + 1, m))) {
      i += 1;
      continue;
    }
    break;
  }
  w.end = i;
  w.folded = folded(line.substr(w.begin, w.end - w.begin));
  return true;
}

// The first `most` words of `line`.
std::vector<Word> leading_words(std::string_view line, std::size_t most) {
  std::vector<Word> words;
  std::size_t i = 0;
  Word w;
  while (words.size() < most && next_word(line, i, w)) words.push_back(std::move(w));
  return words;
}

// --- Numbers in words -------------------------------------------------------

struct NumberWord {
  std::string_view word;
  int value;
};

constexpr std::array<std::string_view, 20> english_units{
    {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
     "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"}};
constexpr std::array<std::string_view, 20> english_unit_ordinals{
    {"zeroth", "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth",
     "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth",
     "nineteenth"}};
constexpr std::array<std::string_view, 9> english_tens{
    {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety", "hundred"}};
constexpr std::array<std::string_view, 9> english_tens_ordinals{{"twentieth", "thirtieth", "fortieth", "fiftieth",
                                                            "sixtieth", "seventieth", "eightieth", "ninetieth",
                                                            "hundredth"}};

int tens_value(std::size_t index) { return index == 8 ? 100 : static_cast<int>(index + 2) * 10; }

// Cardinals of the other languages, in small letters without accents, up
// to twenty (what books number their parts with in words).
constexpr NumberWord cardinals[] = {
    // French
    {"un", 1}, {"une", 1}, {"deux", 2}, {"trois", 3}, {"quatre", 4}, {"cinq", 5}, {"sept", 7}, {"huit", 8},
    {"neuf", 9}, {"dix", 10}, {"onze", 11}, {"douze", 12}, {"treize", 13}, {"quatorze", 14}, {"quinze", 15},
    {"seize", 16}, {"dix-sept", 17}, {"dix-huit", 18}, {"dix-neuf", 19}, {"vingt", 20},
    // German
    {"eins", 1}, {"zwei", 2}, {"drei", 3}, {"vier", 4}, {"funf", 5}, {"sechs", 6}, {"sieben", 7}, {"acht", 8},
    {"neun", 9}, {"zehn", 10}, {"elf", 11}, {"zwolf", 12}, {"dreizehn", 13}, {"vierzehn", 14}, {"funfzehn", 15},
    {"sechzehn", 16}, {"siebzehn", 17}, {"achtzehn", 18}, {"neunzehn", 19}, {"zwanzig", 20},
    // Spanish
    {"uno", 1}, {"una", 1}, {"dos", 2}, {"tres", 3}, {"cuatro", 4}, {"cinco", 5}, {"seis", 6}, {"siete", 7},
    {"ocho", 8}, {"nueve", 9}, {"diez", 10}, {"once", 11}, {"doce", 12}, {"trece", 13}, {"catorce", 14},
    {"quince", 15}, {"dieciseis", 16}, {"diecisiete", 17}, {"dieciocho", 18}, {"diecinueve", 19}, {"veinte", 20},
    // Italian
    {"due", 2}, {"tre", 3}, {"quattro", 4}, {"cinque", 5}, {"sei", 6}, {"sette", 7}, {"otto", 8}, {"nove", 9},
    {"dieci", 10}, {"undici", 11}, {"dodici", 12}, {"tredici", 13}, {"quattordici", 14}, {"quindici", 15},
    {"sedici", 16}, {"diciassette", 17}, {"diciotto", 18}, {"diciannove", 19}, {"venti", 20},
    // Portuguese
    {"um", 1}, {"uma", 1}, {"dois", 2}, {"duas", 2}, {"quatro", 4}, {"sete", 7}, {"oito", 8}, {"dez", 10},
    {"doze", 12}, {"treze", 13}, {"quatorze", 14}, {"dezesseis", 16}, {"dezasseis", 16}, {"dezessete", 17},
    {"dezassete", 17}, {"dezoito", 18}, {"dezenove", 19}, {"dezanove", 19}, {"vinte", 20},
    // Dutch
    {"een", 1}, {"twee", 2}, {"drie", 3}, {"vijf", 5}, {"zes", 6}, {"zeven", 7}, {"negen", 9}, {"tien", 10},
    {"twaalf", 12}, {"dertien", 13}, {"veertien", 14}, {"vijftien", 15}, {"zestien", 16}, {"zeventien", 17},
    {"achttien", 18}, {"negentien", 19}, {"twintig", 20},
    // Russian
    {"один", 1}, {"одна", 1}, {"два", 2}, {"две", 2}, {"три", 3}, {"четыре", 4}, {"пять", 5}, {"шесть", 6},
    {"семь", 7}, {"восемь", 8}, {"девять", 9}, {"десять", 10},
};

// Ordinals that are whole words.
constexpr NumberWord ordinals[] = {
    // French
    {"premier", 1}, {"premiere", 1}, {"second", 2}, {"seconde", 2}, {"deuxieme", 2}, {"troisieme", 3},
    {"quatrieme", 4}, {"cinquieme", 5}, {"sixieme", 6}, {"septieme", 7}, {"huitieme", 8}, {"neuvieme", 9},
    {"dixieme", 10}, {"onzieme", 11}, {"douzieme", 12}, {"treizieme", 13}, {"quatorzieme", 14},
    {"quinzieme", 15}, {"seizieme", 16}, {"dix-septieme", 17}, {"dix-huitieme", 18}, {"dix-neuvieme", 19},
    {"vingtieme", 20},
    // Spanish
    {"primero", 1}, {"primera", 1}, {"primer", 1}, {"segundo", 2}, {"segunda", 2}, {"tercero", 3},
    {"tercera", 3}, {"tercer", 3}, {"cuarto", 4}, {"cuarta", 4}, {"quinto", 5}, {"quinta", 5}, {"sexto", 6},
    {"sexta", 6}, {"septimo", 7}, {"septima", 7}, {"octavo", 8}, {"octava", 8}, {"noveno", 9}, {"novena", 9},
    {"decimo", 10}, {"decima", 10}, {"undecimo", 11}, {"duodecimo", 12}, {"vigesimo", 20},
    // Italian
    {"primo", 1}, {"prima", 1}, {"secondo", 2}, {"seconda", 2}, {"terzo", 3}, {"terza", 3}, {"quarto", 4},
    {"quarta", 4}, {"sesto", 6}, {"sesta", 6}, {"settimo", 7}, {"settima", 7}, {"ottavo", 8}, {"ottava", 8},
    {"nono", 9}, {"nona", 9}, {"undicesimo", 11}, {"dodicesimo", 12}, {"tredicesimo", 13},
    {"quattordicesimo", 14}, {"quindicesimo", 15}, {"sedicesimo", 16}, {"diciassettesimo", 17},
    {"diciottesimo", 18}, {"diciannovesimo", 19}, {"ventesimo", 20},
    // Portuguese
    {"primeiro", 1}, {"primeira", 1}, {"terceiro", 3}, {"terceira", 3}, {"setimo", 7}, {"setima", 7},
    {"oitavo", 8}, {"oitava", 8},
    // Dutch
    {"eerste", 1}, {"tweede", 2}, {"derde", 3}, {"vierde", 4}, {"vijfde", 5}, {"zesde", 6}, {"zevende", 7},
    {"achtste", 8}, {"negende", 9}, {"tiende", 10}, {"elfde", 11}, {"twaalfde", 12}, {"dertiende", 13},
    {"veertiende", 14}, {"vijftiende", 15}, {"zestiende", 16}, {"zeventiende", 17}, {"achttiende", 18},
    {"negentiende", 19}, {"twintigste", 20},
};

// Ordinals that take an ending: German ("erster", "erste", "erstes") and
// Russian ("первый", "первая", "первое"; "третий", "третья").
constexpr NumberWord ordinal_stems[] = {
    {"erst", 1}, {"zweit", 2}, {"dritt", 3}, {"viert", 4}, {"funft", 5}, {"sechst", 6}, {"siebent", 7},
    {"siebt", 7}, {"acht", 8}, {"neunt", 9}, {"zehnt", 10}, {"elft", 11}, {"zwolft", 12}, {"dreizehnt", 13},
    {"vierzehnt", 14}, {"funfzehnt", 15}, {"sechzehnt", 16}, {"siebzehnt", 17}, {"achtzehnt", 18},
    {"neunzehnt", 19}, {"zwanzigst", 20},
    {"перв", 1}, {"втор", 2}, {"трет", 3}, {"четверт", 4}, {"пят", 5}, {"шест", 6}, {"седьм", 7},
    {"восьм", 8}, {"девят", 9}, {"десят", 10}, {"одиннадцат", 11}, {"двенадцат", 12}, {"тринадцат", 13},
    {"четырнадцат", 14}, {"пятнадцат", 15}, {"шестнадцат", 16}, {"семнадцат", 17}, {"восемнадцат", 18},
    {"девятнадцат", 19}, {"двадцат", 20},
};
constexpr std::string_view ordinal_endings[] = {"e", "er", "es", "en", "em", "ый", "ий", "ой", "ая", "ое", "ья", "ье"};

// The tables are searched one entry after another; a first byte that
// differs rules an entry out before the words are compared.
bool same_word(std::string_view a, std::string_view b) { return !a.empty() && a[0] == b[0] && a == b; }

template <std::size_t N>
int index_in(std::string_view word, const std::array<std::string_view, N>& list) {
  for (std::size_t i = 0; i < N; ++i) {
    if (same_word(word, list[i])) return static_cast<int>(i);
  }
  return -1;
}

struct Number {
  int value = 0;
  bool ordinal = false;
  bool in_words = false;
};

// English numbers of two words joined by a hyphen, "twenty-one" to
// "ninety-ninth".
bool english_compound(std::string_view word, std::size_t hyphen, Number& n) {
  const int tens = index_in(word.substr(0, hyphen), english_tens);
  const std::string_view second = word.substr(hyphen + 1);
  if (tens < 0 || tens == 8) return false;
  int unit = index_in(second, english_unit_ordinals);
  const bool ordinal = unit > 0;
  if (unit <= 0) unit = index_in(second, english_units);
  if (unit <= 0 || unit > 9) return false;
  n = {tens_value(static_cast<std::size_t>(tens)) + unit, ordinal, true};
  return true;
}

// Every number that is one whole word, in every language, looked up at
// once: the rule asks about the first word of every short line, and most
// are prose. Where two languages share a word the first listed wins
// (English, then the ordinals, then the cardinals).
const std::unordered_map<std::string_view, Number>& whole_number_words() {
  static const std::unordered_map<std::string_view, Number> table = [] {
    std::unordered_map<std::string_view, Number> t;
    for (std::size_t i = 1; i < english_unit_ordinals.size(); ++i) {
      t.emplace(english_unit_ordinals[i], Number{static_cast<int>(i), true, true});
    }
    for (std::size_t i = 0; i < english_tens_ordinals.size(); ++i) {
      t.emplace(english_tens_ordinals[i], Number{tens_value(i), true, true});
    }
    for (std::size_t i = 1; i < english_units.size(); ++i) {
      t.emplace(english_units[i], Number{static_cast<int>(i), false, true});
    }
    for (std::size_t i = 0; i < english_tens.size(); ++i) t.emplace(english_tens[i], Number{tens_value(i), false, true});
    for (const NumberWord& w : ordinals) t.emplace(w.word, Number{w.value, true, true});
    for (const NumberWord& w : cardinals) t.emplace(w.word, Number{w.value, false, true});
    return t;
  }();
  return table;
}

// An ordinal made of a stem and an ending ("erster", "третий").
bool stem_ordinal(std::string_view word, Number& n) {
  for (const NumberWord& w : ordinal_stems) {
    const std::string_view stem = w.word;
    if (word.size() <= stem.size() || word[0] != stem[0] || word.substr(0, stem.size()) != stem) continue;
    const std::string_view ending = word.substr(stem.size());
    for (const std::string_view e : ordinal_endings) {
      if (ending == e) {
        n = {w.value, true, true};
        return true;
      }
    }
  }
  return false;
}

// A number in words of any of the languages; `word` is folded.
bool number_word(std::string_view word, Number& n) {
  n.in_words = true;
  if (const std::size_t hyphen = word.find('-'); hyphen != std::string_view::npos) {
    if (english_compound(word, hyphen, n)) return true;
  }
  const auto& whole = whole_number_words();
  if (const auto found = whole.find(word); found != whole.end()) {
    n = found->second;
    return true;
  }
  return stem_ordinal(word, n);
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_digit(static_cast<unsigned char>(c)); });
}

int digits_value(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

// A number: up to four digits, a roman numeral (when `roman`), or a number
// in words. `original` is the word as written, `folded_word` folded.
bool read_number(std::string_view original, std::string_view folded_word, bool roman, Number& n) {
  if (original.empty()) return false;
  const bool digits = original.size() <= 4 && all_digits(original);
  if (digits) {
    n = {digits_value(original), false, false};
    return true;
  }
  if (roman && is_roman_numeral(original)) {
    n = {roman_value(original), false, false};
    return true;
  }
  return number_word(folded_word, n);
}

// --- Keywords ---------------------------------------------------------------

struct Keyword {
  std::string_view word;  // folded
  int rank;
  bool matter;
};

constexpr Keyword keywords[] = {
    {"volume", volume_rank, false}, {"tome", volume_rank, false}, {"band", volume_rank, false},
    {"tomo", volume_rank, false}, {"том", volume_rank, false},
    {"book", book_rank, false}, {"livre", book_rank, false}, {"buch", book_rank, false},
    {"libro", book_rank, false}, {"livro", book_rank, false}, {"boek", book_rank, false},
    {"книга", book_rank, false},
    {"part", part_rank, false}, {"partie", part_rank, false}, {"teil", part_rank, false},
    {"parte", part_rank, false}, {"deel", part_rank, false}, {"часть", part_rank, false},
    {"act", act_rank, false}, {"acte", act_rank, false}, {"akt", act_rank, false}, {"aufzug", act_rank, false},
    {"acto", act_rank, false}, {"atto", act_rank, false}, {"ato", act_rank, false},
    {"bedrijf", act_rank, false}, {"действие", act_rank, false},
    {"chapter", chapter_rank, false}, {"chapitre", chapter_rank, false}, {"kapitel", chapter_rank, false},
    {"capitulo", chapter_rank, false}, {"capitolo", chapter_rank, false}, {"hoofdstuk", chapter_rank, false},
    {"глава", chapter_rank, false},
    {"letter", chapter_rank, false}, {"lettre", chapter_rank, false}, {"brief", chapter_rank, false},
    {"carta", chapter_rank, false}, {"lettera", chapter_rank, false}, {"письмо", chapter_rank, false},
    {"stave", chapter_rank, false},
    {"canto", chapter_rank, false}, {"chant", chapter_rank, false}, {"gesang", chapter_rank, false},
    {"zang", chapter_rank, false}, {"песнь", chapter_rank, false},
    {"scene", scene_rank, false}, {"szene", scene_rank, false}, {"auftritt", scene_rank, false},
    {"escena", scene_rank, false}, {"scena", scene_rank, false}, {"cena", scene_rank, false},
    {"toneel", scene_rank, false}, {"явление", scene_rank, false}, {"сцена", scene_rank, false},
    {"section", scene_rank, false}, {"abschnitt", scene_rank, false}, {"seccion", scene_rank, false},
    {"sezione", scene_rank, false}, {"seccao", scene_rank, false}, {"secao", scene_rank, false},
    {"sectie", scene_rank, false},
    // The parts beside the numbered ones.
    {"prologue", matter_rank, true}, {"prolog", matter_rank, true}, {"prologo", matter_rank, true},
    {"proloog", matter_rank, true}, {"пролог", matter_rank, true},
    {"epilogue", matter_rank, true}, {"epilog", matter_rank, true}, {"epilogo", matter_rank, true},
    {"epiloog", matter_rank, true}, {"эпилог", matter_rank, true},
    {"preface", matter_rank, true}, {"vorwort", matter_rank, true}, {"prefacio", matter_rank, true},
    {"prefazione", matter_rank, true}, {"voorwoord", matter_rank, true}, {"предисловие", matter_rank, true},
    {"foreword", matter_rank, true}, {"avant-propos", matter_rank, true}, {"geleitwort", matter_rank, true},
    {"premessa", matter_rank, true}, {"voorrede", matter_rank, true},
    {"introduction", matter_rank, true}, {"einleitung", matter_rank, true}, {"introduccion", matter_rank, true},
    {"introduzione", matter_rank, true}, {"introducao", matter_rank, true}, {"inleiding", matter_rank, true},
    {"введение", matter_rank, true},
    {"conclusion", matter_rank, true}, {"schluss", matter_rank, true}, {"schlusswort", matter_rank, true},
    {"conclusione", matter_rank, true}, {"conclusao", matter_rank, true}, {"besluit", matter_rank, true},
    {"заключение", matter_rank, true},
    {"afterword", matter_rank, true}, {"postface", matter_rank, true}, {"nachwort", matter_rank, true},
    {"postfazione", matter_rank, true}, {"posfacio", matter_rank, true}, {"nawoord", matter_rank, true},
    {"послесловие", matter_rank, true},
    {"appendix", matter_rank, true}, {"appendice", matter_rank, true}, {"anhang", matter_rank, true},
    {"apendice", matter_rank, true}, {"bijlage", matter_rank, true}, {"приложение", matter_rank, true},
};

const Keyword* keyword_of(std::string_view folded_word) {
  static const std::unordered_map<std::string_view, const Keyword*> table = [] {
    std::unordered_map<std::string_view, const Keyword*> t;
    for (const Keyword& k : keywords) t.emplace(k.word, &k);
    return t;
  }();
  const auto found = table.find(folded_word);
  return found == table.end() ? nullptr : found->second;
}

// --- The shape of a heading ---------------------------------------------------

// What may follow a heading's number: nothing, punctuation and anything, or
// blanks and a title that does not start with a small letter ("Part one of
// his plan" is prose).
bool acceptable_rest(std::string_view rest) {
  if (rest.empty()) return true;
  const char32_t c = first_char(rest);
  if (word_character(c)) return false;
  if (!is_blank(c)) return true;
  return !starts_small(trim_blanks(rest));
}

// The title in what follows a heading's number: without the blanks and the
// punctuation that part it from the number.
std::string_view title_of(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t n = 0;
    const char32_t c = at_char(rest, i, n);
    if (word_character(c) || c == '(' || c == '[' || c == '"' || c == '\'' || c == 0x201C || c == 0x2018 ||
        c == 0xAB) {
      break;
    }
    i += n;
  }
  return trim_blanks(rest.substr(i));
}

bool starts_with_blank(std::string_view s) { return !s.empty() && (s[0] == ' ' || s[0] == '\t'); }

// The keyword at `words[0]` and a number after it: "CHAPTER IV", "Book the
// First", "Глава первая", "Chapter 1-The Start".
bool keyword_then_number(std::string_view line, const std::vector<Word>& words, HeadingLine& h) {
  const std::string_view after_keyword = line.substr(words[0].end);
  if (!starts_with_blank(after_keyword) || words.size() < 2) return false;
  const Word& w = words[1];
  if (!trim_blanks(line.substr(words[0].end, w.begin - words[0].end)).empty()) return false;
  const std::string_view original = line.substr(w.begin, w.end - w.begin);
  Number n;
  if (w.folded == "the" && words.size() >= 3) {
    const Word& next = words[2];
    if (!trim_blanks(line.substr(w.end, next.begin - w.end)).empty()) return false;
    if (!number_word(next.folded, n) || !n.ordinal) return false;
    const std::string_view rest = line.substr(next.end);
    if (!acceptable_rest(rest)) return false;
    h.numeral = line.substr(w.begin, next.end - w.begin);
    h.title = title_of(rest);
  } else if (read_number(original, w.folded, true, n) && acceptable_rest(line.substr(w.end))) {
    h.numeral = original;
    h.title = title_of(line.substr(w.end));
  } else {
    // "1-The Start": the number ends at the hyphen.
    const std::size_t hyphen = original.find('-');
    if (hyphen == std::string_view::npos || hyphen == 0) return false;
    const std::string_view number = original.substr(0, hyphen);
    if (!read_number(number, folded(number), true, n)) return false;
    h.numeral = number;
    h.title = title_of(line.substr(w.begin + hyphen));
  }
  h.number = n.value;
  h.in_words = n.in_words;
  return true;
}

HeadingLine numeral_alone(std::string_view line) {
  HeadingLine h;
  std::string_view alone = line;
  if (alone.back() == '.') alone.remove_suffix(1);
  if (alone.empty()) return h;
  const bool digits = alone.size() <= 3 && all_digits(alone);
  if (digits || (is_ascii_upper(static_cast<unsigned char>(alone[0])) && is_roman_numeral(alone))) {
    h.rank = chapter_rank;
    h.numeral = alone;
    h.number = digits ? digits_value(alone) : roman_value(alone);
  }
  return h;
}

}  // namespace

// --- Public -------------------------------------------------------------------

std::string folded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 0;
    const char32_t c = at_char(text, i, n);
    if (c < 0x80) {
      out += static_cast<char>(is_ascii_upper(c) ? c + 0x20 : c);
    } else if (n == 1) {
      out += text[i];  // a byte that is not UTF-8 stays as it is
    } else {
      append_base(out, lower(c));
    }
    i += n;
  }
  return out;
}

namespace {

char32_t upper(char32_t c) {
  if (is_ascii_lower(c) || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return c - 0x20;
  }
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x100 && c <= 0x17E && !extended_a_upper(c) && extended_a_upper(c - 1)) return c - 1;
  return c;
}

}  // namespace

std::string keyword_abbreviation(std::string_view keyword) {
  std::vector<char32_t> letters;
  std::size_t i = 0;
  while (i < keyword.size()) {
    std::size_t n = 0;
    letters.push_back(at_char(keyword, i, n));
    i += n;
  }
  if (letters.size() <= 4) return std::string(keyword);
  std::string out;
  append_utf8(out, upper(letters[0]));
  append_utf8(out, lower(letters[1]));
  return out;
}

std::string capital_initial(std::string_view text) {
  std::string out;
  if (!text.empty()) append_utf8(out, upper(first_char(text)));
  return out;
}

std::string_view trim_blanks(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

std::string_view without_emphasis(std::string_view trimmed) {
  std::string_view s = trimmed;
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  if (s.size() < trimmed.size() && s.size() >= 2 && s.back() == '.' && s[s.size() - 2] == '_') {
    s.remove_suffix(2);  // "_INTRODUCTION_."
  }
  return trim_blanks(s);
}

std::size_t line_characters(std::string_view line) {
  // Every byte but the continuation bytes of UTF-8 (10xxxxxx) starts a
  // character; eight bytes are counted at once, a continuation byte being
  // one whose high bit is set and whose next bit (shifted up) is clear.
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= line.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, line.data() + i, 8);
    continuations += static_cast<std::size_t>((((w & ~(w << 1) & highs) >> 7) * 0x0101010101010101ull) >> 56);
  }
  for (; i < line.size(); ++i) continuations += (static_cast<std::uint8_t>(line[i]) & 0xC0) == 0x80 ? 1u : 0u;
  return line.size() - continuations;
}

bool all_capitals(std::string_view text) {
  std::size_t letters = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 0;
    const char32_t c = at_char(text, i, n);
    i += n;
    if (is_lower(c)) return false;
    if (is_upper(c)) ++letters;
  }
  return letters >= 2;
}

bool starts_small(std::string_view text) { return is_lower(first_char(text)); }

BodyMarker body_marker(std::string_view trimmed) {
  // Every marker starts with '*' or "End".
  if (trimmed.empty() || (trimmed[0] != '*' && trimmed[0] != 'E' && trimmed[0] != 'e')) return BodyMarker::none;
  const std::string f = folded(trimmed.substr(0, 40));
  const std::string_view s(f);
  if (s.rfind("*end*the small print", 0) == 0) return BodyMarker::body_starts;
  if (s.rfind("end of the project gutenberg", 0) == 0 || s.rfind("end of project gutenberg", 0) == 0) {
    return BodyMarker::body_ends;
  }
  if (s.rfind("***", 0) != 0) return BodyMarker::none;
  std::string_view rest = s;
  while (!rest.empty() && (rest.front() == '*' || rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.rfind("start of", 0) == 0) return BodyMarker::body_starts;
  if (rest.rfind("end of", 0) == 0) return BodyMarker::body_ends;
  return BodyMarker::none;
}

namespace {

int roman_digit(char c) {
  switch (c) {
    case 'i': case 'I': return 1;
    case 'v': case 'V': return 5;
    case 'x': case 'X': return 10;
    case 'l': case 'L': return 50;
    case 'c': case 'C': return 100;
    case 'd': case 'D': return 500;
    case 'm': case 'M': return 1000;
    default: return 0;
  }
}

}  // namespace

// The standard form: up to four M, then the hundreds, tens and units, each
// written as one of 1-3 ones, one-five, five and 0-3 ones, or one-ten
// (for the units: I, II, III, IV, V, VI, VII, VIII, IX).
bool is_roman_numeral(std::string_view text) {
  if (text.empty() || text.size() > 16) return false;
  const bool upper = is_ascii_upper(static_cast<unsigned char>(text[0]));
  std::string s;
  for (char c : text) {
    if (roman_digit(c) == 0 || is_ascii_upper(static_cast<unsigned char>(c)) != upper) return false;
    s.push_back(static_cast<char>(upper ? c + 0x20 : c));
  }
  std::size_t i = 0;
  std::size_t thousands = 0;
  while (i < s.size() && s[i] == 'm' && thousands < 4) {
    ++i;
    ++thousands;
  }
  const char places[3][3] = {{'c', 'd', 'm'}, {'x', 'l', 'c'}, {'i', 'v', 'x'}};
  for (const auto& place : places) {
    const char one = place[0];
    const char five = place[1];
    const char ten = place[2];
    if (i + 1 < s.size() && s[i] == one && (s[i + 1] == five || s[i + 1] == ten)) {
      i += 2;
      continue;
    }
    if (i < s.size() && s[i] == five) ++i;
    std::size_t ones = 0;
    while (i < s.size() && s[i] == one && ones < 3) {
      ++i;
      ++ones;
    }
  }
  return i == s.size();
}

int roman_value(std::string_view text) {
  if (!is_roman_numeral(text)) return 0;
  int value = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int v = roman_digit(text[i]);
    const int next = i + 1 < text.size() ? roman_digit(text[i + 1]) : 0;
    value += v < next ? -v : v;
  }
  return value;
}

// "CHAPTER IV", "Book the First", "PREFACE": a level's word first, then its
// number, or (a part beside the numbered ones) a capital word alone.
HeadingLine keyword_heading(std::string_view line, const std::vector<Word>& words, const Keyword& k) {
  HeadingLine h;
  const Word& first = words[0];
  h.keyword = line.substr(0, first.end);
  h.matter = k.matter;
  if (keyword_then_number(line, words, h)) {
    h.rank = k.rank;
    return h;
  }
  if (k.matter && is_upper(first_char(line)) && acceptable_rest(line.substr(first.end))) {
    h.rank = k.rank;
    h.title = title_of(line.substr(first.end));
    return h;
  }
  return {};
}

// "FIRST EPILOGUE", "PREMIÈRE PARTIE", "Erstes Kapitel": an ordinal in
// words, then a level's word.
HeadingLine ordinal_heading(std::string_view line, const std::vector<Word>& words, const Number& n) {
  const Word& first = words[0];
  const Word& second = words[1];
  const Keyword* k = keyword_of(second.folded);
  if (k == nullptr || !trim_blanks(line.substr(first.end, second.begin - first.end)).empty() ||
      !acceptable_rest(line.substr(second.end))) {
    return {};
  }
  HeadingLine h;
  h.rank = k->rank;
  h.matter = k->matter;
  h.keyword = line.substr(second.begin, second.end - second.begin);
  h.numeral = line.substr(0, first.end);
  h.number = n.value;
  h.in_words = true;
  h.numeral_first = true;
  h.title = title_of(line.substr(second.end));
  return h;
}

// "IV. THE RED CIRCLE": a roman numeral in capitals, a full stop, a title.
HeadingLine numbered_title_heading(std::string_view line, const Word& first) {
  HeadingLine h;
  const std::string_view numeral = line.substr(0, first.end);
  if (is_ascii_upper(static_cast<unsigned char>(line[0])) && is_roman_numeral(numeral) &&
      first.end + 2 < line.size() && line[first.end] == '.' && starts_with_blank(line.substr(first.end + 1)) &&
      !starts_small(trim_blanks(line.substr(first.end + 1)))) {
    h.rank = chapter_rank;
    h.numeral = numeral;
    h.number = roman_value(numeral);
    h.title = title_of(line.substr(first.end));
  }
  return h;
}

namespace {

// The first three letters of every word in the tables above that starts
// with ASCII letters (all but the Russian ones, the tables being folded),
// or its two letters and its end, so that the first word of a line of
// prose, which is nearly every line read, is ruled out before it is folded
// and looked up.
class WordStarts {
 public:
  WordStarts() {
    const auto add = [&](std::string_view w) {
      const auto letter = [&](std::size_t k) { return is_ascii_lower(static_cast<unsigned char>(w[k])); };
      if (w.size() < 2 || !letter(0) || !letter(1)) return;
      if (w.size() == 2) {
        starts_[index(w[0], w[1], end)] = true;
      } else if (letter(2)) {
        starts_[index(w[0], w[1], w[2])] = true;
      }
    };
    for (const auto& list : {english_units, english_unit_ordinals}) {
      for (const std::string_view w : list) add(w);
    }
    for (const auto& list : {english_tens, english_tens_ordinals}) {
      for (const std::string_view w : list) add(w);
    }
    for (const NumberWord& w : cardinals) add(w.word);
    for (const NumberWord& w : ordinals) add(w.word);
    for (const NumberWord& w : ordinal_stems) add(w.word);
    for (const Keyword& k : keywords) add(k.word);
  }

  // False when the line's first word, which starts the line, cannot be one
  // of the words: it starts with ASCII letters that start none of them (no
  // word in the tables has one letter), and is no roman numeral. True
  // otherwise.
  bool may_start(std::string_view line) const {
    char letters[3] = {end, end, end};
    std::size_t k = 0;
    for (; k < 3 && k < line.size(); ++k) {
      const auto c = static_cast<unsigned char>(line[k]);
      if (is_ascii_upper(c) || is_ascii_lower(c)) {
        letters[k] = static_cast<char>(c | 0x20);
        continue;
      }
      // A word in ASCII letters ends at a byte that is none of these.
      if (is_digit(c) || c >= 0x80 || c == '-') return true;
      break;
    }
    if (k == 0) return true;  // no ASCII letter first
    if (roman_digit(letters[0]) != 0 && (k == 1 || roman_digit(letters[1]) != 0)) return true;
    return k >= 2 && starts_[index(letters[0], letters[1], letters[2])];
  }

 private:
  static constexpr char end = 'z' + 1;  // after the last letter of a word
  static std::size_t index(char a, char b, char c) {
    return (static_cast<std::size_t>(a - 'a') * 26 + static_cast<std::size_t>(b - 'a')) * 27 +
           static_cast<std::size_t>(c - 'a');
  }
  std::array<bool, 26 * 26 * 27> starts_{};
};

}  // namespace

HeadingLine read_heading(std::string_view trimmed) {
  if (trimmed.empty() || line_characters(trimmed) > heading_line_limit) return {};
  const std::string_view line = without_emphasis(trimmed);
  if (line.empty()) return {};
  if (HeadingLine alone = numeral_alone(line); alone.rank > 0) return alone;

  // Most lines are prose: the first word tells at once.
  static const WordStarts word_starts;
  if (!word_starts.may_start(line)) return {};
  std::size_t after_first = 0;
  Word first;
  if (!next_word(line, after_first, first) || first.begin != 0) return {};
  Number n;
  if (keyword_of(first.folded) == nullptr && !number_word(first.folded, n) &&
      !is_roman_numeral(line.substr(0, first.end))) {
    return {};
  }
  const std::vector<Word> words = leading_words(line, 3);
  if (const Keyword* k = keyword_of(words[0].folded)) return keyword_heading(line, words, *k);
  if (is_upper(first_char(line)) && words.size() >= 2 && number_word(words[0].folded, n) && n.ordinal) {
    return ordinal_heading(line, words, n);
  }
  return numbered_title_heading(line, words[0]);
}

bool is_contents_entry(std::string_view trimmed) {
  std::size_t end = trimmed.size();
  std::size_t i = end;
  while (i > 0 && is_digit(static_cast<unsigned char>(trimmed[i - 1]))) --i;
  if (i == end) {
    // A page of the front matter, in small roman numerals.
    while (i > 0 && roman_digit(trimmed[i - 1]) != 0 && is_ascii_lower(static_cast<unsigned char>(trimmed[i - 1]))) --i;
    if (i == end || !is_roman_numeral(trimmed.substr(i, end - i))) return false;
  }
  if (end - i > 4) return false;
  const std::size_t number_start = i;
  std::size_t spaces = 0, dots = 0;
  bool tab = false, ellipsis = false;
  while (i > 0) {
    const char c = trimmed[i - 1];
    if (c == ' ') {
      ++spaces;
    } else if (c == '.' || c == '_' || c == ',') {
      dots += c == ',' ? 0 : 1;
    } else if (c == '\t') {
      tab = true;
    } else if (i >= 3 && trimmed.substr(i - 3, 3) == "\xE2\x80\xA6") {
      ellipsis = true;
      i -= 2;
    } else {
      break;
    }
    --i;
  }
  if (i == 0 || i == number_start) return false;
  return tab || ellipsis || spaces >= 2 || dots >= 2;
}

namespace {

// The words of `text` folded, one blank between them.
std::string key_words(std::string_view text) {
  const std::string f = folded(text);
  std::string key;
  std::size_t i = 0;
  bool gap = false;
  while (i < f.size()) {
    std::size_t n = 0;
    const char32_t c = at_char(f, i, n);
    if (word_character(c)) {
      if (gap && !key.empty()) key += ' ';
      gap = false;
      key.append(f, i, n);
    } else {
      gap = true;
    }
    i += n;
  }
  return key;
}

}  // namespace

std::string heading_key(std::string_view trimmed) {
  std::string_view text = without_emphasis(trimmed);
  if (is_contents_entry(text)) {
    std::size_t i = text.size();
    while (i > 0 && text[i - 1] != ' ' && text[i - 1] != '\t' && text[i - 1] != '.') --i;
    text = text.substr(0, i);
  }
  return key_words(text);
}

bool is_contents_title(std::string_view trimmed) {
  // The titles start with these bytes (Cyrillic letters with 0xD0 or 0xD1,
  // "Í" with 0xC3), or with the underscore of emphasis.
  if (trimmed.empty() || trimmed.size() > 40 ||
      std::string_view("CcTtLlSsIi_\xC3\xD0\xD1").find(trimmed[0]) == std::string_view::npos) {
    return false;
  }
  static constexpr std::string_view titles[] = {
      "contents", "table of contents", "list of contents", "table des matieres", "table", "sommaire",
      "inhalt", "inhaltsverzeichnis", "indice", "indice general", "sumario", "inhoud", "inhoudsopgave",
      "содержание", "оглавление"};
  // The first words of the titles that are in ASCII: a line whose first
  // word is all ASCII letters and none of these is no title, and is not
  // folded to be sure.
  static constexpr std::string_view ascii_first_words[] = {
      "contents", "table", "list", "sommaire", "inhalt", "inhaltsverzeichnis", "indice", "sumario", "inhoud",
      "inhoudsopgave"};
  std::string_view rest = trimmed;
  while (!rest.empty() && rest[0] == '_') rest.remove_prefix(1);
  std::size_t n = 0;
  while (n < rest.size() && (is_ascii_upper(static_cast<unsigned char>(rest[n])) ||
                             is_ascii_lower(static_cast<unsigned char>(rest[n])))) {
    ++n;
  }
  if (n > 0 && (n == rest.size() || static_cast<unsigned char>(rest[n]) < 0x80)) {
    const std::string word = folded(rest.substr(0, n));
    if (std::find(std::begin(ascii_first_words), std::end(ascii_first_words), word) ==
        std::end(ascii_first_words)) {
      return false;
    }
  }
  const std::string key = key_words(without_emphasis(trimmed));
  for (const std::string_view t : titles) {
    if (key == t) return true;
  }
  return false;
}

bool is_credit_line(std::string_view trimmed) {
  static constexpr const char* openings[] = {
      "produced by", "prepared by", "e-text prepared by", "etext prepared by", "e-text produced by",
      "etext produced by", "this etext was", "this e-text was", "this ebook was", "this e-book was",
      "transcribed from", "transcribed by", "scanned by", "digitized by", "html version by", "updated editions",
      "proofread by", "this file was produced", "text file produced by"};
  if (trimmed.empty() || std::string_view("PpEeTtSsDdHhUu").find(trimmed[0]) == std::string_view::npos) return false;
  const std::string f = folded(trimmed.substr(0, 40));
  for (const char* o : openings) {
    if (f.rfind(o, 0) == 0) return true;
  }
  return false;
}

}  // namespace palmdoc
