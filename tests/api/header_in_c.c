/* The header compiled as C99 (with -pedantic and warnings as errors): a
 * book encoded and decoded back, and a record compressed and decompressed,
 * from C. The C++ tests call these and check what they return. */
#include <string.h>

#include "palmdoc.h"

int c_book_round_trip(const char* text) {
  palmdoc_options options;
  palmdoc_buffer book = {NULL, 0};
  palmdoc_buffer back = {NULL, 0};
  int same;
  palmdoc_options_init(&options);
  options.title = "From C";
  options.compression = PALMDOC_ZLIB;
  if (palmdoc_encode((const uint8_t*)text, strlen(text), &options, &book) != PALMDOC_OK) return 1;
  if (palmdoc_decode(book.data, book.size, NULL, &back) != PALMDOC_OK) {
    palmdoc_buffer_free(&book);
    return 2;
  }
  same = back.size == strlen(text) && memcmp(back.data, text, back.size) == 0;
  palmdoc_buffer_free(&book);
  palmdoc_buffer_free(&back);
  if (book.data != NULL || back.size != 0) return 3;
  if (!same) return 4;
  /* A refused option, told by the detail; the version the header names. */
  options.bookmarks = 1;
  options.compression = PALMDOC_ZLIB_HOTSYNC;
  if (palmdoc_encode((const uint8_t*)text, strlen(text), &options, &book) != PALMDOC_ERR_ARGUMENT) return 5;
  if (strstr(palmdoc_error_detail(), "bookmarks") == NULL) return 6;
  if (strcmp(palmdoc_version(), PALMDOC_VERSION_STRING) != 0 || PALMDOC_VERSION_MAJOR < 1) return 7;
  return 0;
}

int c_record_round_trip(const char* text) {
  uint8_t packed[2 * 4096];
  uint8_t unpacked[5 * 2 * 4096];
  size_t packed_length = 0;
  size_t unpacked_length = 0;
  const size_t length = strlen(text);
  if (length > 4096) return 1;
  if (palmdoc_compress_record(PALMDOC_CODEC_DOC, (const uint8_t*)text, length, packed, sizeof packed,
                              &packed_length) != PALMDOC_OK) {
    return 2;
  }
  if (palmdoc_decompress_record(PALMDOC_CODEC_DOC, packed, packed_length, unpacked, sizeof unpacked,
                                &unpacked_length) != PALMDOC_OK) {
    return 3;
  }
  return unpacked_length == length && memcmp(unpacked, text, length) == 0 ? 0 : 4;
}
