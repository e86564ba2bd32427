// Downloads the code and the packed content with a progress bar, unpacks the content into
// /content, mounts the player's folder (IndexedDB) at /data, then starts the game.
(function () {
  'use strict';
  var fill = document.getElementById('fill');
  var status = document.getElementById('status');

  function show(id, on) { document.getElementById(id).classList.toggle('hidden', !on); }
  var failed = false;
  function fail(message) {
    failed = true;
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

  // Reads a stream to its end, reporting bytes as they come.
  async function count(stream, onBytes) {
    var reader = stream.getReader();
    for (;;) {
      var step = await reader.read();
      if (step.done) return;
      onBytes(step.value.length);
    }
  }

  async function fetchOk(url) {
    var r = await fetch(url);
    if (!r.ok) throw new Error(url + ': HTTP status ' + r.status);
    return r;
  }

  // The code is compiled while it downloads; a server that does not send it as
  // application/wasm gets it compiled after the download.
  async function compileCode(onBytes) {
    var r = await fetchOk('sproutle.wasm');
    if (WebAssembly.compileStreaming && r.body) {
      var counted = r.clone();
      var done = count(counted.body, onBytes);
      try {
        var module = await WebAssembly.compileStreaming(r);
        await done;
        return module;
      } catch (e) {
        if (!(e instanceof TypeError)) throw e;
        console.warn('sproutle: sproutle.wasm is not served as application/wasm (' + e.message + '): compiled after the download');
        await done;
        r = await fetchOk('sproutle.wasm');
        return WebAssembly.compile(await r.arrayBuffer());
      }
    }
    var bytes = await r.arrayBuffer();
    onBytes(bytes.byteLength);
    return WebAssembly.compile(bytes);
  }

  // The pack: "SPK1", the index's length (4 bytes, little-endian), the index (JSON: [path,
  // offset, size] relative to the data after it), the data. It is gunzipped and read as it
  // downloads, into one buffer the files then share.
  async function loadContent(onBytes) {
    var r = await fetchOk('content.pack');
    var stream = r.body.pipeThrough(new TransformStream({
      transform: function (chunk, out) { onBytes(chunk.length); out.enqueue(chunk); }
    })).pipeThrough(new DecompressionStream('gzip'));
    var reader = stream.getReader();
    var head = new Uint8Array(0), index = null, data = null, at = 0;
    for (;;) {
      var step;
      try {
        step = await reader.read();
      } catch (e) {
        throw new Error('content.pack: cannot be unpacked (' + e.message + ')');
      }
      if (step.done) break;
      var chunk = step.value;
      if (!index) {
        var joined = new Uint8Array(head.length + chunk.length);
        joined.set(head);
        joined.set(chunk, head.length);
        head = joined;
        if (head.length >= 4 && String.fromCharCode(head[0], head[1], head[2], head[3]) !== 'SPK1')
          throw new Error('content.pack: not a content pack (bad signature)');
        if (head.length < 8) continue;
        var n = new DataView(head.buffer, 4, 4).getUint32(0, true);
        if (head.length < 8 + n) continue;
        index = readIndex(head.subarray(8, 8 + n));
        data = new Uint8Array(index.size);
        chunk = head.subarray(8 + n);
        head = null;
      }
      // Bytes past the last file are not kept.
      var take = Math.min(chunk.length, data.length - at);
      data.set(chunk.subarray(0, take), at);
      at += take;
    }
    if (!index) throw new Error('content.pack: the index runs past the end');
    if (at < data.length) {
      var cut = index.entries.find(function (e) { return e[1] + e[2] > at; });
      throw new Error('content.pack: bad entry ' + JSON.stringify(cut) + ' (the data ends at ' + at + ')');
    }
    return {entries: index.entries, data: data};
  }

  function readIndex(bytes) {
    var entries;
    try {
      entries = JSON.parse(new TextDecoder().decode(bytes));
    } catch (e) {
      throw new Error('content.pack: the index is not JSON (' + e.message + ')');
    }
    if (!Array.isArray(entries)) throw new Error('content.pack: the index is not a list');
    var size = 0;
    entries.forEach(function (e) {
      var ok = Array.isArray(e) && typeof e[0] === 'string' && e[0].indexOf('..') < 0 &&
               Number.isSafeInteger(e[1]) && Number.isSafeInteger(e[2]) && e[1] >= 0 && e[2] >= 0;
      if (!ok) throw new Error('content.pack: bad entry ' + JSON.stringify(e));
      size = Math.max(size, e[1] + e[2]);
    });
    return {entries: entries, size: size};
  }

  // The files keep views into the pack's buffer (MEMFS owns them), so nothing is copied.
  function unpack(FS, root, pack) {
    var made = new Set();
    pack.entries.forEach(function (e) {
      var full = root + '/' + e[0];
      var dir = full.substring(0, full.lastIndexOf('/'));
      if (!made.has(dir)) {
        FS.mkdirTree(dir);
        made.add(dir);
      }
      FS.writeFile(full, pack.data.subarray(e[1], e[1] + e[2]), {canOwn: true});
    });
    return pack.entries.length;
  }

  // ---- one tab plays ----
  // The player's data lives in this origin's IndexedDB and each tab keeps a copy in memory, so
  // only the tab holding the lock opens it. Another tab waits (it starts by itself when the
  // first one closes) and offers to play there: the holder then saves, stops and lets go.
  var LOCK = 'sproutle-player-data';
  var TAKE_OVER = 'sproutle-take-over';
  var channel = 'BroadcastChannel' in window ? new BroadcastChannel('sproutle') : null;
  var letGo = null;         // releases the lock once the data is written
  var releaseAsked = false; // asked before the game was ready: done when it is
  var elsewhereTimer = 0;

  function showElsewhere(text, button) {
    document.getElementById('elsewhere-text').textContent = text;
    var b = document.getElementById('play-here');
    b.textContent = button;
    show('elsewhere', true);
  }

  // With several tabs waiting the browser grants the lock in the order they asked; the tab
  // whose "Play here" was pressed holds NEXT until it plays, and a lock granted to any other
  // waiting tab meanwhile is passed on (asked again, behind it).
  var NEXT = 'sproutle-next';
  var chosen = false;

  async function otherTabChosen() {
    if (chosen || !navigator.locks.query) return false;
    try {
      var state = await navigator.locks.query();
      return state.held.some(function (l) { return l.name === NEXT; });
    } catch (e) {
      return false;
    }
  }

  function holdNext() {
    return new Promise(function (held) {
      navigator.locks.request(NEXT, function () {
        chosen = true;
        held();
        return new Promise(function (r) { letGoNext = r; });
      }).catch(function () { held(); });
    });
  }
  var letGoNext = null;
  function playing() {
    chosen = false;
    if (letGoNext) { letGoNext(); letGoNext = null; }
  }

  // Resolves once this tab holds the lock. `steal` takes it from a tab that does not answer.
  function holdLock(steal, signal) {
    return new Promise(function (granted, refused) {
      function ask() {
        var options = steal ? {steal: true} : {signal: signal};
        navigator.locks.request(LOCK, options, async function () {
          if (!steal && await otherTabChosen()) return 'pass';
          granted();
          return new Promise(function (release) { letGo = release; });
        }).then(function (r) {
          if (r === 'pass') setTimeout(ask, 20);
        }, function (e) {
          if (e && e.name === 'AbortError' && letGo) lost();
          else refused(e);
        });
      }
      ask();
    });
  }

  // Another tab took the lock without waiting (this one did not answer): nothing more is written.
  function lost() {
    letGo = null;
    if (window.Module && Module._sproutle_web_hand_off) Module._sproutle_web_hand_off(0);
    showLetGo();
  }

  function showLetGo() {
    show('loading', false);
    showElsewhere('Sproutle is open in another tab.', 'Play here');
    document.getElementById('play-here').onclick = function () {
      // A fresh start here reads what the other tab wrote.
      sessionStorage.setItem(TAKE_OVER, '1');
      location.reload();
    };
  }

  function syncedToDisk() {
    return new Promise(function (done) {
      (function wait() {
        if (Module.sproutleSyncing) { setTimeout(wait, 20); return; }
        Module.FS.syncfs(false, function (err) { done(err); });
      })();
    });
  }

  // Saves, stops the game and lets go of the lock.
  async function release() {
    if (!letGo) return;
    if (!window.sproutleReady) { releaseAsked = true; return; }
    Module._sproutle_web_hand_off(1);
    var err = await syncedToDisk();
    if (err) err = await syncedToDisk();
    if (err) console.warn('sproutle: the progress could not be written before the other tab took over: ' + err);
    var free = letGo;
    letGo = null;
    showLetGo();
    if (free) free();
  }

  if (channel) {
    channel.onmessage = function (e) {
      if (e.data && e.data.type === 'release') release();
    };
  }

  // Waits for the lock, showing the other tab's message when it is not free at once.
  async function claim() {
    var asking = sessionStorage.getItem(TAKE_OVER) === '1';
    sessionStorage.removeItem(TAKE_OVER);
    var free = await new Promise(function (answer) {
      navigator.locks.request(LOCK, {ifAvailable: true}, async function (lock) {
        if (!lock || await otherTabChosen()) { answer(false); return; }
        answer(true);
        return new Promise(function (r) { letGo = r; });
      }).catch(function (e) { if (e && e.name === 'AbortError' && letGo) lost(); });
    });
    if (free) return;
    var abort = new AbortController();
    var waiting = holdLock(false, abort.signal);
    // A tab closing a moment ago may hold it still: the message waits a little.
    var shown = setTimeout(function () { showElsewhere('Sproutle is open in another tab.', 'Play here'); }, 400);
    async function takeOver() {
      showElsewhere('Waiting for the other tab to save…', 'Play here now');
      var b = document.getElementById('play-here');
      b.disabled = true;
      // A tab pressed before this one goes first.
      await holdNext();
      if (channel) channel.postMessage({type: 'release'});
      clearTimeout(elsewhereTimer);
      elsewhereTimer = setTimeout(function () {
        // The other tab does not answer (hung): the player may take the data as IndexedDB has it.
        showElsewhere('The other tab does not answer.', 'Play here now');
        b.disabled = false;
        b.onclick = function () { abort.abort(); holdLock(true).then(claimed); };
      }, 8000);
    }
    document.getElementById('play-here').onclick = takeOver;
    if (asking) takeOver();
    var claimed;
    await new Promise(function (resolve) {
      claimed = resolve;
      waiting.then(resolve, function (e) { if (!(e && e.name === 'AbortError')) resolve(); });
    });
    clearTimeout(shown);
    clearTimeout(elsewhereTimer);
    playing();
    show('elsewhere', false);
  }

  async function start() {
    if (!('DecompressionStream' in window) || !window.WebAssembly) {
      fail('This browser is too old for Sproutle.');
      return;
    }
    var site = null, got = 0;
    function progress(n) {
      got += n;
      if (!site) return;
      var total = site.files['sproutle.wasm'] + site.files['content.pack'] + site.files['sproutle.js'];
      fill.style.width = Math.min(100, 100 * got / total).toFixed(1) + '%';
    }
    // The code compiles and the content unpacks while both download, and while the lock is
    // asked for: only the game's script, loaded once this tab holds it, opens the player's data.
    var listed = fetch('site.json', {cache: 'no-cache'}).then(function (r) { return r.json(); });
    listed.catch(function () {});
    var code = compileCode(progress);
    code.catch(function () {});  // reported when the game's script asks for it
    var content = loadContent(progress);
    content.then(function () { if (!failed) status.textContent = 'Starting…'; }, function (e) { fail('Sproutle could not load: ' + e.message); });
    // Without Web Locks (an old browser) each tab plays alone, as before.
    if (navigator.locks && navigator.locks.request) await claim();
    var driver = new URLSearchParams(location.search).has('driver');
    site = await listed;
    progress(0);

    window.Module = {
      canvas: document.getElementById('canvas'),
      instantiateWasm: function (imports, receive) {
        code.then(function (module) {
          return WebAssembly.instantiate(module, imports).then(function (instance) { receive(instance, module); });
        }).catch(function (e) { fail('The game code could not be loaded: ' + e.message); });
        return {};
      },
      print: function (t) { console.log(t); },
      printErr: function (t) {
        if (t.indexOf('[ERROR]') === 0) console.error(t);
        else if (t.indexOf('[WARN]') === 0) console.warn(t);
        else console.log(t);
      },
      preRun: [function () {
        var FS = Module.FS;
        Module.addRunDependency('content');
        content.then(function (pack) {
          var files;
          try {
            files = unpack(FS, '/content', pack);
          } catch (e) {
            fail('Sproutle could not load: content.pack: ' + (e.message || e));
            return;
          }
          console.log('sproutle: ' + files + ' content files unpacked');
          Module.removeRunDependency('content');
        }, function () {});  // the page says why; the game does not start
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
        if (releaseAsked) release();
      },
      onFirstFrame: function () { window.sproutleFirstFrameMs = performance.now(); },
      onStartFailed: function () {
        fail('Sproutle could not start in this browser (no WebGL?).');
        // Nothing is played here: another tab may.
        if (letGo) { letGo(); letGo = null; }
      },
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
