// The browser test: the built site in headless Chromium on a phone-sized touch screen. Real
// taps and drags go through the page; window.sproutle.command (the page opened with ?driver)
// reads the state and answers as sproutle-driver does.
//   node web-test.mjs SITE_DIR SHOTS_DIR    (PLAYWRIGHT_CORE: the playwright-core module to use;
//   SPROUTLE_CHROMIUM: the browser, else chromium on PATH)
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

const [siteDir, shotsDir] = process.argv.slice(2);
if (!siteDir || !shotsDir) {
  console.error('usage: node web-test.mjs SITE_DIR SHOTS_DIR');
  process.exit(2);
}
const require = createRequire(import.meta.url);
const {chromium} = require(process.env.PLAYWRIGHT_CORE || 'playwright-core');
const here = path.dirname(new URL(import.meta.url).pathname);

function findChromium() {
  if (process.env.SPROUTLE_CHROMIUM) return process.env.SPROUTLE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {}
  }
  throw new Error('no chromium on PATH (set SPROUTLE_CHROMIUM)');
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}
const figures = {};

// ---- the site, served on loopback ----
function serve() {
  const child = spawn(process.execPath, [path.join(here, '..', 'tools', 'serve.mjs'), siteDir, '0'], {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve({child, url: d.toString().trim()}));
    child.once('exit', (code) => reject(new Error('the server stopped: ' + code)));
  });
}

async function main() {
  fs.mkdirSync(shotsDir, {recursive: true});
  const server = await serve();
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-quic', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  try {
    await brokenPacks(browser, server);
    await run(browser, server);
  } finally {
    await browser.close();
    server.child.kill();
  }
}

async function run(browser, server) {
  const context = await browser.newContext({viewport: {width: 360, height: 640}, deviceScaleFactor: 2, hasTouch: true, isMobile: true});
  const page = await context.newPage();
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(e.message));
  const cdp = await context.newCDPSession(page);

  const command = (line) => page.evaluate((l) => JSON.parse(window.sproutle.command(l)), line);
  const dump = () => command('dump');
  async function until(what, test, seconds = 20) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const d = await dump();
      if (test(d)) {
        check(true, what);
        return d;
      }
      if (Date.now() > end) {
        check(false, `${what} (within ${seconds} s; scene ${d.scene}, layers ${JSON.stringify(d.layers)})`);
        return d;
      }
      await page.waitForTimeout(100);
    }
  }
  // Design points (origin bottom left, 320 across) to the page's CSS pixels.
  async function toPage(x, y) {
    const box = await page.locator('#canvas').boundingBox();
    const k = box.width / 320;
    return [box.x + x * k, box.y + box.height - y * k];
  }
  async function tapRect(rect) {
    const [x, y] = await toPage(rect[0] + rect[2] / 2, rect[1] + rect[3] / 2);
    await page.touchscreen.tap(x, y);
  }
  async function drag(from, to) {
    const [x1, y1] = await toPage(...from), [x2, y2] = await toPage(...to);
    const point = (x, y) => [{x, y, id: 1, radiusX: 4, radiusY: 4, force: 1}];
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: point(x1, y1)});
    for (let i = 1; i <= 10; i++) {
      await cdp.send('Input.dispatchTouchEvent', {type: 'touchMove', touchPoints: point(x1 + (x2 - x1) * i / 10, y1 + (y2 - y1) * i / 10)});
      await page.waitForTimeout(16);
    }
    await cdp.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});
  }
  // How much of the canvas is not one flat colour: a blank or black canvas scores near 0.
  const canvasDetail = () => page.evaluate(() => {
    const c = document.getElementById('canvas');
    const t = document.createElement('canvas');
    t.width = 64;
    t.height = 96;
    const g = t.getContext('2d');
    g.drawImage(c, 0, 0, t.width, t.height);
    const px = g.getImageData(0, 0, t.width, t.height).data;
    const colours = new Set();
    let lit = 0;
    for (let i = 0; i < px.length; i += 4) {
      colours.add((px[i] >> 4) << 8 | (px[i + 1] >> 4) << 4 | px[i + 2] >> 4);
      if (px[i] + px[i + 1] + px[i + 2] > 60) lit++;
    }
    return {colours: colours.size, lit: lit / (px.length / 4)};
  });
  const waitReady = () => page.waitForFunction(() => window.sproutleReady === true && window.sproutleFirstFrameMs > 0, null, {timeout: 60000});
  const find = (d, f) => d.buttons.find(f);

  // ---- first visit: the player's game, timed ----
  await page.goto(server.url);
  await waitReady();
  figures.firstFrameMs = Math.round(await page.evaluate(() => window.sproutleFirstFrameMs));
  check(figures.firstFrameMs < 10000, `first frame ${figures.firstFrameMs} ms after navigation`);
  // Sound starts with the first touch: no audio context before it, the title's music after it.
  const audio = () => page.evaluate(() => {
    const A = Module.sproutleAudio;
    return {context: A.ctx ? A.ctx.state : null, music: A.music ? A.music.path : null, playing: !!(A.music && A.music.source)};
  });
  const silent = await audio();
  check(silent.context === null && !silent.playing && /\.wav$/.test(silent.music || ''),
        `no audio before the first touch, the music waits (${JSON.stringify(silent)})`);
  await page.touchscreen.tap(180, 230);  // the sky between the name and Start
  await page.waitForFunction(() => !!(Module.sproutleAudio.music && Module.sproutleAudio.music.source), null, {timeout: 10000}).catch(() => {});
  const heard = await audio();
  check(heard.context === 'running' && heard.playing && heard.music === silent.music,
        `the first touch starts the audio and the music plays (${JSON.stringify(heard)})`);
  await page.evaluate(() => navigator.serviceWorker.ready);

  // ---- the test bench ----
  await page.goto(server.url + '?driver');
  await waitReady();
  check((await command('launch')).ok, 'launch');
  let d = await until('the title', (x) => x.scene === 'MainScene');
  await page.waitForTimeout(500);
  const title = await canvasDetail();
  check(title.colours > 40 && title.lit > 0.5, `the title is drawn (${title.colours} colours, ${(title.lit * 100).toFixed(0)}% lit)`);
  await page.screenshot({path: path.join(shotsDir, 'title.png')});

  // ---- the invitation code is typed through the page's input (a phone's keyboard) ----
  // The dialog asks the game's web service for the player's own code: answered here.
  const service = /coupon\.php/;
  await context.route(service, (r) => r.fulfill({status: 200, headers: {'access-control-allow-origin': '*'}, body: 'KQ7MZP2D'}));
  // The title's settings dialog holds the invitation button.
  const settings = find(d, (b) => b.layer === 'MainScene' && b.tag === 2);
  if (settings) {
    await tapRect(settings.rect);
    await until('the settings dialog', (x) => x.layers.some((l) => l.class === 'PauseLayer'));
    await command('settle 5');
  }
  const invite = find(await dump(), (b) => b.layer === 'PauseLayer' && (b.tag === 2 || b.tag === 5));
  if (check(!!invite, "an invitation button in the title's settings dialog")) {
    await tapRect(invite.rect);
    d = await until('a tap opens the invitation dialog', (x) => x.fields.length === 1);
    await command('settle 5');
    const field = (await dump()).fields[0];
    const focusedInput = () => page.evaluate(() => document.activeElement && document.activeElement.id === 'sproutle-text');
    await tapRect(field.rect);
    await page.waitForTimeout(100);
    check((await dump()).fields[0].editing && await focusedInput(), 'a tap on the field focuses the page\'s input');
    await page.screenshot({path: path.join(shotsDir, 'invite-typing.png')});
    const typed = 'ab12CD34efgh5678'.slice(0, field.maxLength + 2);
    await page.keyboard.type(typed);
    await page.keyboard.press('Backspace');
    let f = (await dump()).fields[0];
    const want = typed.toUpperCase().slice(0, field.maxLength - 1);
    check(f.text === want && await page.inputValue('#sproutle-text') === want,
          `typed text reaches the field in capitals, cut to its ${field.maxLength} characters (${JSON.stringify(f.text)})`);
    await page.screenshot({path: path.join(shotsDir, 'invite-typed.png')});
    // The caret moved inside the input: edits land there in the field, as in the input.
    const selection = () => page.evaluate(() => {
      const i = document.getElementById('sproutle-text');
      return [i.value, i.selectionStart, i.selectionEnd];
    });
    const fieldAfterFrame = async () => {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      return (await dump()).fields[0];
    };
    const editCases = [
      // [what, keys or a selection [start, end] then keys, field text, caret]
      ['three to the left, x', ['ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'x'], 'AB12XCD3', 5],
      ['Backspace there', ['Backspace', 'Backspace'], 'AB1CD3', 3],
      ['Delete there', ['Delete'], 'AB1D3', 3],
      ['the first two chosen, then z', [[0, 2], 'z'], 'Z1D3', 1],
      ['Home, then qq', ['Home', 'q', 'q'], 'QQZ1D3', 2],
    ];
    for (const [what, steps, text, caret] of editCases) {
      for (const step of steps) {
        if (Array.isArray(step)) await page.evaluate(([a, b]) => document.getElementById('sproutle-text').setSelectionRange(a, b), step);
        else if (step.length === 1) await page.keyboard.type(step);
        else await page.keyboard.press(step);
      }
      f = await fieldAfterFrame();
      const [value, start, end] = await selection();
      check(f.text === text && f.cursor === caret && value === text && start === caret && end === caret,
            `${what}: the field holds ${JSON.stringify(f.text)} with its caret at ${f.cursor}, the input ${JSON.stringify(value)} at ${start}`);
    }
    await page.screenshot({path: path.join(shotsDir, 'invite-caret.png')});
    // The caret alone moves (a phone's cursor drag), then a tap at the field's left end puts it first.
    await page.evaluate(() => document.getElementById('sproutle-text').setSelectionRange(4, 4));
    check((await fieldAfterFrame()).cursor === 4, "the field's caret follows the input's");
    await tapRect([field.rect[0] + 2, field.rect[1], 2, field.rect[3]]);
    f = await fieldAfterFrame();
    check(f.editing && f.cursor === 0 && (await selection())[1] === 0, 'a tap at the start of the text puts both carets there');
    await page.keyboard.type('7');
    f = await fieldAfterFrame();
    check(f.text === '7QQZ1D3' && await page.inputValue('#sproutle-text') === '7QQZ1D3', `typing goes where the tap put the caret (${f.text})`);
    // A phone's keyboard composes a word in the input: the input is left alone meanwhile, the field shows capitals.
    await page.keyboard.press('End');
    await cdp.send('Input.imeSetComposition', {text: 'a', selectionStart: 1, selectionEnd: 1});
    const composing = [(await fieldAfterFrame()).text, await page.inputValue('#sproutle-text')];
    await cdp.send('Input.insertText', {text: 'a'});
    f = await fieldAfterFrame();
    check(composing[0] === '7QQZ1D3A' && composing[1] === '7QQZ1D3a' && f.text === '7QQZ1D3A' &&
          await page.inputValue('#sproutle-text') === '7QQZ1D3A', `a composed letter (field ${composing[0]}, input ${composing[1]} while composing; then ${f.text})`);
    await page.keyboard.press('Enter');
    f = (await dump()).fields[0];
    check(!f.editing && !(await focusedInput()) && f.text === '7QQZ1D3A', 'Enter ends the editing and closes the input');
    await tapRect(field.rect);
    await page.evaluate(() => document.getElementById('sproutle-text').blur());
    check(!(await dump()).fields[0].editing, 'the input losing its focus ends the editing');
    await tapRect(field.rect);
    await tapRect([field.rect[0], field.rect[1] + field.rect[3] + 20, 4, 4]);
    check(!(await dump()).fields[0].editing && !(await focusedInput()), 'a tap beside the field ends the editing');
    const closeButton = find(await dump(), (b) => b.layer === 'EditBoxDialog' && b.tag === 0);
    if (closeButton) await tapRect(closeButton.rect);
    d = await until('the invitation dialog closes', (x) => x.fields.length === 0);
    await context.unroute(service);
    await command('settle 5');
    d = await dump();
  }

  const start = find(d, (b) => b.layer === 'MainScene' && b.title === 'Start');
  if (!check(!!start, 'a Start button on the title')) return;
  await tapRect(start.rect);
  d = await until('a tap on Start opens the map', (x) => x.scene === 'LevelLayer');
  await command('settle 5');
  // The map opens the daily check-in first: its close button (tag 0) is tapped like a player would.
  for (let i = 0; i < 3; i++) {
    const close = find(await dump(), (b) => b.layer === 'CheckinLayer' && b.tag === 0);
    if (!close) break;
    await tapRect(close.rect);
    await command('settle 5');
  }
  check(!(await dump()).layers.some((l) => l.class === 'CheckinLayer'), 'a tap closes the check-in dialog');
  d = await dump();
  await page.screenshot({path: path.join(shotsDir, 'map.png')});

  const level1 = find(d, (b) => b.kind === 'level' && b.title === '1');
  if (!check(!!level1, 'level 1 on the map')) { console.log(JSON.stringify(d.buttons.slice(0, 5)), d.scene, JSON.stringify(d.layers)); return; }
  await tapRect(level1.rect);
  d = await until('a tap on level 1 opens its start dialog', (x) => x.layers.some((l) => l.class === 'LevelDetailLayer'));
  await command('settle 5');
  d = await dump();
  const play = find(d, (b) => b.layer === 'LevelDetailLayer' && /play/i.test(b.title));
  if (!check(!!play, `a Play button in the start dialog (${d.buttons.filter((b) => b.layer === 'LevelDetailLayer').map((b) => b.title).join(', ')})`)) return;
  await tapRect(play.rect);
  d = await until('Play opens the board', (x) => x.scene === 'GameScene' && x.board && x.board.input, 30);
  await page.screenshot({path: path.join(shotsDir, 'level.png')});

  // ---- a real drag that swaps two pieces ----
  const before = d.board;
  const moves = swapsThatMatch(before.cells);
  check(moves.length > 0, `the board offers ${moves.length} matching swaps`);
  // Level 1's tutorial takes touches only inside its spotlight (cells x 2-3, y 3-5): swaps there
  // go first; a drag the tutorial swallows plays nothing, and the next is tried.
  const inSpot = ([x, y, dx, dy]) => x >= 2 && x + dx <= 3 && y >= 3 && y + dy <= 5;
  moves.sort((a, b) => inSpot(b) - inSpot(a));
  const size = before.cellSize, [ox, oy] = before.cellOrigin;
  let mx = 0, my = 0;
  for (const [x, y, dx, dy] of moves.slice(0, 8)) {
    [mx, my] = [x, y];
    const from = [ox + (x + 0.5) * size, oy + (y + 0.5) * size];
    // A swap takes a drag of more than 40 points, whatever a cell's size on this screen.
    await drag(from, [from[0] + dx * 45, from[1] + dy * 45]);
    await page.waitForTimeout(300);
    d = await dump();
    if (d.board && d.board.movesUsed > before.movesUsed) break;
  }
  d = await until('a real drag plays a move', (x) => x.board && x.board.movesUsed === before.movesUsed + 1 && x.board.input, 30);
  check(JSON.stringify(d.board.cells) !== JSON.stringify(before.cells), `the drag from cell (${mx}, ${my}) changed the board`);
  await page.screenshot({path: path.join(shotsDir, 'level-after-swap.png')});

  // Figures in the play scene: frames on the page's own loop.
  const samples = [];
  for (let i = 0; i < 20; i++) {
    samples.push(await page.evaluate(() => window.sproutleStats()));
    await page.waitForTimeout(50);
  }
  figures.frameMs = +(samples.reduce((a, s) => a + s.frameMs, 0) / samples.length).toFixed(2);
  figures.drawCalls = Math.max(...samples.map((s) => s.drawCalls));
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics').catch(() => ({metrics: []}))).metrics.map((m) => [m.name, m.value]));
  await cdp.send('Performance.enable');
  const perf = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  figures.jsHeapMB = +((perf.JSHeapUsedSize || metrics.JSHeapUsedSize || 0) / 1048576).toFixed(1);
  figures.wasmMemoryMB = +((await page.evaluate(() => Module.HEAP8.length)) / 1048576).toFixed(1);
  // The tab's own process: the largest renderer's resident memory (Linux /proc).
  try {
    const info = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
    const rss = info.processInfo.filter((p) => p.type === 'renderer').map((p) => {
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${p.id}/status`, 'utf8'));
      return m ? Number(m[1]) / 1024 : 0;
    });
    figures.tabRssMB = +Math.max(...rss).toFixed(0);
  } catch (e) {
    console.log('(no process figures here: ' + e.message + ')');
  }

  // ---- the level is played to a win (the driver's swaps touch the page's game) ----
  for (let turn = 0; turn < 15; turn++) {
    d = await dump();
    if (!d.board || d.layers.some((l) => /WinLayer|FailLayer/.test(l.class))) break;
    const options = swapsThatMatch(d.board.cells).sort((a, b) => inSpot(b) - inSpot(a));
    const used = d.board.movesUsed;
    // The tutorial swallows swaps outside its spotlight: each is tried until one is played.
    let played = false;
    for (const [x, y, dx] of options) {
      await command(`swap ${x} ${y} ${dx ? 'right' : 'up'}`);
      await command('settle 20');
      const e = await dump();
      played = !e.board || e.board.movesUsed > used || e.layers.some((l) => /WinLayer/.test(l.class));
      if (played) break;
    }
    if (!played) {
      // A tutorial step that waits for a tap.
      await command('touch 160 240');
      await command('settle 5');
    }
  }
  d = await until('level 1 is won', (x) => x.layers.some((l) => l.class === 'GameWinLayer'), 30);
  await page.waitForTimeout(500);
  await page.screenshot({path: path.join(shotsDir, 'won.png')});

  // ---- two more tabs wait; the one whose "Play here" is pressed takes over with the progress ----
  const waitingTab = async (name) => {
    const p = await context.newPage();
    p.on('console', (m) => {
      if (m.type() === 'error') errors.push(`${name}: ${m.text()}`);
    });
    p.on('pageerror', (e) => errors.push(`${name}: ${e.message}`));
    await p.goto(server.url + '?driver');
    await p.locator('#elsewhere').waitFor({state: 'visible', timeout: 20000});
    return p;
  };
  const ready = (p) => p.evaluate(() => window.sproutleReady === true);
  const page2 = await waitingTab('second tab');
  const page3 = await waitingTab('third tab');
  check(!(await ready(page2)) && !(await ready(page3)) &&
        /another tab/.test(await page2.locator('#elsewhere-text').textContent()),
        'tabs opened later do not open the store and say the game is open in another tab');
  check((await dump()).layers.some((l) => l.class === 'GameWinLayer'), 'the first tab plays on meanwhile');
  // The tab that asked last is pressed: the browser would give the lock to the second.
  await page3.locator('#play-here').tap();
  await page.locator('#elsewhere').waitFor({state: 'visible', timeout: 20000});
  const store = (await dump()).store;
  await page3.waitForFunction(() => window.sproutleReady === true, null, {timeout: 60000});
  const command3 = (line) => page3.evaluate((l) => JSON.parse(window.sproutle.command(l)), line);
  await command3('launch');
  const taken = (await command3('dump')).store;
  check(JSON.stringify(taken) === JSON.stringify(store) && JSON.stringify(store) === JSON.stringify(d.store),
        `"Play here" takes over with the first tab's progress (${JSON.stringify(taken).slice(0, 120)})`);
  await page.waitForTimeout(300);
  check(!(await ready(page2)) && await page2.locator('#elsewhere').isVisible(), 'the tab whose button was not pressed keeps waiting');
  await page3.screenshot({path: path.join(shotsDir, 'second-tab.png')});
  await page.screenshot({path: path.join(shotsDir, 'first-tab-let-go.png')});
  await page3.close();
  check(await page2.waitForFunction(() => window.sproutleReady === true, null, {timeout: 60000}).then(() => true, () => false),
        'the waiting tab starts by itself once the playing one is closed');
  await page2.close();

  // ---- a reload keeps the progress ----
  await page.waitForFunction(() => !Module.sproutleSyncing, null, {timeout: 10000});
  await page.reload();
  await waitReady();
  await command('launch');
  d = await dump();
  check(JSON.stringify(d.store) === JSON.stringify(store) && Object.keys(store).length > 0,
        `a reload keeps the player's store (${JSON.stringify(store).slice(0, 120)})`);

  // ---- offline: the server gone and the network cut ----
  server.child.kill();
  await context.setOffline(true);
  await page.reload();
  await waitReady();
  await command('launch');
  d = await until('offline, the page still starts', (x) => x.scene === 'MainScene');
  await page.waitForTimeout(300);
  const offline = await canvasDetail();
  check(offline.colours > 40, `offline, the title is drawn (${offline.colours} colours)`);
  await page.screenshot({path: path.join(shotsDir, 'offline-title.png')});

  // The browser's Back is the phone's Back key: from the map back to the title.
  const start2 = find(await dump(), (b) => b.layer === 'MainScene' && b.title === 'Start');
  await tapRect(start2.rect);
  await until('Start opens the map offline', (x) => x.scene === 'LevelLayer');
  await command('settle 5');
  const close = find(await dump(), (b) => b.layer === 'CheckinLayer' && b.tag === 0);
  if (close) {
    await tapRect(close.rect);
    await command('settle 5');
  }
  await page.goBack();
  await until("the browser's Back leaves the map for the title", (x) => x.scene === 'MainScene');
  await context.setOffline(false);

  check(errors.length === 0, `no console error${errors.length ? ': ' + errors.slice(0, 5).join(' | ') : ''}`);
}

// A broken content pack (it is read as it downloads) stops the page with a message naming it.
async function brokenPacks(browser, server) {
  const pack = (index, data, n) => {
    const json = Buffer.from(JSON.stringify(index));
    const head = Buffer.alloc(8);
    head.write('SPK1', 0, 'latin1');
    head.writeUInt32LE(n ?? json.length, 4);
    return zlib.gzipSync(Buffer.concat([head, json, data]));
  };
  const cases = [
    ['not gzip', Buffer.from('plain text'), /content\.pack: cannot be unpacked/],
    ['another signature', zlib.gzipSync(Buffer.from('PK\x03\x04 something else entirely')), /content\.pack: not a content pack/],
    ['an index past the end', pack([], Buffer.alloc(0), 5000), /content\.pack: the index runs past the end/],
    ['data cut short', pack([['a.txt', 0, 4], ['b.txt', 4, 100]], Buffer.alloc(10)), /content\.pack: bad entry \["b\.txt",4,100\]/],
    ['a path climbing out', pack([['../x', 0, 1]], Buffer.alloc(1)), /content\.pack: bad entry \["\.\.\/x",0,1\]/],
  ];
  for (const [what, body, expected] of cases) {
    const context = await browser.newContext({serviceWorkers: 'block'});
    await context.route('**/content.pack', (r) => r.fulfill({status: 200, contentType: 'application/octet-stream', body}));
    const page = await context.newPage();
    await page.goto(server.url);
    let status = '';
    try {
      await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('status').textContent), expected.source, {timeout: 20000});
    } catch {}
    status = await page.evaluate(() => document.getElementById('status').textContent);
    const started = await page.evaluate(() => window.sproutleReady === true);
    check(expected.test(status) && !started, `a content pack with ${what} stops the page: "${status}"`);
    await context.close();
  }
}

// Swaps (x, y, dx, dy) of two plain pieces that line up three of a kind.
function swapsThatMatch(cells) {
  const type = (x, y) => (x >= 0 && x < 8 && y >= 0 && y < 8 && cells[x][y] && cells[x][y].type !== undefined &&
                          cells[x][y].state === 0 ? cells[x][y].type : null);
  const out = [];
  for (let x = 0; x < 8; x++) {
    for (let y = 0; y < 8; y++) {
      for (const [dx, dy] of [[1, 0], [0, 1]]) {
        const a = type(x, y), b = type(x + dx, y + dy);
        if (a === null || b === null || a === b) continue;
        const grid = (i, j) => (i === x && j === y ? b : i === x + dx && j === y + dy ? a : type(i, j));
        const lineAt = (i, j) => {
          const t = grid(i, j);
          let h = 1, v = 1;
          for (let k = i - 1; grid(k, j) === t; k--) h++;
          for (let k = i + 1; grid(k, j) === t; k++) h++;
          for (let k = j - 1; grid(i, k) === t; k--) v++;
          for (let k = j + 1; grid(i, k) === t; k++) v++;
          return h >= 3 || v >= 3;
        };
        if (lineAt(x, y) || lineAt(x + dx, y + dy)) out.push([x, y, dx, dy]);
      }
    }
  }
  return out;
}

main().then(() => {
  console.log('figures: ' + JSON.stringify(figures));
  if (failures) {
    console.log(`web test: ${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('web test: all checks passed');
}, (e) => {
  console.error('web test: ' + (e && e.stack || e));
  process.exit(1);
});
