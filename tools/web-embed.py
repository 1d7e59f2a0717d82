#!/usr/bin/env python3
"""Writes the files a copy of the page opened from disk needs: a page under
file:// may not fetch the files beside it (the .wasm module, the font), but
it may load scripts from its own folder. Each script holds one file:
palmdoc-wasm-inline.js the module in base64 (self.PALMDOC_WASM_BASE64),
palmdoc-font-inline.js the font's JSON (self.PALMDOC_FONT). Served over HTTP
the page fetches the files themselves and never loads these.

    tools/web-embed.py WEB_DIR
"""
import base64
import os
import sys

web = sys.argv[1]
wasm = open(os.path.join(web, "palmdoc.wasm"), "rb").read()
with open(os.path.join(web, "palmdoc-wasm-inline.js"), "w") as f:
    f.write("// palmdoc.wasm in base64, for a page opened from disk (file://).\n")
    f.write('self.PALMDOC_WASM_BASE64 = "%s";\n' % base64.b64encode(wasm).decode("ascii"))
font = open(os.path.join(web, "font.json")).read()
with open(os.path.join(web, "palmdoc-font-inline.js"), "w") as f:
    f.write("// font.json, for a page opened from disk (file://).\n")
    f.write("self.PALMDOC_FONT = %s;\n" % font)
