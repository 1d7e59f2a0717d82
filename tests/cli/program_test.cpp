// The built program as users run it: standard output, standard error, exit
// codes and the files left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/byte_order.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc;
using namespace palmdoc::cli;

namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

using testsupport::run_palmdoc;

// The four bytes at offset 78 are the first entry of the record list, the big-endian file offset
// of record 0, and record 0 begins with the two-byte compression type. For what doc_with_type
// builds, offset 78 holds 86 and the type is read from bytes 86 and 87. Nothing is range-checked,
// so call it on a whole Doc file, after asserting that the run which wrote it succeeded.
std::uint16_t compression_type_of(const Bytes& doc) {
  const std::uint32_t info = load_be32(doc.data() + 78);
  return load_be16(doc.data() + info);
}

// Built by the same usage_text function that is under test, so a comparison with it shows that the
// usage text was printed, not that its wording is right. The wording is pinned by the literal in
// the test below.
const std::string usage = usage_text("palmdoc");

// The expected text is written out in full because usage_text would agree with itself whatever it
// said. A change to an option's help line has to be made here too, down to the missing newline
// after the last line.
TEST(Program, UsageTextIsExactOnStandardError) {
  const ProgramResult r = run_palmdoc({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "usage: palmdoc [-c] [-b] [-v] [-e] [-z] [-pPassword] [-hHotsyncName]\n"
            "\t\t[-kIterations] [-a] [-s] [-w] document_name file.txt file.pdb\n"
            "       palmdoc  -d  [-b] [-v] file.pdb [file.txt]\n"
            "       palmdoc  -version\n"
            "\n"
            "options:\n"
            "--------\n"
            " -b: don't strip binary characters\n"
            " -c: don't compress Doc file\n"
            " -d: decode Doc file to text\n"
            " -h: encrypt Doc file using Hotsync Name (replace space with '+')\n"
            " -p: encrypt Doc file using Password (replace space with '+')\n"
            " -v: verbose\n"
            " -z: use zlib compression\n"
            " -version: print version and exit\n"
            "\n"
            " Advanced Encryption Options (Do not use without advanced knowledge!)\n"
            " -a: Use program name as password (i.e. \"Tolvane \". Pad with spaces to 8 chars)\n"
            " -k: Number of keying iterations (Default: 10 for standard. 3 for Hotsync.)\n"
            " -s: Use seperate salts per record (Not recommended)\n"
            " -w: Do not allow saving of password");
}

TEST(Program, UsageCasesAllExitOneWithTheUsageText) {
  // Encoding takes exactly three names, none of them empty, while -d takes one or two. Arguments
  // are read from left to right and the run ends at the first one that settles the matter, which
  // is why a fourth name beats the -version behind it.
  const std::vector<std::vector<std::string>> cases = {
      {"-?"},
      {"T", "a"},                       // two positional arguments
      {"T", "a", ""},                   // an empty third one
      {"T", "a", "b", "c"},             // a fourth one
      {"T", "a", "b", "c", "-version"}, // the fourth one wins over a later -version
      {"-d"},
      {"-d", "a", "b", "c"},            // three with -d (the fourth is met first)
      {"-d", "a", "b", "-c", "x"},      // -d sees three
  };
  for (const auto& args : cases) {
    // The failure label is the first word alone, which several cases share, so a failure marked T
    // or -d has to be told apart by running the cases singly. It also means that no case may be an
    // empty list.
    const ProgramResult r = run_palmdoc(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, usage) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
  }
}

TEST(Program, VersionWinsOverAnythingAfterIt) {
  // The option is matched in any letter case and with a backslash for the dash. In the last case
  // the name before it does no harm, and the bad -pshort after it is never reached; the reverse
  // order is checked below the loop.
  const std::vector<std::vector<std::string>> cases = {
      {"-version"}, {"-VERSION"}, {"\\Version"}, {"-version", "a", "b", "c", "d", "e"},
      {"a", "-version", "-pshort"},
  };
  for (const auto& args : cases) {
    const ProgramResult r = run_palmdoc(args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.out, "3.1\n") << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  // An option error met before it ends the run first.
  const ProgramResult r = run_palmdoc({"-pshort", "-version"});
  // The password in -pshort has five characters, under the minimum of eight, so the run ends there
  // with exit code 1 and the version is not printed.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "You must provide a password with at least 8 characters.\n");
  // "-versions" is not the version request: it turns verbose on, with a
  // warning that the letters after -v were dropped.
  EXPECT_EQ(run_palmdoc({"-versions"}).err,
            "palmdoc: -versions: only -v is read; give each option on its own\n" + usage);
  // The long spelling names the program.
  const ProgramResult long_version = run_palmdoc({"--version", "a", "b"});
  // The two spellings differ in what they print: -version gives the bare number 3.1, --version
  // puts the program name before it. Both ignore the names that follow.
  EXPECT_EQ(long_version.exit_code, 0);
  EXPECT_EQ(long_version.out, "palmdoc 3.1\n");
  EXPECT_EQ(long_version.err, "");
}

TEST(Program, OptionErrorsPrintTheirMessageOnStandardOutput) {
  // One character more than the 32 that -p and -h accept. KeyTextLengthLimitsAreInclusive covers
  // the accepted side of the same limit.
  const std::string p33(33, 'x');
  // Each conflict is tried with the options in both orders, as the check must not depend on which
  // came first. The value of -k has to be attached to it, so "-k", "5" counts as a missing value,
  // and -k1OOO is spelled with letters O, so a number followed by other characters is refused
  // rather than read as 1.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-p1234567", "T", "a", "b"}, "You must provide a password with at least 8 characters.\n"},
      {{"-p", "T", "a", "b"}, "You must provide a password with at least 8 characters.\n"},
      {{"-p" + p33, "T", "a", "b"}, "Password can have at most 32 characters.\n"},
      {{"-h" + p33, "T", "a", "b"}, "Password can have at most 32 characters.\n"},
      {{"-h", "T", "a", "b"}, "You must provide a Hotsync name.\n"},
      {{"-pPassword", "-pPassword"}, "You cannot use the -p option twice or together with the -h option.\n"},
      {{"-hName", "-pPassword"}, "You cannot use the -p option twice or together with the -h option.\n"},
      {{"-pPassword", "-hName"}, "You cannot use the -h option twice or together with the -p option.\n"},
      {{"-hName", "-hName"}, "You cannot use the -h option twice or together with the -p option.\n"},
      {{"-k", "5", "T", "a", "b"}, "You must provide an iteration value with the -k switch.\n"},
      {{"T", "a", "b", "-k"}, "You must provide an iteration value with the -k switch.\n"},
      {{"-k1OOO", "-pPassword", "T", "a", "b"}, "You must provide an iteration value with the -k switch.\n"},
      {{"T", "a", "b", "-kabc"}, "You must provide an iteration value with the -k switch.\n"},
      {{"-c", "-z", "T", "a", "b"}, "You cannot use the -c option together with the -z, -p or -h option.\n"},
      {{"-pPassword", "-c", "T", "a", "b"},
       "You cannot use the -c option together with the -z, -p or -h option.\n"},
      {{"-C", "-hN", "T", "a", "b"}, "You cannot use the -c option together with the -z, -p or -h option.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, c.message) << c.args[0];
    // These messages go to standard output, unlike the usage text and the file errors. An empty
    // standard error with exit code 1 also shows that the run stopped before it tried to open the
    // file a, since a failed open reports there and exits with 2.
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

TEST(Program, KeyTextLengthLimitsAreInclusive) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("text"));
  // The shortest and longest accepted key texts: 8 and 32 characters for -p, 1 and 32 for -h. With
  // the 7, 33 and 0 character cases of the test above, both sides of each limit are covered.
  for (const std::string& option : {"-p" + std::string(8, 'p'), "-p" + std::string(32, 'p'),
                                    std::string("-hN"), "-h" + std::string(32, 'h')}) {
    const ProgramResult r = run_palmdoc({option, "T", dir.file("in.txt"), dir.file("out.pdb")});
    EXPECT_EQ(r.exit_code, 0) << option;
    // The word "characters" occurs in both password length messages and "Hotsync name" in the one
    // for an empty -h, so these two searches cover every length complaint.
    EXPECT_EQ(r.out.find("characters"), std::string::npos) << option;
    EXPECT_EQ(r.out.find("Hotsync name"), std::string::npos) << option;
  }
}

TEST(Program, OptionsAfterThePositionalArgumentsTakeEffect) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("abc\r\nabc\r\n"));
  const ProgramResult r = run_palmdoc({"T", dir.file("in.txt"), dir.file("out.pdb"), "-c", "-b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Bytes doc = read_file(dir.file("out.pdb"));
  // Type 1 is plain stored text, so -c was obeyed although it came after the three names.
  EXPECT_EQ(compression_type_of(doc), 1);
  // The input is 10 bytes, twice the five of abc, CR and LF. Stored text sits uncompressed in the
  // last record, so the end of the file must be the input itself, carriage returns included.
  const std::string tail(doc.end() - 10, doc.end());
  EXPECT_EQ(tail, "abc\r\nabc\r\n");  // stored and not cleaned
}

TEST(Program, ProgramNameInMessagesComesFromTheFirstWord) {
  ScratchDir dir;
  // Built by hand instead of through run_palmdoc because argv0 has to differ from the path that is
  // executed.
  ProgramRun run;
  run.program = PALMDOC_BINARY;
  run.args = {"T", dir.file("missing.txt"), dir.file("out.pdb")};
  // The name is what follows the last slash: /opt/tools/mydoc becomes mydoc. A backslash does not
  // separate directories here, so tools\doc.exe is printed whole.
  for (const auto& [argv0, name] : std::vector<std::pair<std::string, std::string>>{
           {"/opt/tools/mydoc", "mydoc"}, {"tools\\doc.exe", "tools\\doc.exe"}, {"palmdoc", "palmdoc"}}) {
    run.argv0 = argv0;
    const ProgramResult r = testsupport::run_program(run);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, name + ": can not open " + dir.file("missing.txt") + " for input\n" + name + ": " +
                         dir.file("missing.txt") + ": No such file or directory\n");
  }
}

TEST(Program, FailuresPrintOneMessageAndTheirExitCode) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("hello"));
  // One byte less than the 78-byte database header, the longest file that is too short for one.
  write_file(dir.file("short.pdb"), Bytes(77, 0));
  Bytes wrong_creator(120, 0);
  // Offsets 60 to 67 hold the type and the creator, four characters each. The creator here ends in
  // a capital D where doc_with_type has a small one, so the comparison has to respect case. At 120
  // bytes the file is long enough that its size is not the reason for the refusal.
  std::memcpy(wrong_creator.data() + 60, "TEXtREAD", 8);
  write_file(dir.file("creator.pdb"), wrong_creator);

  // The exit code tells the failures apart: 2 when the input cannot be opened, 3 when the output
  // cannot, 6 when the input is not a Doc file. The messages are std::string rather than const
  // char* because they are put together from the scratch directory's path, and a pointer into such
  // a temporary would dangle.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      // An open failure says why on a second line, in the system's words.
      {{"T", dir.file("nope.txt"), dir.file("o.pdb")}, 2,
       "palmdoc: can not open " + dir.file("nope.txt") + " for input\npalmdoc: " + dir.file("nope.txt") +
           ": No such file or directory\n"},
      {{"T", dir.path().string(), dir.file("o.pdb")}, 2,
       "palmdoc: can not open " + dir.path().string() + " for input\npalmdoc: " + dir.path().string() +
           ": Is a directory\n"},
      {{"T", dir.file("in.txt"), dir.file("no/such/dir.pdb")}, 3,
       "palmdoc: can not open " + dir.file("no/such/dir.pdb") + " for output\npalmdoc: " +
           dir.file("no/such/dir.pdb") + ": No such file or directory\n"},
      {{"T", dir.file("in.txt"), dir.path().string()}, 3,
       "palmdoc: can not open " + dir.path().string() + " for output\npalmdoc: " + dir.path().string() +
           ": Is a directory\n"},
      {{"-d", dir.file("nope.pdb")}, 2,
       "palmdoc: can not open " + dir.file("nope.pdb") + " for input\npalmdoc: " + dir.file("nope.pdb") +
           ": No such file or directory\n"},
      {{"-d", dir.file("short.pdb"), dir.file("o.txt")}, 6,
       "palmdoc: " + dir.file("short.pdb") + " is not a Doc file\n"},
      {{"-d", dir.file("creator.pdb"), dir.file("o.txt")}, 6,
       "palmdoc: " + dir.file("creator.pdb") + " is not a Doc file\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_palmdoc(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The cases share these two output names, so one look after the loop shows that none of the
  // failed runs created a file.
  EXPECT_FALSE(testsupport::file_exists(dir.file("o.pdb")));
  EXPECT_FALSE(testsupport::file_exists(dir.file("o.txt")));
}

// A Doc file with the given compression type and no text records.
Bytes doc_with_type(std::uint16_t type) {
  // The smallest layout with a record 0: a 78-byte header, one 8-byte list entry ending at 86, and
  // the 16 bytes of record 0 up to 102. The bytes not set below stay zero, the text length and the
  // text record count among them.
  Bytes doc(102, 0);
  std::memcpy(doc.data() + 60, "TEXtREAd", 8);
  // The record count is 1, for record 0 alone. The entry after it must hold 86, the place where
  // the type is stored, or the reader would take the type from elsewhere.
  store_be16(doc.data() + 76, 1);
  store_be32(doc.data() + 78, 86);
  store_be16(doc.data() + 86, type);
  return doc;
}

TEST(Program, EncryptedAndUnknownTypesAreRefusedWithoutAnOutputFile) {
  ScratchDir dir;
  // The historical line, then how the key is given.
  const std::string key_hint =
      "palmdoc: open it with its key: -pPASSWORD, -p- (to type the password) or -hNAME (a Hotsync name)\n";
  // Types 0x0300 and 0x0500 are recognised as encrypted and get the hint about keys; the others
  // are reported in decimal, 0x0200 as 512. 0xFFFF must come out as 65535, which a signed 16-bit
  // value would turn into -1.
  const struct {
    std::uint16_t type;
    std::string err;
  } cases[] = {
      {0x0300, "palmdoc: error: Cannot open encrypted document!\n" + key_hint},
      {0x0500, "palmdoc: error: Cannot open encrypted document!\n" + key_hint},
      {0x0200, "palmdoc: error: unknown file compression type: 512\n"},
      {0, "palmdoc: error: unknown file compression type: 0\n"},
      {0xFFFF, "palmdoc: error: unknown file compression type: 65535\n"},
  };
  for (const auto& c : cases) {
    write_file(dir.file("in.pdb"), doc_with_type(c.type));
    const ProgramResult r = run_palmdoc({"-d", dir.file("in.pdb"), dir.file("out.txt")});
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(testsupport::file_exists(dir.file("out.txt")));
  }
}

TEST(Program, TooLargeTextIsRefusedBeforeTheOutputIsTouched) {
  ScratchDir dir;
  const std::string big = dir.file("big.txt");
  {
    // truncate works on a file that exists, so an empty one is made first and then stretched. The
    // limit is 65534 * 4096 = 268427264 bytes: with record 0 the text records come to 65535, the
    // most that the 16-bit record count can hold.
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Sparse: one byte past what 65534 records of 4096 bytes hold.
    ASSERT_EQ(truncate(big.c_str(), 65534LL * 4096 + 1), 0);
  }
  write_file(dir.file("keep.txt"), std::string("precious"));
  // The output that must survive is itself a Doc file. Over a file of another kind the run would
  // be refused with exit code 3, and the size check with its exit code 8 would not be seen.
  ASSERT_EQ(run_palmdoc({"Keep", dir.file("keep.txt"), dir.file("keep.pdb")}).exit_code, 0);
  const Bytes keep = read_file(dir.file("keep.pdb"));
  const ProgramResult r = run_palmdoc({"T", big, dir.file("keep.pdb")});
  EXPECT_EQ(r.exit_code, 8);
  EXPECT_EQ(r.err, "palmdoc: " + big + " is too large for a Doc file\n");
  EXPECT_EQ(read_file(dir.file("keep.pdb")), keep);
}

TEST(Program, VerboseProgressOfEncodingAndDecoding) {
  ScratchDir dir;
  // 10000 bytes make three records, 4096 + 4096 + 1808, which is where the counts and sizes
  // expected below come from.
  write_file(dir.file("in.txt"), std::string(10000, 'a'));
  write_file(dir.file("empty.txt"), std::string());

  ProgramResult r = run_palmdoc({"-v", "-c", "Title", dir.file("in.txt"), dir.file("s.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  // Without compression the progress is a countdown of the records still to be written, starting
  // at their number. Decoding, further down, counts the same three records as 2 1 0.
  EXPECT_EQ(r.err, " 3 2 1\n");

  // The total is worked out from all the records together: 822 + 822 + 364 = 2008 bytes out of
  // 10000, shown as 20%.
  r = run_palmdoc({"-v", "Title", dir.file("in.txt"), dir.file("d.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  // 4096 bytes of 'a': a literal, 409 ten-byte references, one of 4 bytes
  // and the last byte as a literal, 822 bytes; 1808 bytes: a literal, 180
  // references of 10, one of 6 and a literal, 364 bytes.
  EXPECT_EQ(r.err,
            "  record  1:  4096 bytes ->   822 (20%)\n"
            "  record  2:  4096 bytes ->   822 (20%)\n"
            "  record  3:  1808 bytes ->   364 (20%)\n"
            "                                  -----\n"
            "\t        total compression: 20%\n");

  r = run_palmdoc({"-v", "Title", dir.file("empty.txt"), dir.file("e.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  // An empty text has no records and so no record lines, and the total must come out as 0%
  // although there is no input size to divide by.
  EXPECT_EQ(r.err, "                                  -----\n\t        total compression:  0%\n");

  r = run_palmdoc({"-v", "-c", "Title", dir.file("empty.txt"), dir.file("e.pdb")});
  EXPECT_EQ(r.err, "\n");

  r = run_palmdoc({"-d", "-v", dir.file("d.pdb"), dir.file("out.txt")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "palmdoc: decoding \"Title\": 2 1 0\n");
  EXPECT_EQ(read_file(dir.file("out.txt")), read_file(dir.file("in.txt")));

  // e.pdb is now the one stored with -c, since that run replaced the compressed one. With no text
  // records the title line ends right after its colon, and standard output stays empty.
  r = run_palmdoc({"-d", "-v", dir.file("e.pdb")});
  EXPECT_EQ(r.err, "palmdoc: decoding \"Title\":\n");
  EXPECT_EQ(r.out, "");
}

TEST(Program, DecodesToStandardOutputWithOnePositionalArgument) {
  ScratchDir dir;
  const std::string text = "line one\nline two\n";
  write_file(dir.file("in.txt"), text);
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("d.pdb")}).exit_code, 0);
  const ProgramResult r = run_palmdoc({"-d", dir.file("d.pdb")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, text);
  EXPECT_EQ(r.err, "");
  // An empty second argument also means standard output.
  EXPECT_EQ(run_palmdoc({"-d", dir.file("d.pdb"), ""}).out, text);
}

TEST(Program, EncodesThroughAPipeAndDevNull) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), testsupport::text_like(20000, 7));
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("file.pdb")}).exit_code, 0);

  ProgramRun run;
  run.program = PALMDOC_BINARY;
  run.args = {"T", dir.file("in.txt"), "/dev/stdout"};
  const ProgramResult piped = testsupport::run_program(run);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  Bytes from_pipe(piped.out.begin(), piped.out.end());
  Bytes from_file = read_file(dir.file("file.pdb"));
  ASSERT_EQ(from_pipe.size(), from_file.size());
  // Only the two dates may differ.
  std::fill(from_pipe.begin() + 36, from_pipe.begin() + 44, 0);
  // Offsets 36 to 43 hold the creation and modification dates, four bytes each. The two runs may
  // fall in different seconds, so both sides are zeroed there before the comparison.
  std::fill(from_file.begin() + 36, from_file.begin() + 44, 0);
  EXPECT_EQ(from_pipe, from_file);

  EXPECT_EQ(run_palmdoc({"T", dir.file("in.txt"), "/dev/null"}).exit_code, 0);
  EXPECT_EQ(run_palmdoc({"-d", dir.file("file.pdb"), "/dev/null"}).exit_code, 0);
}

TEST(Program, EncodesTextReadFromAPipe) {
  ScratchDir dir;
  const std::string text = "from a pipe\n";
  // The second argument of run_palmdoc is what the program finds on its standard input, which it
  // opens here by name like any other input file.
  ASSERT_EQ(run_palmdoc({"T", "/dev/stdin", dir.file("p.pdb")}, text).exit_code, 0);
  EXPECT_EQ(run_palmdoc({"-d", dir.file("p.pdb")}).out, text);
}

TEST(Program, FailedRunLeavesAnExistingOutputUntouched) {
  ScratchDir dir;
  write_file(dir.file("keep.txt"), std::string("keep me"));
  write_file(dir.file("bad.pdb"), std::string("not a doc file at all, but long enough to hold a header of 78 bytes..."));
  const ProgramResult r = run_palmdoc({"-d", dir.file("bad.pdb"), dir.file("keep.txt")});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_EQ(read_file(dir.file("keep.txt")), testsupport::to_bytes("keep me"));
  // Nothing else was left in the directory.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The two are keep.txt and bad.pdb. A temporary output left behind by the failed run would make
  // a third.
  EXPECT_EQ(entries, 2);
}

TEST(Program, ReplacedFileKeepsItsPermissionsAndLinksAreFollowed) {
  ScratchDir dir;
  write_file(dir.file("in.txt"), std::string("text\n"));
  ASSERT_EQ(run_palmdoc({"Old", dir.file("in.txt"), dir.file("target.pdb")}).exit_code, 0);
  // Mode 0640 is not what a new file gets under the usual umask of 022, so finding it again
  // afterwards shows that it was carried over from the replaced file.
  ASSERT_EQ(chmod(dir.file("target.pdb").c_str(), 0640), 0);
  ASSERT_EQ(symlink("target.pdb", dir.file("link.pdb").c_str()), 0);

  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("link.pdb")}).exit_code, 0);
  struct stat st{};
  // lstat looks at the link itself, to show that it was not replaced by a regular file; the stat
  // calls after it look at the file the link leads to.
  ASSERT_EQ(lstat(dir.file("link.pdb").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(dir.file("target.pdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(run_palmdoc({"-d", dir.file("target.pdb")}).out, "text\n");

  // A new file gets what a plain create under the umask would give.
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("new.pdb")}).exit_code, 0);
  // The umask can be read only by setting it, so it is set to 0 and put back at once, before
  // anything else creates a file. With a umask of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(dir.file("new.pdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

// A replaced file is a new file (other hard links keep the old contents)
// that belongs to the owner and group of the one it replaces where the
// process may give it to them, and to the process where it may not.
TEST(Program, ReplacedFileKeepsItsOwnerWhereAllowed) {
  ScratchDir dir;
  // Replacing a file creates a new one beside it, so the unprivileged user of the last case needs
  // write permission on the directory. The inputs are made readable for everyone below for the
  // same reason, whatever the umask is.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  write_file(dir.file("in.txt"), std::string("text\n"));
  ASSERT_EQ(chmod(dir.file("in.txt").c_str(), 0644), 0);
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("in.pdb")}).exit_code, 0);
  ASSERT_EQ(chmod(dir.file("in.pdb").c_str(), 0644), 0);

  // An older Doc file, which a conversion replaces without --force.
  write_file(dir.file("old.txt"), std::string("old\n"));
  ASSERT_EQ(run_palmdoc({"Old", dir.file("old.txt"), dir.file("old.pdb")}).exit_code, 0);
  const Bytes older_doc = read_file(dir.file("old.pdb"));

  write_file(dir.file("target"), older_doc);
  // The second name keeps the old inode alive after target is replaced. That lets the old contents
  // be checked, and it keeps the inode number from being given to the new file, which would spoil
  // the comparison of st_ino.
  ASSERT_EQ(link(dir.file("target").c_str(), dir.file("other").c_str()), 0);
  struct stat before{}, after{};
  ASSERT_EQ(stat(dir.file("target").c_str(), &before), 0);
  ASSERT_EQ(run_palmdoc({"T", dir.file("in.txt"), dir.file("target")}).exit_code, 0);
  ASSERT_EQ(stat(dir.file("target").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(dir.file("other")), older_doc);

  // Everything above has been checked for any user by now. The skip leaves the test here because
  // the chown calls below need root.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  const uid_t other = testsupport::nobody_uid;
  struct Case {
    std::vector<std::string> args;  // the last one is replaced
    uid_t owner;
    gid_t group;
    int run_as;  // -1: as root
    uid_t expected_owner;
    gid_t expected_group;
  };
  const std::vector<Case> cases = {
      {{"T", dir.file("in.txt"), dir.file("o.pdb")}, other, other, -1, other, other},
      {{"-d", dir.file("in.pdb"), dir.file("o.txt")}, other, other, -1, other, other},
      {{"T", dir.file("in.txt"), dir.file("o.pdb")}, 0, 0, -1, 0, 0},
      // An ordinary user who may not give the file the group of the old one
      // still replaces it, as its own.
      {{"T", dir.file("in.txt"), dir.file("o.pdb")}, other, 0, testsupport::nobody_uid, other, other},
  };
  // The cases run this copy, as the place where the program was built may be closed to the
  // unprivileged user. It is made once, before the loop, and has to outlive every run.
  const testsupport::ReachableCopy program(PALMDOC_BINARY);
  for (const Case& c : cases) {
    const std::string& target = c.args.back();
    // The file to be replaced must be of the kind the run writes, a text for -d and a Doc file
    // otherwise, or the run would be refused without --force.
    const Bytes old = c.args.front() == "-d" ? testsupport::to_bytes("old") : older_doc;
    write_file(target, old);
    // Three cases use the same o.pdb, so owner, group and mode are set afresh each time instead of
    // being inherited from the run before.
    ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    ProgramRun run;
    run.program = program.path();
    run.args = c.args;
    run.run_as_uid = c.run_as;
    const ProgramResult r = testsupport::run_program(run);
    // Codes 125 and 127 are taken as signs that the run never started, the first from dropping
    // root rights, the second from launching the program. For a case run as root, 127 is not
    // excused and fails the check below. A skip ends the whole test, which costs nothing here
    // because the unprivileged case is the last one.
    if (r.exit_code == 125) GTEST_SKIP() << "cannot drop root rights here";
    if (r.exit_code == 127 && c.run_as >= 0) {
      GTEST_SKIP() << "the unprivileged user cannot start " << program.path()
                   << " (is the temporary directory closed to other users, or mounted noexec?)";
    }
    EXPECT_EQ(r.exit_code, 0) << target << " " << r.err;
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.expected_owner) << target << " as " << c.run_as;
    EXPECT_EQ(st.st_gid, c.expected_group) << target << " as " << c.run_as;
    EXPECT_EQ(st.st_mode & 07777, 0664u) << target;
    // A run that left the old file alone would pass the owner, group and mode checks, so the
    // contents have to have changed too.
    EXPECT_NE(read_file(target), old) << target;
  }
}

}  // namespace

namespace {

// Runs a shell command line (for redirections the test cannot set up as
// simply otherwise) and returns its exit status.
int shell(const std::string& command) {
  // Only the exit status comes back, so a command has to send whatever is to be examined into a
  // file. Callers put paths in single quotes, which copes with spaces but requires paths that
  // contain no single quote.
  testsupport::ProgramRun run;
  run.program = "/bin/sh";
  run.args = {"-c", command};
  return testsupport::run_program(run).exit_code;
}

TEST(Program, DevStdoutWritesToTheShellsDescriptorWithoutTruncatingIt) {
  ScratchDir dir;
  const std::string text = "appended text\n";
  write_file(dir.file("in.txt"), text);
  const std::string palmdoc = PALMDOC_BINARY;
  ASSERT_EQ(shell("'" + palmdoc + "' T '" + dir.file("in.txt") + "' '" + dir.file("d.pdb") + "'"), 0);

  // Decoding onto standard output opened for appending keeps what was there.
  write_file(dir.file("log.txt"), std::string("earlier lines\n"));
  ASSERT_EQ(shell("'" + palmdoc + "' -d '" + dir.file("d.pdb") + "' /dev/stdout >> '" + dir.file("log.txt") + "'"), 0);
  EXPECT_EQ(read_file(dir.file("log.txt")), testsupport::to_bytes("earlier lines\n" + text));

  // A Doc file appended after other bytes is still whole: its list is not
  // patched at the wrong place.
  write_file(dir.file("bundle"), std::string("HEAD"));
  ASSERT_EQ(shell("'" + palmdoc + "' T '" + dir.file("in.txt") + "' /dev/stdout >> '" + dir.file("bundle") + "'"), 0);
  // The record offsets in a Doc file count from its own start, not from that of the bundle. So the
  // bytes after the 4 of HEAD must equal a directly written file, dates aside.
  Bytes bundle = read_file(dir.file("bundle"));
  ASSERT_EQ(std::string(bundle.begin(), bundle.begin() + 4), "HEAD");
  Bytes appended(bundle.begin() + 4, bundle.end());
  Bytes direct = read_file(dir.file("d.pdb"));
  ASSERT_EQ(appended.size(), direct.size());
  std::fill(appended.begin() + 36, appended.begin() + 44, 0);
  std::fill(direct.begin() + 36, direct.begin() + 44, 0);
  EXPECT_EQ(appended, direct);

  // Once the list is patched, the shared offset stands after the Doc file
  // again, so what the shell writes next follows it instead of overwriting
  // its front.
  ASSERT_EQ(shell("{ '" + palmdoc + "' T '" + dir.file("in.txt") + "' /dev/stdout; printf TRAILER; } > '" +
                  dir.file("followed") + "'"),
            0);
  Bytes followed = read_file(dir.file("followed"));
  // The 7 bytes are the word TRAILER. If the program left the shared offset at the record list,
  // the word would land inside the Doc file and the total would be too short.
  ASSERT_EQ(followed.size(), direct.size() + 7);
  EXPECT_EQ(std::string(followed.end() - 7, followed.end()), "TRAILER");
  followed.resize(direct.size());
  std::fill(followed.begin() + 36, followed.begin() + 44, 0);
  EXPECT_EQ(followed, direct);

  // And /dev/fd/N names any descriptor the shell opened.
  ASSERT_EQ(shell("'" + palmdoc + "' -d '" + dir.file("d.pdb") + "' /dev/fd/5 5>>'" + dir.file("log.txt") + "'"), 0);
  // The text appears twice because this run appended to the log that the first decoding had
  // already extended.
  EXPECT_EQ(read_file(dir.file("log.txt")), testsupport::to_bytes("earlier lines\n" + text + text));
}

// Standard descriptors that the caller closed must not be taken by the files
// palmdoc opens: progress lines would land in the Doc file, the verbose
// header in the text, and decoded text in the input file.
TEST(Program, ClosedStandardDescriptorsDoNotMixStreamsIntoFiles) {
  ScratchDir dir;
  // 300000 bytes fill 74 records, so a verbose run prints plenty of progress that could end up in
  // the wrong file.
  const Bytes text = testsupport::text_like(300000, 12);
  write_file(dir.file("in.txt"), text);
  const std::string palmdoc = PALMDOC_BINARY;
  const auto quoted = [](const std::string& s) { return "'" + s + "'"; };
  // The reference is made with all standard descriptors open. It then serves both as the expected
  // encoding and as the input of the decoding cases.
  ASSERT_EQ(shell(quoted(palmdoc) + " T " + quoted(dir.file("in.txt")) + " " + quoted(dir.file("ref.pdb"))), 0);

  struct Case {
    std::string arguments;
    std::string closing;
    std::string output;  // the file that must hold exactly the expected result
  };
  // open returns the lowest free descriptor. With 1 and 2 closed, the first two files opened would
  // become standard output and standard error, and whatever is printed there would go into them.
  // Closing 0 and 2 moves the files to other numbers and so catches a guard that covers only one
  // of the arrangements.
  const std::vector<Case> cases = {
      {"-v T in.txt out.pdb", "1>&- 2>&-", "out.pdb"},
      {"-v T in.txt out.pdb", "0<&- 2>&-", "out.pdb"},
      {"-v -d ref.pdb out.txt", "1>&- 2>&-", "out.txt"},
      {"-v -d ref.pdb out.txt", "0<&- 2>&-", "out.txt"},
      {"-d ref.pdb", "1>&-", ""},  // decoded text with nowhere to go is dropped, not written into the input
  };
  for (const Case& c : cases) {
    // The cases share output names, so a good file left from the case before could hide a run that
    // wrote nothing.
    std::filesystem::remove(dir.file("out.pdb"));
    std::filesystem::remove(dir.file("out.txt"));
    // Read again for each case and compared after the run, since a run that took its input for
    // standard output or standard error would change this file. In the case with no output name
    // this is the check that matters.
    const Bytes reference_before = read_file(dir.file("ref.pdb"));
    EXPECT_EQ(shell("cd " + quoted(dir.path().string()) + " && " + quoted(palmdoc) + " " + c.arguments + " " + c.closing),
              0)
        << c.arguments << " " << c.closing;
    EXPECT_EQ(read_file(dir.file("ref.pdb")), reference_before) << c.arguments << " " << c.closing;
    if (c.output == "out.txt") {
      EXPECT_TRUE(read_file(dir.file("out.txt")) == text) << c.arguments << " " << c.closing;
    } else if (c.output == "out.pdb") {
      Bytes made = read_file(dir.file("out.pdb"));
      Bytes reference = read_file(dir.file("ref.pdb"));
      // Only the two dates may differ.
      if (made.size() == reference.size()) {
        // The dates are blanked only when the sizes agree; files of different length fail the
        // comparison below in any case, and a very short one has no bytes 36 to 43 to overwrite.
        std::fill(made.begin() + 36, made.begin() + 44, 0);
        std::fill(reference.begin() + 36, reference.begin() + 44, 0);
      }
      EXPECT_TRUE(made == reference) << c.arguments << " " << c.closing;
    }
  }
}

}  // namespace
