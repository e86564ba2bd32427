#!/bin/sh
# Remakes the maps in this folder with the Tiled editor itself (Debian's "tiled", 1.8), so the
# reader is tested on what Tiled writes. Each map is first written in one layer format by hand,
# then loaded and saved by Tiled, which keeps the format of the file it loaded.
set -e
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp ../../../content/share/map/m404.tmx "$tmp/m404.tmx"
cp tiles.tsx deco.tsx ./*.png "$tmp/"
# Tiled reads the tile count of an embedded copy from the picture: the one the build draws.
cp ../../../build/content/share/map/tiles.png "$tmp/" || { echo "build the content first" >&2; exit 1; }
python3 - "$tmp" <<'PY'
import base64, gzip, re, struct, subprocess, sys, zlib
d = sys.argv[1]
src = open(d + "/m404.tmx").read()
def convert(enc, comp):
    def rep(m):
        vals = [int(v) for v in m.group(1).replace("\n", "").split(",") if v.strip()]
        raw = b"".join(struct.pack("<I", v) for v in vals)
        if enc == "xml":
            return "<data>\n" + "".join('   <tile gid="%d"/>\n' % v if v else "   <tile/>\n" for v in vals) + "  </data>"
        if comp == "zlib": raw = zlib.compress(raw)
        if comp == "gzip": raw = gzip.compress(raw)
        if comp == "zstd": raw = subprocess.run(["zstd", "-q", "-c"], input=raw, capture_output=True).stdout
        c = ' compression="%s"' % comp if comp else ""
        return '<data encoding="base64"%s>\n   %s\n  </data>' % (c, base64.b64encode(raw).decode())
    return re.sub(r'<data encoding="csv">(.*?)</data>', rep, src, flags=re.S)
for name, enc, comp in [("base64", "base64", ""), ("zlib", "base64", "zlib"), ("gzip", "base64", "gzip"),
                        ("zstd", "base64", "zstd"), ("xml", "xml", "")]:
    open("%s/in-%s.tmx" % (d, name), "w").write(convert(enc, comp))
F, V, D = 0x80000000, 0x40000000, 0x20000000
cells = [1, 5 | F, 1 | V, 5 | D, 65, 68 | F, 72 | F | V | D, 0, 0]
open(d + "/in-collection.tmx", "w").write('''<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" orientation="orthogonal" renderorder="right-down" width="3" height="3" tilewidth="80" tileheight="80" infinite="0" nextlayerid="2" nextobjectid="1">
 <tileset firstgid="1" source="tiles.tsx"/>
 <tileset firstgid="65" source="deco.tsx"/>
 <layer id="1" name="deco" width="3" height="3">
  <data encoding="csv">%s</data>
 </layer>
</map>
''' % ",".join(str(v) for v in cells))
PY
# Saved beside their tilesets, so Tiled writes the same relative names.
cd "$tmp"
for f in base64 zlib gzip zstd xml; do tiled --export-map "in-$f.tmx" "out-m404-$f.tmx"; done
tiled --export-map m404.tmx out-m404-csv.tmx
tiled --export-map --embed-tilesets m404.tmx out-m404-embedded.tmx
tiled --export-map in-collection.tmx out-collection.tmx
tiled --export-tileset deco.tsx out-deco.tsx
cd - >/dev/null
for f in "$tmp"/out-*; do cp "$f" "./$(basename "$f" | sed 's/^out-//')"; done
