// What --info shows about a Doc file: its header, record 0, how its text
// records are stored, and its bookmarks. It is read through the decoder's
// index, so both agree on what is text; no text is decoded and no key is
// needed, even for an encrypted document.
#pragma once

#include <string>
#include <vector>

#include "docdb/bookmark.h"
#include "docdb/conversion.h"
#include "docdb/doc_index.h"

// What the first text record of an encrypted document says in the clear.
struct EncryptionFacts {
  bool known = false;  // the document has a text record long enough to say
  std::uint8_t format = 0;
  std::uint8_t flags = 0;
  std::uint16_t iterations = 0;
  bool password_check = false;  // the records carry a password verifier
};

struct DocFileInfo {
  DocIndex index;
  EncryptionFacts encryption;
  std::vector<BookmarkRecordView> bookmarks;  // every record after the text, in file order
};

// Reads what --info shows. Fails with open_input, not_doc_file, or reading
// when the record list is damaged.
ConversionResult read_doc_file_info(const std::string& doc_path, DocFileInfo& info);
