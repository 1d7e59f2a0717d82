// What --info shows about a Doc file: its header, record 0, how its text
// records are stored, and its bookmarks. It is read through the decoder's
// index, so both agree on what is text; no text is decoded and no key is
// needed, even for an encrypted document.
#pragma once

#include <string>
#include <vector>

#include "format/bookmark.h"
#include "common/conversion_result.h"
#include "format/doc_index.h"

namespace palmdoc {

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

// Reads the rest of what --info shows from a file whose front (header and
// record 0) is already in info.index. Fails with reading when the record
// list is damaged.
ConversionResult read_doc_file_info(const ByteReader& input, DocFileInfo& info);

}  // namespace palmdoc
