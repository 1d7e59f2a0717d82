// Symbolic links as the output: which ones the program follows to the file it
// replaces, and which it refuses, leaving every file and link as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/test_support.h"


namespace {

using testsupport::Bytes;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ScratchDir;
using testsupport::read_file;
using testsupport::write_file;

const std::string source_text = "a text for the links\n";

// Every entry under the directory, by its relative path: a file's bytes, a
// link's target, or a mark for a directory.
std::map<std::string, Bytes> snapshot(const ScratchDir& dir) {
  std::map<std::string, Bytes> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string name = e.path().lexically_relative(dir.path()).string();
    const auto type = e.symlink_status().type();
    if (type == std::filesystem::file_type::symlink) {
      entries[name] = testsupport::to_bytes("-> " + std::filesystem::read_symlink(e.path()).string());
    } else if (type == std::filesystem::file_type::directory) {
      entries[name] = testsupport::to_bytes("directory");
    } else {
      entries[name] = read_file(e.path().string());
    }
  }
  return entries;
}

// A Doc file of the source text and the text itself, in `dir`.
void lay_out_inputs(const ScratchDir& dir) {
  write_file(dir.file("in.txt"), source_text);
  ASSERT_EQ(chmod(dir.file("in.txt").c_str(), 0644), 0);
  ASSERT_EQ(testsupport::run_palmdoc({"Book", dir.file("in.txt"), dir.file("book.pdb")}).exit_code, 0);
  ASSERT_EQ(chmod(dir.file("book.pdb").c_str(), 0644), 0);
}

// A loop of links cannot be opened, as open(2) says.
std::string cannot_open(const std::string& path) {
  return "palmdoc: can not open " + path + " for output\npalmdoc: " + path + ": Too many levels of symbolic links\n";
}

std::string not_following(const std::string& link) {
  return "palmdoc: " + link + " is a symbolic link in a shared directory; not following it\n";
}

// A chain of `count` links name0 -> name1 -> ... -> name<count-1> -> end.
void make_chain(const ScratchDir& dir, const std::string& name, int count, const std::string& end) {
  for (int i = 0; i < count; ++i) {
    const std::string next = i + 1 < count ? name + std::to_string(i + 1) : end;
    ASSERT_EQ(symlink(next.c_str(), dir.file(name + std::to_string(i)).c_str()), 0);
  }
}

// Links that a lookup cannot follow to the end (a loop, or more links in a
// row than a lookup follows) cannot be opened, as open(2) says ELOOP: the
// run fails and every link stays as it was, instead of the first link being
// replaced by a regular file. Links that do lead somewhere, even where
// nothing exists yet, are followed and the file at their end is written.
TEST(OutputLinks, LoopsFailAndChainsThatEndAreFollowed) {
  ScratchDir dir;
  lay_out_inputs(dir);
  ASSERT_EQ(symlink("self", dir.file("self").c_str()), 0);
  ASSERT_EQ(symlink("lb", dir.file("la").c_str()), 0);
  ASSERT_EQ(symlink("la", dir.file("lb").c_str()), 0);
  make_chain(dir, "long", 41, "long-end.pdb");
  make_chain(dir, "most", 40, "most-end.pdb");
  ASSERT_EQ(std::filesystem::create_directory(dir.file("sub")), true);
  ASSERT_EQ(symlink("sub/hop", dir.file("dangling").c_str()), 0);
  ASSERT_EQ(symlink("../hop-end.pdb", dir.file("sub/hop").c_str()), 0);

  // Refused: neither converter writes anything anywhere.
  for (const std::string link : {"self", "la", "lb", "long0"}) {
    const auto before = snapshot(dir);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"T", dir.file("in.txt"), dir.file(link)},
          std::vector<std::string>{"-d", dir.file("book.pdb"), dir.file(link)}}) {
      const ProgramResult r = testsupport::run_palmdoc(args);
      EXPECT_EQ(r.exit_code, 3) << args[0] << " " << link;
      EXPECT_EQ(r.err, cannot_open(dir.file(link))) << args[0] << " " << link;
      EXPECT_EQ(snapshot(dir), before) << args[0] << " " << link;
    }
  }

  // Followed: the file at the end of the chain is made, the links stay links.
  const std::vector<std::pair<std::string, std::string>> followed = {
      {"most0", "most-end.pdb"},    // 40 links, as many as a lookup follows
      {"dangling", "hop-end.pdb"},  // through a link in another directory, to no file yet
  };
  for (const auto& [link, end] : followed) {
    auto before = snapshot(dir);
    const ProgramResult r = testsupport::run_palmdoc({"T", dir.file("in.txt"), dir.file(link)});
    EXPECT_EQ(r.exit_code, 0) << link << " " << r.err;
    EXPECT_EQ(testsupport::run_palmdoc({"-d", dir.file(end)}).out, source_text) << link;
    auto after = snapshot(dir);
    EXPECT_EQ(after.erase(end), 1u) << link;
    EXPECT_EQ(after, before) << link;
  }
}

// A link in a sticky directory that everyone may write to (/tmp, say) is
// followed only when it belongs to whoever runs the program or to the
// directory's owner; otherwise anyone could plant one there to make root
// write wherever it points. Elsewhere any link is followed.
TEST(OutputLinks, LinkInSharedDirectoryIsFollowedOnlyForItsOwnerOrTheDirectorysOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "links owned by other users can only be made as root";
  const uid_t nobody = testsupport::nobody_uid;
  const uid_t third = nobody - 1;  // a user that neither runs the program nor owns the directory
  struct Case {
    const char* what;
    mode_t mode;       // of the directory holding the link
    uid_t dir_owner;
    uid_t link_owner;
    int run_as;        // -1: as root
    bool followed;
  };
  const std::vector<Case> cases = {
      {"another user's link in root's shared directory", 01777, 0, nobody, -1, false},
      {"a third user's link in another user's shared directory", 01777, nobody, third, -1, false},
      {"the caller's own link", 01777, 0, 0, -1, true},
      {"the directory owner's link", 01777, nobody, nobody, -1, true},
      {"another user's link in a directory without the sticky bit", 0777, 0, nobody, -1, true},
      {"another user's link in a sticky directory not everyone may write to", 01775, 0, nobody, -1, true},
      {"an unprivileged caller's own link", 01777, 0, nobody, static_cast<int>(nobody), true},
      {"root's link in root's shared directory, for an unprivileged caller", 01777, 0, 0,
       static_cast<int>(nobody), true},
      {"a third user's link, for an unprivileged caller", 01777, 0, third, static_cast<int>(nobody), false},
  };
  const testsupport::ReachableCopy program(PALMDOC_BINARY);
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    lay_out_inputs(dir);
    // The links lead out of the shared directory into one where the caller may write.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("dest")));
    ASSERT_EQ(chmod(dir.file("dest").c_str(), 0777), 0);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("shared")));
    ASSERT_EQ(chown(dir.file("shared").c_str(), c.dir_owner, 0), 0);
    ASSERT_EQ(chmod(dir.file("shared").c_str(), c.mode), 0);
    struct Run {
      std::vector<std::string> args;
      std::string link;
      std::string end;  // where the link leads, relative to the scratch directory
    };
    const std::vector<Run> runs = {
        {{"T", dir.file("in.txt"), dir.file("shared/to-doc")}, dir.file("shared/to-doc"), "dest/out.pdb"},
        {{"-d", dir.file("book.pdb"), dir.file("shared/to-text")}, dir.file("shared/to-text"), "dest/out.txt"},
    };
    for (const Run& run : runs) {
      ASSERT_EQ(symlink(dir.file(run.end).c_str(), run.link.c_str()), 0);
      ASSERT_EQ(lchown(run.link.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
    }
    for (const Run& run : runs) {
      auto before = snapshot(dir);
      ProgramRun p;
      p.program = program.path();
      p.args = run.args;
      p.run_as_uid = c.run_as;
      const ProgramResult r = testsupport::run_program(p);
      if (r.exit_code == 125) GTEST_SKIP() << "cannot drop root rights here";
      if (r.exit_code == 127 && c.run_as >= 0) {
        GTEST_SKIP() << "the unprivileged user cannot start " << program.path()
                     << " (is the temporary directory closed to other users, or mounted noexec?)";
      }
      auto after = snapshot(dir);
      if (c.followed) {
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.what;
        ASSERT_TRUE(testsupport::file_exists(dir.file(run.end))) << c.what;
        const Bytes written = read_file(dir.file(run.end));
        const std::string text = run.args[0] == "-d" ? std::string(written.begin(), written.end())
                                                     : testsupport::run_palmdoc({"-d", dir.file(run.end)}).out;
        EXPECT_EQ(text, source_text) << c.what;
        EXPECT_EQ(after.erase(run.end), 1u) << c.what;
      } else {
        EXPECT_EQ(r.exit_code, 3) << c.what;
        EXPECT_EQ(r.err, not_following(run.link)) << c.what;
      }
      EXPECT_EQ(after, before) << c.what << " " << run.args[0];  // the links themselves stay as they were
    }
  }
}

// Every link of a chain is judged where it sits: a chain that starts in a
// private directory is refused where it reaches a planted link, and the
// message names that link as the chain reached it.
TEST(OutputLinks, EveryLinkOfAChainIsJudgedInItsOwnDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "links owned by other users can only be made as root";
  ScratchDir dir;
  lay_out_inputs(dir);
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("shared")));
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(symlink("shared/planted", dir.file("mine.pdb").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("victim.pdb").c_str(), dir.file("shared/planted").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("shared/planted").c_str(), testsupport::nobody_uid, static_cast<gid_t>(-1)), 0);

  const auto before = snapshot(dir);
  const ProgramResult r = testsupport::run_palmdoc({"T", dir.file("in.txt"), dir.file("mine.pdb")});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, not_following(dir.file("shared/planted")));
  EXPECT_EQ(snapshot(dir), before);
}

// A link that leads to a device is opened by its name and written as it
// stands, but the same rule picks the links it may pass through.
TEST(OutputLinks, LinkInSharedDirectoryToADeviceIsJudgedAlike) {
  if (geteuid() != 0) GTEST_SKIP() << "links owned by other users can only be made as root";
  ScratchDir dir;
  lay_out_inputs(dir);
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("shared")));
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  ASSERT_EQ(symlink("/dev/null", dir.file("shared/planted").c_str()), 0);
  ASSERT_EQ(lchown(dir.file("shared/planted").c_str(), testsupport::nobody_uid, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(symlink("/dev/null", dir.file("shared/mine").c_str()), 0);

  const auto before = snapshot(dir);
  for (const std::string& converter : {std::string("T"), std::string("-d")}) {
    const std::string input = converter == "-d" ? dir.file("book.pdb") : dir.file("in.txt");
    const ProgramResult refused = testsupport::run_palmdoc({converter, input, dir.file("shared/planted")});
    EXPECT_EQ(refused.exit_code, 3) << converter;
    EXPECT_EQ(refused.err, not_following(dir.file("shared/planted"))) << converter;
    const ProgramResult followed = testsupport::run_palmdoc({converter, input, dir.file("shared/mine")});
    EXPECT_EQ(followed.exit_code, 0) << converter << " " << followed.err;
  }
  EXPECT_EQ(snapshot(dir), before);
}

}  // namespace
