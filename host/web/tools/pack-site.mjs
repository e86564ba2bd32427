// Finishes the site after the code is built: packs the content folder into one gzip-compressed
// file, draws the home-screen icons, lists every file with its size (site.json, read by the
// loading bar) and stamps the service worker with this build's version and files.
//   node pack-site.mjs CONTENT_DIR SITE_DIR
import {createHash} from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [contentDir, siteDir] = process.argv.slice(2);
if (!contentDir || !siteDir) {
  console.error('usage: node pack-site.mjs CONTENT_DIR SITE_DIR');
  process.exit(2);
}
if (!fs.existsSync(contentDir) || !fs.statSync(contentDir).isDirectory()) {
  console.error(`pack-site: ${contentDir}: no such content folder (build the native content first)`);
  process.exit(1);
}

// The pack: "SPK1", the index's length (u32, little-endian), the index as JSON ([path, offset,
// size] into the data that follows), the data. Paths sorted, so the same content packs the same.
function walk(dir, rel = '') {
  let out = [];
  for (const e of fs.readdirSync(dir, {withFileTypes: true}).sort((a, b) => a.name.localeCompare(b.name))) {
    const r = rel ? `${rel}/${e.name}` : e.name;
    if (e.isDirectory()) out = out.concat(walk(path.join(dir, e.name), r));
    else if (e.isFile()) out.push(r);
  }
  return out;
}
const files = walk(contentDir);
const index = [];
const blobs = [];
let offset = 0;
for (const f of files) {
  const data = fs.readFileSync(path.join(contentDir, f));
  index.push([f, offset, data.length]);
  blobs.push(data);
  offset += data.length;
}
const indexBytes = Buffer.from(JSON.stringify(index));
const head = Buffer.alloc(8);
head.write('SPK1', 0, 'latin1');
head.writeUInt32LE(indexBytes.length, 4);
const raw = Buffer.concat([head, indexBytes, ...blobs]);
const packed = zlib.gzipSync(raw, {level: 9});
fs.writeFileSync(path.join(siteDir, 'content.pack'), packed);

// ---- icons: a leaf on a green tile, drawn here so the site needs no picture of its own ----
function crc32(buf) {
  let c, crc = 0xffffffff;
  for (let n = 0; n < buf.length; n++) {
    c = (crc ^ buf[n]) & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crc = (crc >>> 8) ^ c;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}
function icon(size) {
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4);
    for (let x = 0; x < size; x++) {
      const u = (x + 0.5) / size, v = (y + 0.5) / size;
      let r = 47 + 40 * v, g = 125 + 40 * (1 - v), b = 50;
      // Two leaves and a stem.
      const leaf = (cx, cy, rx, ry, a) => {
        const dx = u - cx, dy = v - cy, ca = Math.cos(a), sa = Math.sin(a);
        const px = (dx * ca + dy * sa) / rx, py = (-dx * sa + dy * ca) / ry;
        return px * px + py * py <= 1;
      };
      const stem = Math.abs(u - 0.5) < 0.025 && v > 0.45 && v < 0.82;
      if (leaf(0.38, 0.42, 0.17, 0.08, 0.6) || leaf(0.62, 0.36, 0.19, 0.09, -0.6) || stem) {
        r = 200; g = 240; b = 150;
      }
      if (v > 0.8 && Math.abs(u - 0.5) < 0.22) { r = 120; g = 80; b = 50; }
      row[1 + x * 4] = r; row[2 + x * 4] = g; row[3 + x * 4] = b; row[4 + x * 4] = 255;
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; ihdr[10] = 0; ihdr[11] = 0; ihdr[12] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
                        chunk('IDAT', zlib.deflateSync(Buffer.concat(rows), {level: 9})), chunk('IEND', Buffer.alloc(0))]);
}
fs.writeFileSync(path.join(siteDir, 'icon-192.png'), icon(192));
fs.writeFileSync(path.join(siteDir, 'icon-512.png'), icon(512));

// ---- the list, the version, the worker ----
const siteFiles = fs.readdirSync(siteDir).filter((f) => f !== 'sw.js' && f !== 'site.json' && fs.statSync(path.join(siteDir, f)).isFile()).sort();
const hash = createHash('sha256');
const sizes = {};
for (const f of siteFiles) {
  const data = fs.readFileSync(path.join(siteDir, f));
  hash.update(f).update(data);
  sizes[f] = data.length;
}
const version = hash.digest('hex').slice(0, 16);
fs.writeFileSync(path.join(siteDir, 'site.json'), JSON.stringify({version, files: sizes}, null, 1) + '\n');
const cached = ['./', 'site.json', ...siteFiles];
const sw = fs.readFileSync(path.join(siteDir, 'sw.js'), 'utf8')
  .replace('__VERSION__', version)
  .replace('__FILES__', JSON.stringify(cached));
fs.writeFileSync(path.join(siteDir, 'sw.js'), sw);

const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(siteDir, f)), {level: 9}).length;
let download = 0;
for (const f of [...siteFiles, 'site.json', 'sw.js']) download += f === 'content.pack' ? sizes[f] : gz(f);
const mb = (n) => (n / 1048576).toFixed(2) + ' MB';
console.log(`pack-site: content ${files.length} files, ${mb(raw.length)} -> ${mb(packed.length)} packed; ` +
            `site download ${mb(download)} compressed (wasm ${mb(gz('sproutle.wasm'))}, js ${mb(gz('sproutle.js'))}); version ${version}`);
