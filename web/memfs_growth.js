// Emscripten post-js: the module's in-memory files (MEMFS), written the way
// the library writes its spools, a few megabytes in pieces of a record.
//
// Emscripten's own write copies the module's bytes out of its Int8Array
// view into the file's Uint8Array: the two element types differ, so
// Chromium copies them one by one instead of as one block, and a book of
// three megabytes spent a quarter of its conversion there. Here both sides
// are Uint8Array, for reading too. Its rule also grows a file past 1 MiB by an eighth at a
// time, which copies a spool of several megabytes over and over; here a
// file doubles.
(function() {
  MEMFS.expandFileStorage = function(node, newCapacity) {
    var old = node.contents;
    var prevCapacity = old ? old.length : 0;
    if (prevCapacity >= newCapacity && old instanceof Uint8Array) return;
    newCapacity = Math.max(newCapacity, prevCapacity * 2, 256) >>> 0;
    node.contents = new Uint8Array(newCapacity);
    if (node.usedBytes > 0) {
      node.contents.set(ArrayBuffer.isView(old) ? new Uint8Array(old.buffer, old.byteOffset, node.usedBytes)
                                                : old.slice(0, node.usedBytes), 0);
    }
  };

  var writeFile = function(stream, buffer, offset, length, position, canOwn) {
    // Anything but the module's own memory (a script writing a file) goes
    // the usual way.
    if (buffer.buffer !== HEAP8.buffer) return original.apply(this, arguments);
    if (!length) return 0;
    var node = stream.node;
    node.timestamp = Date.now();
    MEMFS.expandFileStorage(node, position + length);
    node.contents.set(HEAPU8.subarray(offset, offset + length), position);
    node.usedBytes = Math.max(node.usedBytes, position + length);
    return length;
  };
  var readFile = function(stream, buffer, offset, length, position) {
    var node = stream.node;
    if (buffer.buffer !== HEAP8.buffer || !(node.contents instanceof Uint8Array)) {
      return originalRead.apply(this, arguments);
    }
    if (position >= node.usedBytes) return 0;
    var size = Math.min(node.usedBytes - position, length);
    HEAPU8.set(node.contents.subarray(position, position + size), offset);
    return size;
  };
  // Files take their operations from MEMFS.ops_table, made when the root
  // folder was made; a table made later copies MEMFS.stream_ops.
  var original = MEMFS.stream_ops.write;
  var originalRead = MEMFS.stream_ops.read;
  MEMFS.stream_ops.write = writeFile;
  MEMFS.stream_ops.read = readFile;
  if (MEMFS.ops_table) {
    MEMFS.ops_table.file.stream.write = writeFile;
    MEMFS.ops_table.file.stream.read = readFile;
  }
})();
