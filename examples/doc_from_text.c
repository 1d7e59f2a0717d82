/* doc_from_text: converts a text file into a Doc e-book through libpalmdoc.
 *
 *   doc_from_text TITLE TEXT-FILE DOC-FILE
 *
 * The text is read and the book written through palmdoc_encode_stream's
 * callbacks, so a book of any size converts in flat memory. Build it
 * against an installed libpalmdoc with
 *
 *   cc doc_from_text.c $(pkg-config --cflags --libs palmdoc) -o doc_from_text
 */
#include <palmdoc.h>
#include <stdio.h>

static long read_file(void* context, uint8_t* buffer, size_t size) {
  FILE* in = (FILE*)context;
  size_t got = fread(buffer, 1, size, in);
  if (got < size && ferror(in)) return -1;
  return (long)got;
}

static int write_file(void* context, const uint8_t* data, size_t size) {
  return fwrite(data, 1, size, (FILE*)context) == size ? 0 : 1;
}

int main(int argc, char** argv) {
  palmdoc_options options;
  palmdoc_status status;
  FILE* in;
  FILE* out;
  if (argc != 4) {
    fprintf(stderr, "usage: %s TITLE TEXT-FILE DOC-FILE\n", argv[0]);
    return 2;
  }
  in = fopen(argv[2], "rb");
  if (in == NULL) {
    perror(argv[2]);
    return 1;
  }
  out = fopen(argv[3], "wb");
  if (out == NULL) {
    perror(argv[3]);
    fclose(in);
    return 1;
  }
  palmdoc_options_init(&options);
  options.title = argv[1];
  status = palmdoc_encode_stream(read_file, in, write_file, out, &options);
  fclose(in);
  if (fclose(out) != 0 && status == PALMDOC_OK) status = PALMDOC_ERR_WRITE;
  if (status != PALMDOC_OK) {
    fprintf(stderr, "%s: %s\n", argv[0], palmdoc_strerror(status));
    remove(argv[3]);
    return 1;
  }
  printf("%s: %s, libpalmdoc %s\n", argv[3], argv[1], palmdoc_version());
  return 0;
}
