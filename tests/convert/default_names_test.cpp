// The names a book or a text gets when its caller names none: the title of
// a Project Gutenberg header, a file name's title, the outputs' file names.
#include <gtest/gtest.h>

#include "convert/default_names.h"

namespace palmdoc {
namespace {

TEST(DefaultNames, TheGutenbergTitleLineWithItsContinuations) {
  const struct {
    const char* head;
    const char* title;
  } cases[] = {
      {"Title: Moby Dick\n\nAuthor: Herman Melville\n", "Moby Dick"},
      {"\xEF\xBB\xBFTitle: With a Mark\r\n", "With a Mark"},
      {"Preface\nTitle:   Padded\t \nmore", "Padded"},
      {"Title: The Harbour Ledger\n        and Other Accounts\n\tof the Winter\nAuthor: A\n",
       "The Harbour Ledger and Other Accounts of the Winter"},
      {"Title:\nTitle: The Second One\n", "The Second One"},  // an empty title line is passed over
      {"  Title: Indented is not the header\n", ""},
      {"No header at all.\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_text(c.head), c.title) << c.head;
}

TEST(DefaultNames, FileNamesForTitlesAndOutputs) {
  EXPECT_EQ(title_from_file_name("books/notes.txt"), "notes");
  EXPECT_EQ(title_from_file_name("archive.tar.txt"), "archive.tar");
  EXPECT_EQ(title_from_file_name(".hidden"), ".hidden");
  EXPECT_EQ(decoded_file_name("dir/Story.PDB"), "Story.txt");
  EXPECT_EQ(decoded_file_name("story.prc"), "story.txt");
  EXPECT_EQ(decoded_file_name(".pdb"), ".pdb.txt");
  EXPECT_EQ(encoded_file_name("a/b/notes.txt"), "notes.pdb");
  EXPECT_EQ(decoded_path_beside("dir/sub/story.pdb"), "dir/sub/story.txt");
  EXPECT_EQ(decoded_path_beside("story.pdb"), "story.txt");
  EXPECT_EQ(decoded_path_beside("/story"), "/story.txt");
}

}  // namespace
}  // namespace palmdoc
