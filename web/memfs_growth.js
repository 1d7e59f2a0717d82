// Emscripten post-js: the storage of the module's in-memory files (MEMFS),
// which the library's spools are: a book's records, the book, a decoded
// text, each a few megabytes written in large pieces and read back once.
//
// What costs there is memory touched for the first time, not copying: a
// page of fresh memory costs the system far more than a copy of it (about
// ten milliseconds a megabyte on the machines of bench/web.sh), and
// Emscripten's own storage makes a fresh array at each step of a file's
// growth, copies the file into it, and starts from nothing again for the
// next file. Here:
// - a file grows in place, in an ArrayBuffer that can be resized (its
//   address room reserved, its pages taken only as they are written);
//   where the browser has none such, it doubles into a new array;
// - the storage of a file that is deleted and closed (every spool is, at
//   the end of its call) is kept for the next file, up to four and 64 MiB,
//   so that the second book of a session writes into memory already in use;
// - bytes are copied between views of the same element type (Uint8Array):
//   Emscripten's write copies from the module's Int8Array view, which
//   Chromium does byte by byte.
// Storage handed on may hold an earlier file's bytes: the gap a write or an
// allocation opens past a file's end is zeroed, so a file never shows them.
(function() {
  var inPlaceRoom = 1 << 30;  // the most a file grows in place
  var keptMost = 4;           // storage kept for later files: how many,
  var keptBytes = 64 << 20;   // and how much in all
  var resizable = (function() {
    try {
      return new ArrayBuffer(0, {maxByteLength: 1}).resizable === true;
    } catch (e) {
      return false;
    }
  })();
  var kept = [];  // ArrayBuffers of deleted, closed files

  function freshStorage(capacity) {
    if (resizable) {
      try {
        return new Uint8Array(new ArrayBuffer(capacity, {maxByteLength: Math.max(capacity, inPlaceRoom)}));
      } catch (e) {
        // no room to reserve: a plain array
      }
    }
    return new Uint8Array(capacity);
  }

  MEMFS.expandFileStorage = function(node, newCapacity) {
    var old = node.contents;
    var prevCapacity = old ? old.length : 0;
    if (prevCapacity >= newCapacity && old instanceof Uint8Array) return;
    if (!old && kept.length > 0) {
      // The largest kept storage: a spool then seldom grows at all.
      var buffer = kept.pop();
      if (buffer.byteLength < newCapacity && buffer.resizable && newCapacity <= buffer.maxByteLength) {
        buffer.resize(newCapacity);
      }
      if (buffer.byteLength >= newCapacity) {
        node.contents = new Uint8Array(buffer);
        return;
      }
    }
    newCapacity = Math.max(newCapacity, prevCapacity * 2, 256) >>> 0;
    if (old instanceof Uint8Array && old.buffer.resizable && old.byteOffset === 0 &&
        newCapacity <= old.buffer.maxByteLength) {
      // In place; a view made on the whole buffer follows its length.
      old.buffer.resize(newCapacity);
      if (old.length !== newCapacity) node.contents = new Uint8Array(old.buffer);
      return;
    }
    node.contents = freshStorage(newCapacity);
    if (node.usedBytes > 0) {
      node.contents.set(ArrayBuffer.isView(old) ? new Uint8Array(old.buffer, old.byteOffset, node.usedBytes)
                                                : old.slice(0, node.usedBytes), 0);
    }
  };

  // Makes room for `end` bytes, zeroing what lies between the file's end
  // and `start`.
  function extend(node, start, end) {
    MEMFS.expandFileStorage(node, end);
    if (start > node.usedBytes) node.contents.fill(0, node.usedBytes, start);
  }

  var original = MEMFS.stream_ops.write;
  var originalRead = MEMFS.stream_ops.read;
  var writeFile = function(stream, buffer, offset, length, position, canOwn) {
    // Anything but the module's own memory (a script writing a file) goes
    // the usual way.
    if (buffer.buffer !== HEAP8.buffer) return original.apply(this, arguments);
    if (!length) return 0;
    var node = stream.node;
    node.timestamp = Date.now();
    extend(node, position, position + length);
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
  var allocateFile = function(stream, offset, length) {
    var node = stream.node;
    extend(node, offset + length, offset + length);
    node.usedBytes = Math.max(node.usedBytes, offset + length);
  };
  // Files take their operations from MEMFS.ops_table, made when the root
  // folder was made; a table made later copies MEMFS.stream_ops.
  MEMFS.stream_ops.write = writeFile;
  MEMFS.stream_ops.read = readFile;
  MEMFS.stream_ops.allocate = allocateFile;
  if (MEMFS.ops_table) {
    MEMFS.ops_table.file.stream.write = writeFile;
    MEMFS.ops_table.file.stream.read = readFile;
    MEMFS.ops_table.file.stream.allocate = allocateFile;
  }

  // A file's storage is kept once the file is deleted and no descriptor
  // holds it any more.
  function keep(node) {
    var contents = node.contents;
    if (!node.deleted || node.openStreams > 0 || !(contents instanceof Uint8Array)) return;
    if (!contents.buffer.resizable || contents.byteOffset !== 0) return;
    node.contents = null;
    node.usedBytes = 0;
    kept.push(contents.buffer);
    kept.sort(function(a, b) { return a.byteLength - b.byteLength; });
    var total = 0;
    kept.forEach(function(b) { total += b.byteLength; });
    // The smallest go first: the largest save the most growing.
    while (kept.length > keptMost || (kept.length > 0 && total > keptBytes)) total -= kept.shift().byteLength;
  }
  var createStream = FS.createStream;
  FS.createStream = function() {
    var stream = createStream.apply(this, arguments);
    if (stream.node) stream.node.openStreams = (stream.node.openStreams || 0) + 1;
    return stream;
  };
  var close = FS.close;
  FS.close = function(stream) {
    var node = stream.node;
    var result = close.apply(this, arguments);
    if (node && node.openStreams > 0) {
      --node.openStreams;
      keep(node);
    }
    return result;
  };
  var destroyNode = FS.destroyNode;
  FS.destroyNode = function(node) {
    destroyNode.apply(this, arguments);
    node.deleted = true;
    keep(node);
  };
})();
