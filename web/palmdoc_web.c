/* The page's way into the library: a few flat functions over palmdoc.h
 * that the script calls with numbers and pointers, since a script cannot
 * fill C structs by their layout. Each call returns a web_call, which holds
 * the status, the bytes made and the notices in the order they came, each
 * as one line "KIND<TAB>NUMBER<TAB>FLAG<TAB>NAME" (the script turns them
 * into the program's words). Nothing here converts anything: every rule is
 * the library's. */
#include <emscripten/emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "palmdoc.h"

typedef struct web_call {
  palmdoc_status status;
  /* palmdoc_error_detail() right after the call: the library keeps it only
   * until its next call, and the script asks later. */
  char detail[512];
  palmdoc_buffer out;
  char* notes;
  size_t notes_length;
  size_t notes_room;
} web_call;

static void add_text(web_call* call, const char* text, size_t length) {
  if (call->notes_length + length + 1 > call->notes_room) {
    size_t room = call->notes_room * 2 + length + 64;
    char* grown = realloc(call->notes, room);
    if (grown == NULL) return;
    call->notes = grown;
    call->notes_room = room;
  }
  memcpy(call->notes + call->notes_length, text, length);
  call->notes_length += length;
  call->notes[call->notes_length] = '\0';
}

static void take_notice(void* context, const palmdoc_notice* notice) {
  web_call* call = context;
  char head[64];
  int n = snprintf(head, sizeof head, "%d\t%llu\t%d\t", (int)notice->kind, (unsigned long long)notice->number,
                   notice->flag);
  add_text(call, head, (size_t)n);
  if (notice->name != NULL) add_text(call, notice->name, strlen(notice->name));
  add_text(call, "\n", 1);
}

static web_call* new_call(palmdoc_options* options) {
  web_call* call = calloc(1, sizeof *call);
  if (call == NULL) return NULL;
  palmdoc_options_init(options);
  options->notice = take_notice;
  options->notice_context = call;
  add_text(call, "", 0);
  return call;
}

EMSCRIPTEN_KEEPALIVE int web_status(const web_call* call) { return call ? (int)call->status : PALMDOC_ERR_NO_MEMORY; }
EMSCRIPTEN_KEEPALIVE const uint8_t* web_data(const web_call* call) { return call->out.data; }
EMSCRIPTEN_KEEPALIVE size_t web_size(const web_call* call) { return call->out.size; }
EMSCRIPTEN_KEEPALIVE const char* web_notes(const web_call* call) { return call->notes ? call->notes : ""; }
EMSCRIPTEN_KEEPALIVE const char* web_detail(const web_call* call) { return call->detail; }

static void keep_detail(web_call* call) {
  snprintf(call->detail, sizeof call->detail, "%s", palmdoc_error_detail());
}

EMSCRIPTEN_KEEPALIVE void web_free(web_call* call) {
  if (call == NULL) return;
  palmdoc_buffer_free(&call->out);
  free(call->notes);
  free(call);
}

EMSCRIPTEN_KEEPALIVE const char* web_strerror(int status) { return palmdoc_strerror((palmdoc_status)status); }
EMSCRIPTEN_KEEPALIVE const char* web_version(void) { return palmdoc_version(); }

/* A book from a text. compression: 1 stored, 2 Doc, 256 zlib. guess: the
 * text's character set is guessed (the book is then in CP1252, as the
 * program's default, unless all three stages are on: then, as --book, in
 * the Palm character set of the script of its letters); otherwise the
 * bytes go in as they are. */
EMSCRIPTEN_KEEPALIVE web_call* web_encode(const uint8_t* text, size_t size, const char* title, int compression,
                                          int guess, int reflow, int chapters) {
  palmdoc_options options;
  web_call* call = new_call(&options);
  if (call == NULL) return NULL;
  options.title = title;
  options.compression = (palmdoc_compression)compression;
  options.charset = guess ? "auto" : NULL;
  options.reflow = reflow;
  options.chapters = chapters;
  /* All three stages on is the program's --book, which also opens a
   * Gutenberg edition at its work (and chooses the Palm character set). */
  options.book = guess && reflow && chapters;
  call->status = palmdoc_encode(text, size, &options, &call->out);
  keep_detail(call);
  return call;
}

/* A book's text: in UTF-8 from its Palm character set (named, or "auto")
 * when `utf8`, else as the book stores it. `key` (wiped by the library)
 * opens an encrypted book. */
EMSCRIPTEN_KEEPALIVE web_call* web_decode(const uint8_t* pdb, size_t size, int utf8, const char* palm_charset,
                                          char* key, size_t key_length) {
  palmdoc_options options;
  web_call* call = new_call(&options);
  if (call == NULL) return NULL;
  if (utf8) {
    options.charset = "UTF-8";
    options.palm_charset = palm_charset;
  }
  if (key != NULL && key_length > 0) {
    options.key_text = key;
    options.key_text_length = key_length;
  }
  call->status = palmdoc_decode(pdb, size, &options, &call->out);
  keep_detail(call);
  return call;
}

/* The title a text gives itself, in UTF-8 (empty when none). */
EMSCRIPTEN_KEEPALIVE web_call* web_title(const uint8_t* text, size_t size, int guess) {
  palmdoc_options options;
  web_call* call = new_call(&options);
  if (call == NULL) return NULL;
  call->status = palmdoc_text_title(text, size, guess ? "auto" : NULL, &call->out);
  keep_detail(call);
  return call;
}

/* What palmdoc_info reads, as lines "NAME<TAB>VALUE" in `out` (the stored
 * strings as bytes of the book's character set, for the script to show),
 * then one line "bookmark<TAB>OFFSET<TAB>RECORD<TAB>SOUND<TAB>NAME" each. */
EMSCRIPTEN_KEEPALIVE web_call* web_info(const uint8_t* pdb, size_t size) {
  palmdoc_options options;
  web_call* call = new_call(&options);
  if (call == NULL) return NULL;
  palmdoc_book_info info;
  call->status = palmdoc_info(pdb, size, &info);
  keep_detail(call);
  if (call->status == PALMDOC_OK) {
    web_call lines = {0};
    char line[160];
    int n;
#define FIELD(format, ...)                                   \
  n = snprintf(line, sizeof line, format "\n", __VA_ARGS__); \
  add_text(&lines, line, (size_t)n)
    FIELD("name\t%s", info.name);
    FIELD("type\t%s", info.type);
    FIELD("creator\t%s", info.creator);
    FIELD("attributes\t%u", (unsigned)info.attributes);
    FIELD("version\t%u", (unsigned)info.version);
    FIELD("creation_date\t%lu", (unsigned long)info.creation_date);
    FIELD("modification_date\t%lu", (unsigned long)info.modification_date);
    FIELD("backup_date\t%lu", (unsigned long)info.backup_date);
    FIELD("record_list_count\t%u", (unsigned)info.record_list_count);
    FIELD("compression\t%u", (unsigned)info.compression);
    FIELD("text_length\t%lu", (unsigned long)info.text_length);
    FIELD("record_count\t%u", (unsigned)info.record_count);
    FIELD("record_size\t%u", (unsigned)info.record_size);
    FIELD("position\t%lu", (unsigned long)info.position);
    FIELD("text_records\t%lu", (unsigned long)info.text_records);
    FIELD("missing_records\t%lu", (unsigned long)info.missing_records);
    FIELD("encrypted\t%d", info.encrypted);
    FIELD("iterations\t%u", (unsigned)info.iterations);
    FIELD("crypt_flags\t%u", (unsigned)info.crypt_flags);
    for (size_t k = 0; k < info.bookmark_count; ++k) {
      const palmdoc_bookmark* b = &info.bookmarks[k];
      FIELD("bookmark\t%lu\t%lu\t%d\t%s", (unsigned long)b->offset, (unsigned long)b->record, b->sound, b->name);
    }
#undef FIELD
    call->out.data = (uint8_t*)lines.notes;
    call->out.size = lines.notes_length;
  }
  palmdoc_book_info_free(&info);
  return call;
}
