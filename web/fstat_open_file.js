// Emscripten library overrides for files that have been unlinked while
// open. The library spools its output through an unnamed temporary file
// (created, then unlinked at once); Emscripten's own fstat() and
// fcntl(F_DUPFD) look such a file up again by the path it was opened with,
// so fstat fails and the duplicate is a new, empty file of that name. These
// work on the open file itself, as a kernel does. (The duplicate keeps its
// own file position; the library reads and writes spools at offsets.)
mergeInto(LibraryManager.library, {
  __syscall_fstat64__deps: ['$SYSCALLS', '$FS'],
  __syscall_fstat64: function(fd, buf) {
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      var node = stream.node;
      return SYSCALLS.doStat(function() { return node.node_ops.getattr(node); }, stream.path, buf);
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },

  __syscall_fcntl64__deps: ['$SYSCALLS', '$FS', '$setErrNo'],
  __syscall_fcntl64: function(fd, cmd, varargs) {
    SYSCALLS.varargs = varargs;
    try {
      var stream = SYSCALLS.getStreamFromFD(fd);
      switch (cmd) {
        case {{{ cDefine('F_DUPFD') }}}:
        case 1030: {  // F_DUPFD_CLOEXEC
          var arg = SYSCALLS.get();
          if (arg < 0) return -{{{ cDefine('EINVAL') }}};
          return FS.createStream(stream, arg).fd;
        }
        case {{{ cDefine('F_GETFD') }}}:
        case {{{ cDefine('F_SETFD') }}}:
          return 0;  // no other program is ever run
        case {{{ cDefine('F_GETFL') }}}:
          return stream.flags;
        case {{{ cDefine('F_SETFL') }}}: {
          var flags = SYSCALLS.get();
          stream.flags |= flags;
          return 0;
        }
        case {{{ cDefine('F_GETLK') }}}: {
          var lock = SYSCALLS.get();
          {{{ makeSetValue('lock', C_STRUCTS.flock.l_type, cDefine('F_UNLCK'), 'i16') }}};
          return 0;
        }
        case {{{ cDefine('F_SETLK') }}}:
        case {{{ cDefine('F_SETLKW') }}}:
          return 0;
        default:
          return -{{{ cDefine('EINVAL') }}};
      }
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return -e.errno;
    }
  },
});
