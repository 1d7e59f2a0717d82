#!/usr/bin/env python3
"""Writes the page's WebAssembly module as a script that holds it in base64
(self.PALMDOC_WASM_BASE64), for a copy of the page opened from disk: a page
under file:// may not fetch the .wasm file beside it, but it may load a
script from its own folder. Served over HTTP the page fetches the .wasm
file and never loads this one.

    tools/web-embed.py MODULE.wasm OUT.js
"""
import base64
import sys

wasm = open(sys.argv[1], "rb").read()
with open(sys.argv[2], "w") as f:
    f.write("// palmdoc.wasm in base64, for a page opened from disk (file://).\n")
    f.write('self.PALMDOC_WASM_BASE64 = "%s";\n' % base64.b64encode(wasm).decode("ascii"))
