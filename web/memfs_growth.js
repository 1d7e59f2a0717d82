// Emscripten post-js: the in-memory files of the module grow by doubling.
// Emscripten's own rule grows a file past 1 MiB by an eighth at a time,
// which makes writing a spool of several megabytes copy it over and over;
// the library writes its output through such spools.
MEMFS.expandFileStorage = function(node, newCapacity) {
  var prevCapacity = node.contents ? node.contents.length : 0;
  if (prevCapacity >= newCapacity) return;
  newCapacity = Math.max(newCapacity, prevCapacity * 2, 256) >>> 0;
  var oldContents = node.contents;
  node.contents = new Uint8Array(newCapacity);
  if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
};
