// Downloads the code and the packed content with a progress bar, unpacks the content into
// /content, mounts the player's folder (IndexedDB) at /data, then starts the game.
(function () {
  'use strict';
  var fill = document.getElementById('fill');
  var status = document.getElementById('status');

  function show(id, on) { document.getElementById(id).classList.toggle('hidden', !on); }
  function fail(message) {
    status.textContent = message;
    console.error('sproutle: ' + message);
  }
  var noticeTimer = 0;
  function notice(text) {
    var n = document.getElementById('notice');
    n.textContent = text;
    show('notice', true);
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function () { show('notice', false); }, 4000);
  }

  // Reads a response body, reporting bytes as they come.
  async function download(url, onBytes) {
    var r = await fetch(url);
    if (!r.ok) throw new Error(url + ': HTTP status ' + r.status);
    if (!r.body || !r.body.getReader) return new Uint8Array(await r.arrayBuffer());
    var reader = r.body.getReader(), parts = [], got = 0;
    for (;;) {
      var step = await reader.read();
      if (step.done) break;
      parts.push(step.value);
      got += step.value.length;
      onBytes(step.value.length);
    }
    var out = new Uint8Array(got), at = 0;
    parts.forEach(function (p) { out.set(p, at); at += p.length; });
    return out;
  }

  async function gunzip(bytes) {
    var stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // The pack: "SPK1", the index's length (4 bytes, little-endian), the index (JSON: [path,
  // offset, size] relative to the data after it), the data.
  function unpack(FS, root, pack) {
    var magic = String.fromCharCode(pack[0], pack[1], pack[2], pack[3]);
    if (magic !== 'SPK1') throw new Error('content.pack: not a content pack (bad signature)');
    var n = new DataView(pack.buffer, pack.byteOffset + 4, 4).getUint32(0, true);
    if (8 + n > pack.length) throw new Error('content.pack: the index runs past the end');
    var index = JSON.parse(new TextDecoder().decode(pack.subarray(8, 8 + n)));
    var data = pack.subarray(8 + n);
    index.forEach(function (e) {
      var path = e[0], off = e[1], size = e[2];
      if (typeof path !== 'string' || path.indexOf('..') >= 0 || off + size > data.length)
        throw new Error('content.pack: bad entry ' + JSON.stringify(e));
      var full = root + '/' + path;
      FS.mkdirTree(full.substring(0, full.lastIndexOf('/')));
      FS.writeFile(full, data.subarray(off, off + size));
    });
    return index.length;
  }

  async function start() {
    if (!('DecompressionStream' in window) || !window.WebAssembly) {
      fail('This browser is too old for Sproutle.');
      return;
    }
    var site = await (await fetch('site.json', {cache: 'no-cache'})).json();
    var total = site.files['sproutle.wasm'] + site.files['content.pack'] + site.files['sproutle.js'];
    var got = 0;
    function progress(n) {
      got += n;
      fill.style.width = Math.min(100, 100 * got / total).toFixed(1) + '%';
    }
    var downloads = await Promise.all([download('sproutle.wasm', progress), download('content.pack', progress)]);
    status.textContent = 'Unpacking…';
    var pack = await gunzip(downloads[1]);
    var driver = new URLSearchParams(location.search).has('driver');

    window.Module = {
      canvas: document.getElementById('canvas'),
      wasmBinary: downloads[0],
      print: function (t) { console.log(t); },
      printErr: function (t) {
        if (t.indexOf('[ERROR]') === 0) console.error(t);
        else if (t.indexOf('[WARN]') === 0) console.warn(t);
        else console.log(t);
      },
      preRun: [function () {
        var FS = Module.FS;
        var files = unpack(FS, '/content', pack);
        pack = null;
        console.log('sproutle: ' + files + ' content files unpacked');
        FS.mkdir('/data');
        FS.mount(Module.IDBFS || FS.filesystems.IDBFS, {}, '/data');
        Module.addRunDependency('player-data');
        FS.syncfs(true, function (err) {
          if (err) {
            // The player's data cannot be read: the game starts with what memory holds.
            console.warn('sproutle: the saved progress could not be read: ' + err);
            notice('Saved progress could not be read');
          }
          Module.removeRunDependency('player-data');
        });
      }],
      onReady: function () {
        show('loading', false);
        window.sproutleReady = true;
        window.sproutleStats = function () { return JSON.parse(Module.ccall('sproutle_web_stats', 'string', [], [])); };
        document.dispatchEvent(new Event('sproutle-ready'));
      },
      onFirstFrame: function () { window.sproutleFirstFrameMs = performance.now(); },
      onStartFailed: function () { fail('Sproutle could not start in this browser (no WebGL?).'); },
      onStorageFailure: function (reason) { console.warn('sproutle: the browser did not keep the progress: ' + reason); },
      onGameEnded: function () {
        show('ended', true);
        document.getElementById('ended').addEventListener('click', function () { location.reload(); });
        if (history.length > 1) history.back();
      }
    };
    var script = document.createElement('script');
    script.src = 'sproutle.js';
    script.onload = function () { progress(site.files['sproutle.js']); };
    script.onerror = function () { fail('The game code could not be loaded.'); };
    document.body.appendChild(script);
    if (!driver && navigator.storage && navigator.storage.persist) navigator.storage.persist();
  }

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(function (e) { console.warn('sproutle: no offline copy: ' + e); });
  }
  start().catch(function (e) { fail('Sproutle could not load: ' + e.message); });
})();
