// Many files in one run (--output-dir): folders built here of books from
// palmdoc and from other writers, in several character sets, damaged ones,
// outputs that already exist and inputs that would write the same name.
// Every good file must come out exactly, every bad one must be reported,
// and the report must be read by jq.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/collection.h"
#include "cli/progress_line.h"
#include "support/doc_builder.h"
#include "support/run_program.h"
#include "support/test_support.h"

using namespace palmdoc::cli;

namespace {

using testsupport::Bytes;
using testsupport::DocBuilder;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::file_exists;
using testsupport::text_of_file;
using testsupport::to_bytes;
using testsupport::write_file;

ProgramResult run_in(const ScratchDir& dir, std::vector<std::string> args) {
  ProgramRun run = testsupport::palmdoc_run(std::move(args));
  run.working_directory = dir.path().string();
  return testsupport::run_program(run);
}

// The name in a Doc file's header.
std::string doc_title(const std::string& path) {
  const std::string bytes = text_of_file(path);
  return bytes.substr(0, bytes.find('\0'));
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string last_line(const std::string& text) {
  const std::size_t end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const std::size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A stored (uncompressed) book as another writer lays it out.
Bytes other_writer_book(const std::vector<std::string>& records, std::size_t record0_size,
                        std::vector<Bytes> trailing = {}) {
  DocBuilder b;
  b.creator = "TlDc";
  b.record0_size = record0_size;
  for (const std::string& r : records) b.text_records.push_back(to_bytes(r));
  b.trailing_records = std::move(trailing);
  return b.build();
}

struct MixedFolder {
  ScratchDir dir;
  std::map<std::string, std::string> good;  // input file -> the text it must decode to
  std::vector<std::string> bad;
  MixedFolder() {
    write_file(dir.file("source.txt"), std::string("A book palmdoc wrote itself.\nTwo lines of it.\n"));
    EXPECT_EQ(run_in(dir, {"Own", "source.txt", "own.pdb"}).exit_code, 0);
    good["own.pdb"] = "A book palmdoc wrote itself.\nTwo lines of it.\n";
    write_file(dir.file("other.pdb"), other_writer_book({"Another writer's ", "text, two records.\n"}, 24,
                                                        {testsupport::bookmark_record("Start", 0)}));
    good["other.pdb"] = "Another writer's text, two records.\n";
    DocBuilder uncounted;
    uncounted.record_count = 0;
    uncounted.text_records.push_back(to_bytes("Counted nowhere in record 0.\n"));
    write_file(dir.file("Upper.PDB"), uncounted.build());
    good["Upper.PDB"] = "Counted nowhere in record 0.\n";
    write_file(dir.file("not-a-book.pdb"), std::string("plain text that only looks like a book by its name\n"));
    bad.push_back("not-a-book.pdb");
    std::string cut = text_of_file(dir.file("own.pdb"));
    write_file(dir.file("cut.pdb"), cut.substr(0, 90));
    bad.push_back("cut.pdb");
    bad.push_back("missing.pdb");
  }
  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    for (const auto& [name, text] : good) args.push_back(name);
    args.insert(args.end(), bad.begin(), bad.end());
    return args;
  }
};

// Writes all of `bytes` to a descriptor, as far as its reader takes them.
void write_fully(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the reader went away
    done += static_cast<std::size_t>(n);
  }
}

// A named FIFO that, on a thread of its own, gives `bytes` to every reader
// that opens it and counts the openings: a program that reads its input
// once opens it once. After each delivery the feeder closes its end (the
// reader's end of file) and waits, through inotify, until the reader has
// closed the FIFO too, so that a reader still at its end of the text is
// never taken for a second one. A program that opened it a second time gets
// the bytes again instead of waiting for ever, so the count, not a hang,
// shows the fault.
class FifoFeeder {
 public:
  FifoFeeder(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {
    signal(SIGPIPE, SIG_IGN);
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    closes_ = inotify_init1(IN_CLOEXEC);
    if (closes_ < 0 || inotify_add_watch(closes_, path_.c_str(), IN_CLOSE_NOWRITE) < 0) {
      ADD_FAILURE() << "inotify on " << path_;
    }
    thread_ = std::thread([this] {
      feed();
      finished_ = true;
    });
  }
  ~FifoFeeder() {
    stop();
    if (closes_ >= 0) close(closes_);
  }
  // How many times a reader opened the FIFO; stops the feeding.
  int openings() {
    stop();
    return openings_;
  }

 private:
  void feed() {
    for (;;) {
      const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
      if (fd < 0) return;
      if (stopping_) {
        close(fd);
        return;
      }
      ++openings_;
      write_fully(fd, bytes_);
      close(fd);
      alignas(inotify_event) char events[4096];
      while (read(closes_, events, sizeof events) < 0 && errno == EINTR) {
      }
      if (stopping_) return;
    }
  }
  // Lets the feeding thread out of its wait for a reader (a reader of our
  // own, which takes whatever is still being written) or for a reader's
  // close (one more close).
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int nudge = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (nudge >= 0) close(nudge);
    char sink[4096];
    while (!finished_ && reader >= 0) {
      pollfd readable{reader, POLLIN, 0};
      poll(&readable, 1, 10);
      while (read(reader, sink, sizeof sink) > 0) {
      }
    }
    thread_.join();
    if (reader >= 0) close(reader);
  }

  std::string path_;
  std::string bytes_;
  int closes_ = -1;  // inotify: readers closing the FIFO
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> openings_{0};
};

// An unnamed pipe whose reading end a program gets as /dev/fd/N (what a
// shell's process substitution gives), fed from a thread of our own.
class PipeFeeder {
 public:
  explicit PipeFeeder(std::string bytes) : bytes_(std::move(bytes)) {
    signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    read_end_ = ends[0];
    write_end_ = ends[1];
    thread_ = std::thread([this] {
      write_fully(write_end_, bytes_);
      close(write_end_);
    });
  }
  ~PipeFeeder() { finish(); }
  int descriptor() const { return read_end_; }
  std::string path() const { return "/dev/fd/" + std::to_string(read_end_); }
  // Once the program has ended: our reading end closes, so a writer that
  // was not read to the end stops.
  void finish() {
    if (read_end_ >= 0) close(read_end_);
    read_end_ = -1;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::string bytes_;
  int read_end_ = -1;
  int write_end_ = -1;
  std::thread thread_;
};

// A text well past the 32 KiB in which the title is looked for, with a
// Gutenberg title near its start.
std::string long_text() {
  std::string text = "The Project Gutenberg eBook\n\nTitle: Through a Pipe\n\n";
  const testsupport::Bytes words = testsupport::text_like(135'000, 29);
  text.append(words.begin(), words.end());
  return text;
}

TEST(Collection, PipesAndFifosAreReadOnceAndConvertWhole) {
  ScratchDir dir;
  const std::string text = long_text();
  write_file(dir.file("plain.txt"), text);
  // The book every text here must encode to, and decode from: one run of
  // a single file, from a regular file.
  ASSERT_EQ(run_in(dir, {"Through a Pipe", "plain.txt", "plain.pdb"}).exit_code, 0);
  ASSERT_EQ(run_in(dir, {"-d", "plain.pdb", "expected.txt"}).exit_code, 0);
  const std::string expected = text_of_file(dir.file("expected.txt"));
  const std::string book = text_of_file(dir.file("plain.pdb"));
  ASSERT_GT(expected.size(), 100'000u);

  {  // Encoding a FIFO: the title comes from its head, the text whole.
    FifoFeeder fifo(dir.file("fifo.txt"), text);
    const ProgramResult r = run_in(dir, {"--output-dir=enc_fifo", "fifo.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fifo.openings(), 1);
    ASSERT_EQ(run_in(dir, {"-d", "enc_fifo/fifo.pdb", "enc_fifo.txt"}).exit_code, 0);
    EXPECT_EQ(text_of_file(dir.file("enc_fifo.txt")), expected);
    EXPECT_EQ(doc_title(dir.file("enc_fifo/fifo.pdb")), "Through a Pipe");
  }
  {  // Encoding a pipe named /dev/fd/N.
    PipeFeeder pipe(text);
    ProgramRun run = testsupport::palmdoc_run({"--output-dir=enc_pipe", pipe.path()});
    run.working_directory = dir.path().string();
    run.kept_descriptors = {pipe.descriptor()};
    const std::string written = "enc_pipe/" + encoded_file_name(pipe.path());
    const ProgramResult r = testsupport::run_program(run);
    pipe.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(run_in(dir, {"-d", written, "enc_pipe.txt"}).exit_code, 0);
    EXPECT_EQ(text_of_file(dir.file("enc_pipe.txt")), expected);
    EXPECT_EQ(doc_title(dir.file(written)), "Through a Pipe");
  }
  {  // Decoding a FIFO, with a report whose facts come from the same read.
    FifoFeeder fifo(dir.file("fifo.pdb"), book);
    const ProgramResult r = run_in(dir, {"-d", "--output-dir=dec_fifo", "--report=dec_fifo.json", "fifo.pdb"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fifo.openings(), 1);
    EXPECT_EQ(text_of_file(dir.file("dec_fifo/fifo.txt")), expected);
    const std::string report = text_of_file(dir.file("dec_fifo.json"));
    EXPECT_NE(report.find("\"input_bytes\":" + std::to_string(book.size()) + ","), std::string::npos) << report;
    EXPECT_NE(report.find("\"records\":"), std::string::npos) << report;
    EXPECT_EQ(report.find("\"records\":null"), std::string::npos) << report;
  }
  {  // Decoding a pipe named /dev/fd/N.
    PipeFeeder pipe(book);
    ProgramRun run = testsupport::palmdoc_run({"-d", "--output-dir=dec_pipe", "--report=dec_pipe.json", pipe.path()});
    run.working_directory = dir.path().string();
    run.kept_descriptors = {pipe.descriptor()};
    const std::string written = "dec_pipe/" + decoded_file_name(pipe.path());
    const ProgramResult r = testsupport::run_program(run);
    pipe.finish();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(text_of_file(dir.file(written)), expected);
  }
}

TEST(Collection, DecodesEveryGoodFileExactlyAndReportsEveryBadOne) {
  MixedFolder folder;
  std::vector<std::string> args = {"-d", "--output-dir=out"};
  for (const std::string& a : folder.arguments()) args.push_back(a);
  const ProgramResult r = run_in(folder.dir, args);
  for (const auto& [name, text] : folder.good) {
    EXPECT_EQ(text_of_file(folder.dir.file("out/" + decoded_file_name(name))), text) << name;
  }
  for (const std::string& name : folder.bad) {
    EXPECT_FALSE(file_exists(folder.dir.file("out/" + decoded_file_name(name)))) << name;
    EXPECT_NE(r.err.find("palmdoc: " + name + ": "), std::string::npos) << name << "\n" << r.err;
  }
  // The exit status of the first file given that failed: 6, not a Doc file.
  EXPECT_EQ(r.exit_code, 6) << r.err;
  EXPECT_EQ(last_line(r.err), "palmdoc: 3 done, 3 failed (1 cannot open, 1 not a Doc file, 1 reading failed), 0 skipped")
      << r.err;
  EXPECT_EQ(r.out, "");
  // One thread or many, the same texts.
  args.insert(args.begin(), "--jobs=1");
  args[2] = "--output-dir=one";
  EXPECT_EQ(run_in(folder.dir, args).exit_code, 6);
  for (const auto& [name, text] : folder.good) {
    EXPECT_EQ(text_of_file(folder.dir.file("one/" + decoded_file_name(name))), text) << name;
  }
}

TEST(Collection, DecodesCharacterSetsAndBookmarksAsOneRunWould) {
  ScratchDir dir;
  // "Привет" in CP1251 and "Grüße" in CP1252.
  write_file(dir.file("ru.pdb"), other_writer_book({"\xCF\xF0\xE8\xE2\xE5\xF2\n"}, 16,
                                                   {testsupport::bookmark_record("Here", 2)}));
  write_file(dir.file("de.pdb"), other_writer_book({"Gr\xFC\xDF" "e\n"}, 16));
  ASSERT_EQ(run_in(dir, {"-d", "--output-dir=ru", "--charset=UTF-8", "--palm-charset=CP1251", "--bookmarks",
                         "ru.pdb"})
                .exit_code,
            0);
  EXPECT_EQ(text_of_file(dir.file("ru/ru.txt")), "\xD0\x9F\xD1\x80<* Here *>\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n");
  ASSERT_EQ(run_in(dir, {"-d", "--output-dir=de", "--charset=UTF-8", "de.pdb"}).exit_code, 0);
  EXPECT_EQ(text_of_file(dir.file("de/de.txt")), "Gr\xC3\xBC\xC3\x9F" "e\n");
}

TEST(Collection, EncodedTitlesComeFromTheOptionTheGutenbergLineOrTheName) {
  ScratchDir dir;
  write_file(dir.file("moby.txt"), std::string("The Project Gutenberg eBook\r\n\r\nTitle: Moby Dick; Or,\r\n"
                                               "       The Whale\r\n\r\nAuthor: Herman Melville\r\n\r\nCall me Ishmael.\r\n"));
  write_file(dir.file("notes.v2.md"), std::string("A header further down.\nTitle:   Field notes  \n"));
  write_file(dir.file("plain.txt"), std::string("Just text.\n"));
  ASSERT_EQ(run_in(dir, {"--output-dir=books", "moby.txt", "notes.v2.md", "plain.txt"}).exit_code, 0);
  EXPECT_EQ(names_in(dir.file("books")), (std::vector<std::string>{"moby.pdb", "notes.v2.pdb", "plain.pdb"}));
  EXPECT_EQ(doc_title(dir.file("books/moby.pdb")), "Moby Dick; Or, The Whale");
  EXPECT_EQ(doc_title(dir.file("books/notes.v2.pdb")), "Field notes");
  EXPECT_EQ(doc_title(dir.file("books/plain.pdb")), "plain");
  ASSERT_EQ(run_in(dir, {"--output-dir=same", "--title=Shelf", "moby.txt", "plain.txt"}).exit_code, 0);
  EXPECT_EQ(doc_title(dir.file("same/moby.pdb")), "Shelf");
  EXPECT_EQ(doc_title(dir.file("same/plain.pdb")), "Shelf");
  // The books decode back to their texts.
  ASSERT_EQ(run_in(dir, {"-d", "-b", "--output-dir=back", "books/moby.pdb", "books/plain.pdb"}).exit_code, 0);
  // (Encoding made the line ends plain.)
  EXPECT_EQ(text_of_file(dir.file("back/moby.txt")),
            "The Project Gutenberg eBook\n\nTitle: Moby Dick; Or,\n       The Whale\n\nAuthor: Herman Melville\n\n"
            "Call me Ishmael.\n");
  EXPECT_EQ(text_of_file(dir.file("back/plain.txt")), "Just text.\n");
}

TEST(Collection, TwoInputsWithOneOutputNameAreRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("a"));
  std::filesystem::create_directories(dir.file("b"));
  write_file(dir.file("a/book.txt"), std::string("one\n"));
  write_file(dir.file("b/book.md"), std::string("two\n"));
  write_file(dir.file("first.txt"), std::string("first\n"));
  const ProgramResult r = run_in(dir, {"--output-dir=out", "first.txt", "a/book.txt", "b/book.md"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "palmdoc: a/book.txt and b/book.md would both write out/book.pdb; nothing is written\n");
  EXPECT_FALSE(file_exists(dir.file("out")));
  // Decoding likewise, and a directory is refused: there is no recursion.
  const ProgramResult d = run_in(dir, {"-d", "--output-dir=out", "a"});
  EXPECT_EQ(d.exit_code, 1);
  EXPECT_EQ(d.err, "palmdoc: a is a directory; give the files in it (directories are not searched)\n");
  EXPECT_FALSE(file_exists(dir.file("out")));
}

TEST(Collection, GuardsSkipOneFileAndTheOthersGoOn) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text a.\n"));
  write_file(dir.file("b.txt"), std::string("Text b.\n"));
  std::filesystem::create_directories(dir.file("books"));
  write_file(dir.file("books/b.pdb"), std::string("a text that is in the way\n"));
  const ProgramResult r = run_in(dir, {"--output-dir=books", "a.txt", "b.txt"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err,
            "palmdoc: b.txt: books/b.pdb exists and is not a Doc file; --force replaces it\n"
            "palmdoc: 1 done, 0 failed, 1 skipped (1 output exists and is not a Doc file)\n");
  EXPECT_EQ(text_of_file(dir.file("books/b.pdb")), "a text that is in the way\n");
  EXPECT_EQ(doc_title(dir.file("books/a.pdb")), "a");
  // Decoding would replace a Doc file with text, and a Doc file given as a
  // text to encode is skipped too.
  std::filesystem::create_directories(dir.file("texts"));
  std::filesystem::copy_file(dir.file("books/a.pdb"), dir.file("texts/a.txt"));
  const ProgramResult d = run_in(dir, {"-d", "--output-dir=texts", "books/a.pdb"});
  EXPECT_EQ(d.exit_code, 3);
  EXPECT_EQ(last_line(d.err), "palmdoc: 0 done, 0 failed, 1 skipped (1 output is a Doc file)");
  std::filesystem::copy_file(dir.file("books/a.pdb"), dir.file("c.txt"));
  const ProgramResult e = run_in(dir, {"--output-dir=again", "c.txt", "a.txt"});
  EXPECT_EQ(e.exit_code, 1);
  EXPECT_EQ(last_line(e.err), "palmdoc: 1 done, 0 failed, 1 skipped (1 already a Doc file)");
  // --force replaces them.
  EXPECT_EQ(run_in(dir, {"--force", "--output-dir=books", "a.txt", "b.txt"}).exit_code, 0);
  EXPECT_EQ(doc_title(dir.file("books/b.pdb")), "b");
  EXPECT_EQ(run_in(dir, {"-d", "--force", "--output-dir=texts", "books/a.pdb"}).exit_code, 0);
  EXPECT_EQ(text_of_file(dir.file("texts/a.txt")), "Text a.\n");
}

// The compression type a Doc file's record 0 names (1 stored, 2 Doc).
int compression_of(const std::string& path) {
  const std::string bytes = text_of_file(path);
  if (bytes.size() < 86) return -1;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const std::size_t record0 = (std::size_t{byte(78)} << 24) | (byte(79) << 16) | (byte(80) << 8) | byte(81);
  if (record0 + 2 > bytes.size()) return -1;
  return (byte(record0) << 8) | byte(record0 + 1);
}

TEST(Collection, FileNamedLikeAnOptionIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  for (const char* name : {"-c.txt", "-dash.txt", "a.txt", "\\c.txt"}) write_file(dir.file(name), std::string("Text.\n"));
  const std::vector<std::string> before = names_in(dir.path().string());
  const struct {
    std::vector<std::string> args;
    std::string culprit;
  } refused[] = {
      {{"--output-dir=books", "-c.txt", "a.txt"}, "-c.txt"},
      {{"--output-dir=books", "a.txt", "-dash.txt"}, "-dash.txt"},
      {{"-d", "--output-dir=books", "-dash.txt"}, "-dash.txt"},
      {{"--output-dir=books", "-vz", "a.txt"}, "-vz"},
      {{"--output-dir=books", "-", "a.txt"}, "-"},
      {{"--output-dir=books", "-k1x", "a.txt"}, "-k1x"},
      {{"--output-dir=books", "-1.txt", "a.txt"}, "-1.txt"},
  };
  for (const auto& c : refused) {
    const ProgramResult r = run_in(dir, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.culprit;
    EXPECT_EQ(r.err, "palmdoc: " + c.culprit + ": not an option; put -- before file names that start with -\n");
    EXPECT_EQ(names_in(dir.path().string()), before) << c.culprit;
  }
  // After "--" they are files, and a backslash starts a file name anyway;
  // none of them is read as -c.
  const ProgramResult r = run_in(dir, {"--output-dir=books", "\\c.txt", "--", "-c.txt", "-dash.txt", "a.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(names_in(dir.file("books")), (std::vector<std::string>{"-c.pdb", "-dash.pdb", "\\c.pdb", "a.pdb"}));
  for (const std::string& name : names_in(dir.file("books"))) EXPECT_EQ(compression_of(dir.file("books/" + name)), 2) << name;
  // Options written exactly as palmdoc knows them still are options.
  const ProgramResult stored = run_in(dir, {"--output-dir=stored", "-c", "-C", "-k12", "-e", "a.txt"});
  EXPECT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_EQ(compression_of(dir.file("stored/a.pdb")), 1);
}

TEST(Collection, OptionsOfManyFilesNeedOutputDir) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text.\n"));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--title=T", "T", "a.txt", "a.pdb"}, "palmdoc: The --title option works only with --output-dir=DIR, which writes many files at once.\n"},
      {{"--jobs=2", "-d", "a.pdb"}, "palmdoc: The --jobs option works only with --output-dir=DIR, which writes many files at once.\n"},
      {{"--report=r", "-d", "a.pdb"}, "palmdoc: The --report option works only with --output-dir=DIR, which writes many files at once.\n"},
      {{"--output-dir=o", "--jobs=0", "a.txt"}, "palmdoc: The --jobs option needs a whole number of 1 or more: --jobs=N.\n"},
      {{"--output-dir=", "a.txt"}, "palmdoc: The --output-dir option needs a directory: --output-dir=DIR.\n"},
      {{"--output-dir=o", "--info", "a.pdb"}, "palmdoc: The --output-dir option works only when decoding or encoding, not with --info.\n"},
      {{"-d", "--output-dir=o", "--title=T", "a.pdb"}, "palmdoc: The --title option works only when encoding.\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r = run_in(dir, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(names_in(dir.path().string()), (std::vector<std::string>{"a.txt"}));
  // Without --output-dir a fourth file is still a usage error.
  EXPECT_EQ(run_in(dir, {"T", "a.txt", "a.pdb", "b.pdb"}).err.rfind("usage: palmdoc", 0), 0u);
}

TEST(Collection, ReportThatCannotBeWrittenWholeFailsTheRunAndTheBooksStay) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text a.\n"));
  write_file(dir.file("b.txt"), std::string("Text b.\n"));
  const ProgramResult r = run_in(dir, {"--output-dir=books", "--report=/dev/full", "a.txt", "b.txt"});
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_NE(r.err.find("palmdoc: /dev/full: writing failed"), std::string::npos) << r.err;
  EXPECT_EQ(doc_title(dir.file("books/a.pdb")), "a");
  EXPECT_EQ(doc_title(dir.file("books/b.pdb")), "b");
}

TEST(Collection, ExitStatusIsThatOfTheFirstFileGivenThatFailed) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text a.\n"));
  write_file(dir.file("pic.png"), std::string("\x89PNG\r\n\x1A\n", 8));
  ASSERT_EQ(run_in(dir, {"Book", "a.txt", "book.pdb"}).exit_code, 0);
  const struct {
    std::vector<std::string> files;
    int exit_code;
  } cases[] = {
      {{"a.txt", "book.pdb", "pic.png", "missing.txt"}, 1},  // already a Doc file
      {{"missing.txt", "pic.png", "book.pdb", "a.txt"}, 2},  // cannot open
      {{"pic.png", "missing.txt", "a.txt", "book.pdb"}, 4},  // not a text file
  };
  int run = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--output-dir=out" + std::to_string(run++)};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const ProgramResult r = run_in(dir, args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(last_line(r.err), "palmdoc: 1 done, 2 failed (1 cannot open, 1 not a text file), 1 skipped (1 already a Doc file)");
  }
  // A report that could not be written outranks every file.
  const ProgramResult r = run_in(dir, {"--output-dir=full", "--report=/dev/full", "book.pdb", "a.txt"});
  EXPECT_EQ(r.exit_code, 5) << r.err;
}

TEST(Collection, ReportIsJudgedByTheFileItNamesBeforeAnythingIsMade) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text a.\n"));
  std::filesystem::create_directories(dir.file("shelf"));
  std::filesystem::create_directory_symlink("shelf", dir.file("alias"));
  const std::string outputs = "palmdoc: the report {} is one of the outputs; nothing is written\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // "{}" stands for the report's path
  } cases[] = {
      {{"--output-dir=o3", "--report=o3/./a.pdb", "a.txt"}, 1, outputs},
      {{"--output-dir=o3", "--report=o3/../o3/a.pdb", "a.txt"}, 1, outputs},
      {{"--output-dir=shelf", "--report=alias/a.pdb", "a.txt"}, 1, outputs},
      {{"--output-dir=o3", "--report=./a.txt", "a.txt"}, 1,
       "palmdoc: the report {} is one of the inputs; nothing is written\n"},
      {{"--output-dir=o3", "--report=nodir/r.json", "a.txt"}, 3,
       "palmdoc: can not open {} for output\npalmdoc: {}: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const std::string report = c.args[1].substr(std::string("--report=").size());
    std::string err = c.err;
    for (std::size_t at; (at = err.find("{}")) != std::string::npos;) err.replace(at, 2, report);
    const ProgramResult r = run_in(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << report;
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(names_in(dir.path().string()), (std::vector<std::string>{"a.txt", "alias", "shelf"})) << report;
    EXPECT_EQ(names_in(dir.file("shelf")), std::vector<std::string>{}) << report;
  }
  // The folder of the outputs, which the run makes, may hold the report.
  const ProgramResult r = run_in(dir, {"--output-dir=made", "--report=made/r.json", "a.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(names_in(dir.file("made")), (std::vector<std::string>{"a.pdb", "r.json"}));
  EXPECT_NE(text_of_file(dir.file("made/r.json")).find("\"outcome\":\"done\""), std::string::npos);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Collection, EachMessageNamesItsFileOnceInOneSentence) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("mixed_in"));
  write_file(dir.file("mixed_in/caf.txt"), std::string("Un caf\xC3\xA9 au port.\n"));
  write_file(dir.file("mixed_in/src.txt"), std::string("To be, or not to be.\n"));
  ASSERT_EQ(run_in(dir, {"Hamlet", "mixed_in/src.txt", "mixed_in/hamlet.pdb"}).exit_code, 0);
  write_file(dir.file("notbook.pdb"), std::string("plain text with a book's name\n"));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // every line but the summary, in argument order (one job)
  } cases[] = {
      {{"--charset=auto", "--output-dir=a", "mixed_in/caf.txt", "mixed_in/hamlet.pdb", "missing.txt"},
       {"palmdoc: mixed_in/caf.txt: the character set looks like UTF-8",
        "palmdoc: mixed_in/hamlet.pdb: already a Doc file; palmdoc -d decodes it (--force encodes it as text)",
        "palmdoc: missing.txt: can not open it for input: No such file or directory"}},
      {{"--output-dir=b", "mixed_in/caf.txt"},
       {"palmdoc: mixed_in/caf.txt: note: the text is UTF-8; Palm readers will show its 1 non-ASCII character "
        "wrongly. Convert them with --charset=UTF-8 (or --book)."}},
      {{"-d", "--output-dir=c", "notbook.pdb", "mixed_in/hamlet.pdb"}, {"palmdoc: notbook.pdb: not a Doc file"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--jobs=1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult r = run_in(dir, args);
    std::vector<std::string> lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    lines.pop_back();  // the summary
    EXPECT_EQ(lines, c.lines) << r.err;
  }
}

TEST(Collection, FileThatIsNotTextIsRefusedWhereItsKindIsGuessed) {
  using namespace std::string_literals;
  // A 69-byte PNG: signature, IHDR, IDAT and IEND chunks.
  const std::string png = "\x89PNG\r\n\x1A\n"
                          "\0\0\0\x0DIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1F\x15\xC4\x89"
                          "\0\0\0\x0CIDAT\x08\xD7\x63\xF8\xCF\xC0\xF0\x1F\0\x05\0\x01\xFF\x89\x99\x3D"
                          "\0\0\0\0IEND\xAE\x42\x60\x82"s;
  ASSERT_EQ(png.size(), 69u);
  const struct {
    const char* name;
    std::string bytes;
  } binaries[] = {
      {"pixel.png", png},
      {"notes.txt.gz", "\x1F\x8B\x08\x08" "1234" "\x02\x03notes.txt"},
      {"tool", "\x7F" "ELF\x02\x01\x01"},
      {"book.epub", "PK\x03\x04\x14\x06\x08\x08mimetype"},
      {"paper.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\n"},
      {"nul.txt", "Some text\0then a NUL byte.\n"s},
  };
  ScratchDir dir;
  write_file(dir.file("plain.txt"), std::string("A text among them.\n"));
  std::vector<std::string> args = {"--output-dir=books", "plain.txt"};
  for (const auto& b : binaries) {
    write_file(dir.file(b.name), b.bytes);
    args.push_back(b.name);
  }
  // Over many files, with or without a character set named.
  for (const char* charset : {"", "--charset=ISO-8859-1"}) {
    std::vector<std::string> run_args = args;
    if (*charset != '\0') run_args.insert(run_args.begin(), charset);
    run_args.insert(run_args.begin(), "--jobs=1");
    const ProgramResult r = run_in(dir, run_args);
    EXPECT_EQ(r.exit_code, 4) << charset;
    std::vector<std::string> expected;
    for (const auto& b : binaries) expected.push_back("palmdoc: " + std::string(b.name) + ": not a text file");
    expected.push_back("palmdoc: 1 done, 6 failed (6 not a text file), 0 skipped");
    EXPECT_EQ(lines_of(r.err), expected) << charset;
    EXPECT_EQ(names_in(dir.file("books")), std::vector<std::string>{"plain.pdb"}) << charset;
    std::filesystem::remove_all(dir.file("books"));
  }
  // One file whose character set is guessed: --charset=auto, or --book.
  for (const auto& b : binaries) {
    for (const char* guessing : {"--charset=auto", "--book"}) {
      const ProgramResult r = run_in(dir, {guessing, "T", b.name, "out.pdb"});
      EXPECT_EQ(r.exit_code, 4) << b.name << " " << guessing;
      EXPECT_EQ(r.err, "palmdoc: " + std::string(b.name) + " is not a text file\n");
      EXPECT_FALSE(file_exists(dir.file("out.pdb"))) << b.name;
    }
  }
  // A large file, whose guess reads it in two halves side by side, is
  // judged by its start all the same: NUL bytes are valid UTF-8.
  std::string large = "A NUL\0 at the start.\n"s;
  large.append(3 * 1024 * 1024, 'a');
  large.push_back('\n');
  write_file(dir.file("large.txt"), large);
  for (const char* guessing : {"--charset=auto", "--book"}) {
    const ProgramResult r = run_in(dir, {guessing, "T", "large.txt", "out.pdb"});
    EXPECT_EQ(r.exit_code, 4) << guessing;
    EXPECT_EQ(r.err, "palmdoc: large.txt is not a text file\n") << guessing;
    EXPECT_FALSE(file_exists(dir.file("out.pdb"))) << guessing;
  }
  // Without a guess, one file is copied byte for byte as it always was.
  const ProgramResult copied = run_in(dir, {"-b", "T", "pixel.png", "pixel.pdb"});
  EXPECT_EQ(copied.exit_code, 0) << copied.err;
  ASSERT_EQ(run_in(dir, {"-d", "pixel.pdb", "pixel.back"}).exit_code, 0);
  EXPECT_EQ(text_of_file(dir.file("pixel.back")), png);
}

TEST(Collection, ReportGivesThePathsThatAreNotUtf8InHexadecimalToo) {
  ScratchDir dir;
  const std::string odd = "odd\x01\xFF.txt";
  write_file(dir.file(odd), std::string("Text.\n"));
  write_file(dir.file("plain.txt"), std::string("Text.\n"));
  const ProgramResult r = run_in(dir, {"--jobs=1", "--output-dir=books", "--report=-", odd, "plain.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_NE(lines[0].find("\"path\":\"odd\\u0001\xEF\xBF\xBD.txt\",\"path_hex\":\"6F646401FF2E747874\","),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("\"output_hex\":\"626F6F6B732F6F646401FF2E706462\","), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].find("_hex"), std::string::npos) << lines[1];
  EXPECT_EQ(text_of_file(dir.file("books/odd\x01\xFF.pdb")).substr(0, 5), "odd\x01\xFF");
}

std::string jq_program() {
  for (const char* path : {"/usr/bin/jq", "/usr/local/bin/jq", "/bin/jq"}) {
    if (file_exists(path)) return path;
  }
  return {};
}

TEST(Collection, ReportHasALineForEveryInputThatJqReads) {
  const std::string jq = jq_program();
  if (jq.empty()) GTEST_SKIP() << "jq is not installed";
  MixedFolder folder;
  // A name with a control byte and a byte that is not UTF-8.
  const std::string odd = "odd\x01\xFF.pdb";
  std::filesystem::copy_file(folder.dir.file("own.pdb"), folder.dir.file(odd));
  std::vector<std::string> args = {"-d", "--output-dir=out", "--report=report.json", odd};
  for (const std::string& a : folder.arguments()) args.push_back(a);
  const ProgramResult r = run_in(folder.dir, args);
  EXPECT_EQ(r.exit_code, 6);
  ProgramRun query;
  query.program = jq;
  query.args = {"-r", "[.path, .output, .outcome, .exit_code, (.reason // \"-\"), .input_bytes, "
                      "(.output_bytes // \"-\"), (.records // \"-\"), (.bookmarks // \"-\"), (.seconds >= 0), "
                      "(.message | length > 0)] | @tsv",
                folder.dir.file("report.json")};
  const ProgramResult q = testsupport::run_program(query);
  ASSERT_EQ(q.exit_code, 0) << q.err;
  std::vector<std::string> lines;
  std::istringstream in(q.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  const std::string own_size = std::to_string(std::filesystem::file_size(folder.dir.file("own.pdb")));
  const std::string other_size = std::to_string(std::filesystem::file_size(folder.dir.file("other.pdb")));
  const std::string not_book_size = std::to_string(std::filesystem::file_size(folder.dir.file("not-a-book.pdb")));
  const std::string upper_size = std::to_string(std::filesystem::file_size(folder.dir.file("Upper.PDB")));
  const std::vector<std::string> expected = {
      "Upper.PDB\tout/Upper.txt\tdone\t0\t-\t" + upper_size + "\t29\t1\t0\ttrue\tfalse",
      "cut.pdb\tout/cut.txt\tfailed\t4\treading failed\t90\t-\t-\t-\ttrue\ttrue",
      "missing.pdb\tout/missing.txt\tfailed\t2\tcannot open\t0\t-\t-\t-\ttrue\ttrue",
      "not-a-book.pdb\tout/not-a-book.txt\tfailed\t6\tnot a Doc file\t" + not_book_size + "\t-\t-\t-\ttrue\ttrue",
      "odd\x01\xEF\xBF\xBD.pdb\tout/odd\x01\xEF\xBF\xBD.txt\tdone\t0\t-\t" + own_size + "\t46\t1\t0\ttrue\tfalse",
      "other.pdb\tout/other.txt\tdone\t0\t-\t" + other_size + "\t36\t2\t1\ttrue\tfalse",
      "own.pdb\tout/own.txt\tdone\t0\t-\t" + own_size + "\t46\t1\t0\ttrue\tfalse",
  };
  EXPECT_EQ(lines, expected) << q.out;
  // --report=- writes the same lines on standard output, nothing else.
  args[1] = "--output-dir=out2";
  args[2] = "--report=-";
  const ProgramResult s = run_in(folder.dir, args);
  query.args = {"-s", "length"};
  query.input = s.out;
  EXPECT_EQ(testsupport::run_program(query).out, "7\n");
}

// With --book each file's Palm character set is chosen from its own
// letters: -v names it under the file's name, and the report gives it.
TEST(Collection, EachBookGetsThePalmCharsetOfItsOwnScript) {
  ScratchDir dir;
  write_file(dir.file("ru.txt"), std::string("Лодки вернулись поздно вечером, и женщины долго стояли на причале.\n"));
  write_file(dir.file("ja.txt"), std::string("船が遅く帰ってきた。女たちは籠を持って岸壁に立っていた。\n"));
  write_file(dir.file("en.txt"), std::string("The boats came home late, and the women waited on the caf\xC3\xA9 terrace.\n"));
  const ProgramResult r =
      run_in(dir, {"-v", "--book", "--output-dir=out", "--report=report.json", "ru.txt", "ja.txt", "en.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::map<std::string, std::string> expected = {{"ru.txt", "CP1251"}, {"ja.txt", "CP932"}, {"en.txt", "CP1252"}};
  for (const auto& [name, palm] : expected) {
    EXPECT_NE(r.err.find("palmdoc: " + name + ": the Palm character set chosen from the text's letters is " + palm),
              std::string::npos)
        << r.err;
  }
  std::istringstream report(text_of_file(dir.file("report.json")));
  std::size_t lines = 0;
  for (std::string line; std::getline(report, line); ++lines) {
    const std::size_t at = line.find("\"path\":\"");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string name = line.substr(at + 8, line.find('"', at + 8) - (at + 8));
    ASSERT_EQ(expected.count(name), 1u) << line;
    EXPECT_NE(line.find("\"palm_charset\":\"" + expected.at(name) + "\""), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 3u);
}

TEST(ProgressLine, SaysFilesBytesRateAndFailures) {
  ProgressCounts counts;
  counts.done = 120;
  counts.total = 2000;
  counts.bytes = 23'400'000;
  EXPECT_EQ(progress_text("palmdoc", counts, 2.0), "palmdoc: 120/2000 files, 23.4 MB, 11.7 MB/s");
  counts.failed = 2;
  EXPECT_EQ(progress_text("palmdoc", counts, 0.0), "palmdoc: 120/2000 files, 23.4 MB, 2 failed");
  EXPECT_TRUE(shows_progress(true, false));
  EXPECT_FALSE(shows_progress(true, true));
  EXPECT_FALSE(shows_progress(false, false));
}

TEST(ProgressLine, RedrawsAtMostTenTimesASecond) {
  RedrawClock clock;
  const auto t0 = RedrawClock::Clock::time_point{} + std::chrono::seconds(5);
  EXPECT_TRUE(clock.due(t0));
  EXPECT_FALSE(clock.due(t0 + std::chrono::milliseconds(99)));
  EXPECT_TRUE(clock.due(t0 + std::chrono::milliseconds(100)));
  EXPECT_FALSE(clock.due(t0 + std::chrono::milliseconds(150)));
  EXPECT_TRUE(clock.due(t0 + std::chrono::milliseconds(250)));
}

// The program with standard error on a pseudo-terminal of the kind `term`
// names (TERM) and `columns` wide (0: the terminal does not say): what it
// draws there.
std::string standard_error_on_terminal(const ScratchDir& dir, const std::vector<std::string>& args,
                                       const char* term = "xterm", unsigned short columns = 0) {
  testsupport::ArgumentVector argv("palmdoc", args);
  int master = -1;
  struct winsize size{};
  size.ws_col = columns;
  size.ws_row = columns == 0 ? 0 : 24;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return "forkpty failed";
  if (child == 0) {
    setenv("TERM", term, 1);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    execv(PALMDOC_BINARY, argv.data());
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has gone
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  return seen;
}

TEST(ProgressLine, DrawnOnATerminalOnlyAndErasedForTheSummary) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text a.\n"));
  write_file(dir.file("b.txt"), std::string("Text b.\n"));
  const std::string terminal = standard_error_on_terminal(dir, {"--output-dir=t", "a.txt", "b.txt"});
  EXPECT_NE(terminal.find("\r\033[Kpalmdoc: 1/2 files, 0.0 MB"), std::string::npos) << terminal;
  // The summary comes on a cleared line (the terminal turns \n into \r\n).
  EXPECT_NE(terminal.find("\r\033[Kpalmdoc: 2 done, 0 failed, 0 skipped\r\n"), std::string::npos) << terminal;
  // Not on a pipe, and not with -v.
  const ProgramResult piped = run_in(dir, {"--output-dir=p", "a.txt", "b.txt"});
  EXPECT_EQ(piped.err, "palmdoc: 2 done, 0 failed, 0 skipped\n");
  const std::string verbose = standard_error_on_terminal(dir, {"-v", "--output-dir=v", "a.txt", "b.txt"});
  EXPECT_EQ(verbose.find("files,"), std::string::npos) << verbose;
}

TEST(ProgressLine, StaysOffADumbTerminalAndFitsTheWidth) {
  ScratchDir dir;
  write_file(dir.file("a.txt"), std::string("Text a.\n"));
  write_file(dir.file("b.txt"), std::string("Text b.\n"));
  const std::string dumb = standard_error_on_terminal(dir, {"--output-dir=d", "a.txt", "b.txt"}, "dumb");
  EXPECT_EQ(dumb.find("files,"), std::string::npos) << dumb;
  EXPECT_EQ(dumb.find("\033["), std::string::npos) << dumb;
  EXPECT_NE(dumb.find("palmdoc: 2 done, 0 failed, 0 skipped"), std::string::npos) << dumb;
  // 20 columns: the line keeps 19 of them, so that it never wraps.
  const std::string narrow = standard_error_on_terminal(dir, {"--output-dir=n", "a.txt", "b.txt"}, "xterm", 20);
  EXPECT_NE(narrow.find("\r\033[Kpalmdoc: 1/2 files,\r\033[K"), std::string::npos) << narrow;
}

// What a ProgressLine writes, drawn into memory.
class DrawnLines {
 public:
  DrawnLines() : stream_(open_memstream(&buffer_, &size_)) {}
  ~DrawnLines() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

TEST(ProgressLine, RedrawsInPlaceAndStepsAsideForMessages) {
  const auto t0 = RedrawClock::Clock::time_point{} + std::chrono::seconds(5);
  const auto later = t0 + std::chrono::seconds(1);
  DrawnLines drawn;
  ProgressLine line(drawn.stream(), true, 12);
  line.update(t0, [] { return std::string("palmdoc: 1/3 files"); });
  line.update(t0 + std::chrono::milliseconds(10), [] {
    ADD_FAILURE() << "a redraw too soon makes no text";
    return std::string();
  });
  line.message("palmdoc: b.txt: not a text file\n");
  line.update(later, [] { return std::string("caf\xC3\xA9 \xC3\xA9t\xC3\xA9 caf\xC3\xA9"); });
  line.finish();
  EXPECT_EQ(drawn.text(),
            "\r\033[Kpalmdoc: 1/"                     // 11 of 12 columns
            "\r\033[Kpalmdoc: b.txt: not a text file\n"  // the message on a cleared line
            "\r\033[Kcaf\xC3\xA9 \xC3\xA9t\xC3\xA9 ca"      // 11 characters, none cut in two
            "\r\033[K");
  // Not shown: the messages alone, as they are.
  DrawnLines plain;
  ProgressLine off(plain.stream(), false, 80);
  off.update(t0, [] { return std::string("palmdoc: 1/3 files"); });
  off.message("palmdoc: b.txt: not a text file\n");
  off.finish();
  EXPECT_EQ(plain.text(), "palmdoc: b.txt: not a text file\n");
  EXPECT_FALSE(shows_progress(true, false, "dumb"));
  EXPECT_TRUE(shows_progress(true, false, "xterm-256color"));
}

}  // namespace
