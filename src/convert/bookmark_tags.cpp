// Bookmark tags: written into a decoded text, and taken out of a text to
// encode.
#include "convert/bookmark_tags.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "codec/clean_text.h"
#include "io/temporary_file.h"

namespace palmdoc {

std::string inline_tag(const std::string& name) { return inline_tag_open + name + inline_tag_close; }

BookmarkTagSink::BookmarkTagSink(TextSink& next, const std::vector<Bookmark>& bookmarks) : next_(next) {
  std::vector<std::size_t> order(bookmarks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return bookmarks[a].offset < bookmarks[b].offset; });
  for (std::size_t k : order) {
    offsets_.push_back(bookmarks[k].offset);
    tags_.push_back(inline_tag(bookmarks[k].name));
  }
}

namespace {

constexpr std::size_t raw_chunk = 1 << 16;
constexpr std::size_t tail_chunk = 4096;
// How much of its end the decoder keeps to see whether a text ends like end
// tags: more than the longest tag.
constexpr std::size_t end_tags_tail = 4096;

bool is_white(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A byte that cannot stand in a tag's name: a line break, or a tag's own brackets.
bool ends_end_tag_name(std::uint8_t c) { return c == '<' || c == '>' || c == '\n' || c == '\r' || c == '\f'; }

// The name of "<* name *>" seen as an end tag "<...>": "* name *".
bool is_inline_form(const std::string& name) {
  return name.size() >= 4 && name.compare(0, 2, "* ") == 0 && name.compare(name.size() - 2, 2, " *") == 0;
}

// Parses the end tags backwards from the end of `tail`, the last `size`
// bytes of the text (`whole` when tail is the whole text). Returns false when
// the tags may go on before the tail; otherwise sets where they begin (in
// tail, `size` when there are none) and their names, last first.
bool parse_end_tags(const std::uint8_t* tail, std::size_t size, bool whole, std::size_t& begin,
                    std::vector<std::string>& names) {
  names.clear();
  begin = size;
  std::size_t i = size;
  for (;;) {
    while (i > 0 && is_white(tail[i - 1])) --i;
    if (i == 0) return whole;
    if (tail[i - 1] != '>') return true;
    std::size_t k = i - 1;
    while (k > 0 && !ends_end_tag_name(tail[k - 1]) && i - 1 - k <= bookmark_tag_name_limit) --k;
    const std::size_t name_length = i - 1 - k;
    if (name_length > bookmark_tag_name_limit) return true;
    if (k == 0) return whole;
    if (tail[k - 1] != '<' || name_length == 0) return true;
    std::string name(tail + k, tail + (i - 1));
    // An inline tag or a break ends the end tags.
    if (is_inline_form(name) || name == "*") return true;
    names.push_back(std::move(name));
    begin = k - 1;
    i = k - 1;
  }
}

}  // namespace

// The first '*' at or after `from` that follows a '<' of the text, or
// `length` when there is none.
std::size_t BookmarkTagSink::next_break(const std::uint8_t* bytes, std::size_t length, std::size_t from) const {
  while (from < length) {
    const auto* star = static_cast<const std::uint8_t*>(std::memchr(bytes + from, '*', length - from));
    if (star == nullptr) return length;
    const auto at = static_cast<std::size_t>(star - bytes);
    if (at > 0 ? bytes[at - 1] == '<' : after_open_) return at;
    from = at + 1;
  }
  return length;
}

bool BookmarkTagSink::write(const struct iovec* pieces, int count) {
  out_.clear();
  const auto tag_piece = [this](std::size_t k) {
    out_.push_back({const_cast<char*>(tags_[k].data()), tags_[k].size()});
  };
  for (int p = 0; p < count; ++p) {
    auto* bytes = static_cast<std::uint8_t*>(pieces[p].iov_base);
    const std::size_t length = pieces[p].iov_len;
    std::size_t done = 0;
    std::size_t star = next_break(bytes, length, 0);
    for (;;) {
      // A tag whose offset falls inside this piece (or on its first byte)
      // goes before that byte; a break goes just before the '*' of a "<*",
      // after the tags there.
      const bool tag_here = next_tag_ < offsets_.size() && offsets_[next_tag_] < position_ + length;
      const std::size_t tag_at = tag_here ? static_cast<std::size_t>(offsets_[next_tag_] - position_) : length;
      const std::size_t cut = std::min(tag_at, star);
      if (cut == length) break;
      if (cut > done) out_.push_back({bytes + done, cut - done});
      done = cut;
      if (tag_at == cut) {
        tag_piece(next_tag_++);
      } else {
        out_.push_back({const_cast<char*>(bookmark_tag_break), sizeof bookmark_tag_break - 1});
        star = next_break(bytes, length, star + 1);
      }
    }
    if (length > done) out_.push_back({bytes + done, length - done});
    if (length > 0) after_open_ = bytes[length - 1] == '<';
    position_ += length;
  }
  return pass_on();
}

// Writes out_, keeping its last bytes: whether the text ends like end tags
// is known only at its end.
bool BookmarkTagSink::pass_on() {
  if (out_.empty()) return true;
  std::size_t total = 0;
  std::size_t first = out_.size();
  while (first > 0 && total < end_tags_tail) total += out_[--first].iov_len;
  for (std::size_t k = first; k < out_.size(); ++k) {
    const auto* bytes = static_cast<const std::uint8_t*>(out_[k].iov_base);
    tail_.insert(tail_.end(), bytes, bytes + out_[k].iov_len);
  }
  if (tail_.size() > 2 * end_tags_tail) {
    tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(end_tags_tail));
  }
  for (const struct iovec& piece : out_) written_ += piece.iov_len;
  return next_.write(out_.data(), static_cast<int>(out_.size()));
}

bool BookmarkTagSink::finish() {
  // The tags at the end of the text and past it.
  out_.clear();
  for (; next_tag_ < tags_.size(); ++next_tag_) {
    out_.push_back({const_cast<char*>(tags_[next_tag_].data()), tags_[next_tag_].size()});
  }
  if (!pass_on()) return false;
  // A text that ends like end tags ("See <Chapter>") ends with a break, so
  // that they stay text. When its last bytes cannot tell, the break goes in
  // too: it changes nothing of the text.
  std::size_t begin = 0;
  std::vector<std::string> names;
  if (!parse_end_tags(tail_.data(), tail_.size(), tail_.size() == written_, begin, names) || !names.empty()) {
    out_.assign(1, {const_cast<char*>(bookmark_tag_break), sizeof bookmark_tag_break - 1});
    if (!pass_on()) return false;
  }
  return next_.finish();
}

BookmarkTagSource::BookmarkTagSource(TextSource& inner, bool strip, std::string text_path, std::size_t record_size,
                                     std::string_view palm_charset)
    : inner_(inner),
      strip_(strip),
      text_path_(std::move(text_path)),
      record_size_(record_size),
      boundaries_(palm_charset) {}

ConversionResult BookmarkTagSource::open() {
  if (inner_.sized() && inner_.can_read_at()) {
    size_ = inner_.size();
  } else {
    // Copied aside, so that its end can be read first; but only as far as
    // the text records can hold it. The tags are part of what is copied,
    // yet each inline tag is shorter than the record its bookmark takes, so
    // a text that passes this holds too many records (unless its end tags
    // alone are that long).
    const std::uint64_t limit = std::uint64_t{max_text_records} * record_size_;
    spool_.reset(unnamed_temporary_file());
    if (!spool_) return failed(Failure::writing);
    std::vector<std::uint8_t> chunk(raw_chunk);
    for (;;) {
      std::size_t got = 0;
      if (ConversionResult r = inner_.read_some(chunk.data(), chunk.size(), got); !r.ok()) return r;
      size_ += got;
      if (size_ > limit) return failed(Failure::too_large, text_path_);
      if (got > 0 && std::fwrite(chunk.data(), 1, got, spool_.get()) != got) return failed(Failure::writing);
      if (got < chunk.size()) break;
    }
    if (std::fflush(spool_.get()) != 0) return failed(Failure::writing);
    std::rewind(spool_.get());
  }
  if (ConversionResult r = find_end_tags(); !r.ok()) return r;
  if (!end_names_.empty()) {
    finder_ = std::make_unique<NameFinder>(end_names_);
  }
  return {};
}

ConversionResult BookmarkTagSource::find_end_tags() {
  std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(tail_chunk, size_));
  std::vector<std::uint8_t> tail;
  std::size_t begin = 0;
  std::vector<std::string> names;
  for (;;) {
    tail.resize(length);
    const std::uint64_t at = size_ - length;
    const bool read = spool_ ? pread(fileno(spool_.get()), tail.data(), length, static_cast<off_t>(at)) ==
                                   static_cast<ssize_t>(length)
                             : inner_.read_at(at, tail.data(), length);
    if (length > 0 && !read) return failed(Failure::reading);
    if (parse_end_tags(tail.data(), tail.size(), length == size_, begin, names)) break;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(length), size_));
  }
  body_end_ = size_ - length + begin;
  end_names_.assign(names.rbegin(), names.rend());
  return {};
}

// One byte of the text with its tags. Bytes that may begin an inline tag
// are held in partial_ until the tag closes (its bytes are dropped and a
// mark set) or cannot (the first byte is text, and the rest is looked at
// again).
void BookmarkTagSource::take(std::uint8_t c) {
  if (partial_.empty()) {
    if (c == '<') {
      partial_.push_back('<');
    } else {
      ready_.push_back(c);
    }
    return;
  }
  partial_.push_back(static_cast<char>(c));
  const std::size_t n = partial_.size();
  bool possible = true;
  if (n == 3 && c == '>') {
    // A break: it goes, and what came before it is text already.
    partial_.clear();
    return;
  }
  if (n <= 3) {
    possible = static_cast<char>(c) == inline_tag_open[n - 1];
  } else if (c == '\n' || c == '\r' || n > bookmark_tag_name_limit + 6) {
    possible = false;
  } else if (n >= 6 && partial_.compare(n - 3, 3, inline_tag_close) == 0) {
    Mark m;
    m.position = processed_end();
    m.group = 0;
    m.sequence = inline_count_++;
    m.name = partial_.substr(3, n - 6);
    pending_.push_back(std::move(m));
    partial_.clear();
    return;
  }
  if (!possible) {
    std::string held;
    held.swap(partial_);
    ready_.push_back(static_cast<std::uint8_t>(held[0]));
    for (std::size_t k = 1; k < held.size(); ++k) take(static_cast<std::uint8_t>(held[k]));
  }
}

void BookmarkTagSource::take_run(const std::uint8_t* bytes, std::size_t length) {
  std::size_t j = 0;
  while (j < length) {
    if (partial_.empty()) {
      // Text up to the next '<' goes straight through.
      const auto* open = static_cast<const std::uint8_t*>(std::memchr(bytes + j, '<', length - j));
      const std::size_t stop = open != nullptr ? static_cast<std::size_t>(open - bytes) : length;
      ready_.insert(ready_.end(), bytes + j, bytes + stop);
      j = stop;
      if (j == length) break;
    }
    take(bytes[j++]);
  }
}

// Whether the records would pass the limit with the bookmarks known so far:
// each is a record, and the text handled so far needs at least its own.
bool BookmarkTagSource::over_record_limit() const {
  const std::uint64_t text_records = (processed_end() + record_size_ - 1) / record_size_;
  return text_records + placed_.size() + pending_.size() > max_text_records;
}

// Sets a mark at every place where an end tag's name occurs in the stored
// text, as the next `length` stored bytes pass by: each is found where its
// last byte arrives, and marked at its first. Overlapping places count
// each. Stops with too_large as soon as the records would pass the limit,
// before more marks are kept.
ConversionResult BookmarkTagSource::search_end_names(const std::uint8_t* stored, std::size_t length) {
  if (!finder_) return {};
  const bool by_character = !boundaries_.single_byte();
  const std::uint64_t end_of_piece = searched_ + length;
  if (by_character) {
    // Whether each byte of the piece begins a character, after the last
    // bytes before it.
    for (std::size_t j = 0; j < length; ++j) {
      began_.push_back(boundaries_.at_boundary());
      boundaries_.push(stored[j]);
    }
  }
  // Whether a character begins at `position`, of the piece or just before it.
  const auto begins = [&](std::uint64_t position) {
    return position == end_of_piece ? boundaries_.at_boundary()
                                    : began_[static_cast<std::size_t>(position - began_start_)] != 0;
  };
  bool over = false;
  finder_->feed(stored, length, [&](std::uint64_t end, std::uint32_t tag) {
    const std::uint64_t position = end - finder_->length(tag);
    // The name must be whole characters: its first byte and the byte after it begin one.
    if (by_character && (!begins(end) || !begins(position))) return true;
    Placed p;
    p.offset = static_cast<std::uint32_t>(position);
    p.mark.position = position;
    p.mark.group = 1;
    p.mark.tag = tag;
    p.mark.sequence = position;
    placed_.push_back(std::move(p));
    over = over_record_limit();
    return !over;
  });
  if (over) return failed(Failure::too_large, text_path_);
  searched_ = end_of_piece;
  if (by_character && began_.size() > 2 * bookmark_tag_name_limit) {
    // Keep as many as the longest name reaches back.
    const std::size_t drop = began_.size() - bookmark_tag_name_limit;
    began_.erase(began_.begin(), began_.begin() + static_cast<std::ptrdiff_t>(drop));
    began_start_ += drop;
  }
  return {};
}

// Reads and takes the next piece of the text, up to where the end tags begin.
ConversionResult BookmarkTagSource::pull() {
  if (raw_read_ >= body_end_) {
    // A possible tag that the text ends in is text.
    ready_.insert(ready_.end(), partial_.begin(), partial_.end());
    partial_.clear();
    finished_ = true;
    return {};
  }
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(raw_chunk, body_end_ - raw_read_));
  raw_.resize(want);
  std::size_t got = 0;
  if (spool_) {
    got = std::fread(raw_.data(), 1, want, spool_.get());
  } else if (ConversionResult r = inner_.read_some(raw_.data(), want, got); !r.ok()) {
    return r;
  }
  // The text ended before the length it had when its end was read.
  if (got < want) return failed(Failure::reading);
  raw_read_ += got;
  take_run(raw_.data(), got);
  return {};
}

// Places the marks before `end` in the stored text, as the text up to `end`
// is handed out, and at `end` too when it is the end of the text. A cleaned
// offset counts what cleanup keeps of the text before the mark; whether a
// CR just before it stays depends on the byte at the mark, so each piece is
// cleaned knowing whether a line feed follows. The pieces, cleaned or not,
// are the stored text in order, and the end tag names are looked for in
// them.
ConversionResult BookmarkTagSource::place_marks(std::uint64_t end, bool line_feed_follows, bool at_end) {
  std::vector<Mark> now;
  std::vector<Mark> later;
  for (Mark& m : pending_) (m.position < end || (at_end && m.position == end) ? now : later).push_back(std::move(m));
  pending_.swap(later);
  std::stable_sort(now.begin(), now.end(), [](const Mark& a, const Mark& b) { return a.position < b.position; });
  const auto byte_at = [this](std::uint64_t p) { return ready_[static_cast<std::size_t>(p - ready_start_)]; };
  const auto cleaned_between = [&](std::uint64_t from, std::uint64_t to, bool lf) {
    const auto n = static_cast<std::size_t>(to - from);
    scratch_.resize(n);
    return static_cast<std::uint64_t>(clean_text(ready_.data() + (from - ready_start_), n, scratch_.data(), lf));
  };
  std::uint64_t at = delivered_;
  for (Mark& m : now) {
    if (strip_) {
      const bool lf = m.position < processed_end() && byte_at(m.position) == 0x0A;
      const std::uint64_t kept = cleaned_between(at, m.position, lf);
      if (ConversionResult r = search_end_names(scratch_.data(), static_cast<std::size_t>(kept)); !r.ok()) return r;
      cleaned_ += kept;
      at = m.position;
    }
    Placed p;
    p.offset = static_cast<std::uint32_t>(strip_ ? cleaned_ : m.position);
    p.mark = std::move(m);
    placed_.push_back(std::move(p));
  }
  if (strip_) {
    const std::uint64_t kept = cleaned_between(at, end, line_feed_follows);
    if (ConversionResult r = search_end_names(scratch_.data(), static_cast<std::size_t>(kept)); !r.ok()) return r;
    cleaned_ += kept;
  } else if (ConversionResult r = search_end_names(ready_.data() + (delivered_ - ready_start_),
                                                   static_cast<std::size_t>(end - delivered_));
             !r.ok()) {
    return r;
  }
  // Every bookmark is a record of its own.
  if (over_record_limit()) return failed(Failure::too_large, text_path_);
  return {};
}

ConversionResult BookmarkTagSource::read_some(std::uint8_t* out, std::size_t length, std::size_t& got) {
  got = 0;
  for (;;) {
    const std::uint64_t end = processed_end();
    const std::uint64_t ready = end - delivered_;
    if (finished_ || (ready > holdback_ && ready - holdback_ >= length)) break;
    if (ConversionResult r = pull(); !r.ok()) return r;
  }
  const std::uint64_t ready = processed_end() - delivered_;
  const std::uint64_t deliverable = finished_ ? ready : (ready > holdback_ ? ready - holdback_ : 0);
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, deliverable));
  const std::uint64_t end = delivered_ + n;
  const bool line_feed_follows = end < processed_end() && ready_[static_cast<std::size_t>(end - ready_start_)] == 0x0A;
  const bool at_end = finished_ && end == processed_end();
  if (ConversionResult r = place_marks(end, line_feed_follows, at_end); !r.ok()) return r;
  if (n > 0) std::memcpy(out, ready_.data() + (delivered_ - ready_start_), n);
  delivered_ = end;
  got = n;
  // Drop what has been handed out once it is most of the buffer.
  const auto handed = static_cast<std::size_t>(delivered_ - ready_start_);
  if (handed > raw_chunk && handed * 2 > ready_.size()) {
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(handed));
    ready_start_ = delivered_;
  }
  return {};
}

std::vector<Bookmark> BookmarkTagSource::bookmarks() const {
  std::vector<const Placed*> order;
  for (const Placed& p : placed_) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](const Placed* a, const Placed* b) {
    if (a->offset != b->offset) return a->offset < b->offset;
    if (a->mark.group != b->mark.group) return a->mark.group < b->mark.group;
    if (a->mark.tag != b->mark.tag) return a->mark.tag < b->mark.tag;
    return a->mark.sequence < b->mark.sequence;
  });
  // A name too long for the record keeps the whole characters of its first bytes.
  std::vector<Bookmark> out;
  for (const Placed* p : order) {
    const std::string& name = p->mark.group == 1 ? end_names_[p->mark.tag] : p->mark.name;
    out.push_back({name.substr(0, boundaries_.fit(name, bookmark_name_max)), p->offset});
  }
  return out;
}

}  // namespace palmdoc
