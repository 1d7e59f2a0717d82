// Text cleanup: drops the control bytes 0x00-0x08 and turns every line end
// (CR LF, a lone CR, a form feed) into a single line feed. A record is
// cleaned on its own bytes plus one fact about the next record: whether it
// opens with a line feed, so that a CR LF pair cut in two by a record
// boundary still gives one line feed.
#pragma once

#include <cstddef>
#include <cstdint>


namespace palmdoc {

// Cleans `length` bytes from `in` into `out` and returns the number of bytes
// kept (never more than `length`). `out` may equal `in`: the write position
// never passes the read position. `line_feed_follows` says that the byte
// after the last one of `in` (the first byte of the next record's text) is a
// line feed: a CR ending `in` is then dropped, as inside a record, and the
// line feed that follows it stands for the pair.
std::size_t clean_text(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                       bool line_feed_follows = false);


}  // namespace palmdoc
