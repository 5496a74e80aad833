#!/usr/bin/env bash
# A real browser against the share server: headless Chromium (driven by
# playwright-core) opens the address a serve-mode vek-files prints (the one its
# QR code carries, with the share's key), keeps the key as a cookie the page
# cannot read, uploads files (also
# with ";", quotes, spaces, Chinese and emoji in their names), makes a folder,
# renames and deletes a file, downloads one, reaches an entry whose name is not
# UTF-8, and the disk is checked after each step. Pages of another origin (a
# second loopback port) cannot delete or upload, and a page reached by another
# host name (DNS rebinding) is refused. A second browser without the key, or with
# a wrong one, gets 403 on every route and changes nothing. A screenshot of the
# page is left in the build folder.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/../lib/playwright.sh"

: "${VEK_BIN:?}" "${VEK_BINARY_DIR:?}"
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "chromium is missing (scripts/deps.sh installs it)"; exit 1; }
install_playwright || { echo "could not install playwright-core $pw_ver into $pw_dir"; exit 1; }
share_port_lock
# Chromium reads the upload paths in the locale's encoding; names here are UTF-8.
export LC_ALL=C.UTF-8

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

share="$work/share"
mkdir -p "$share/victim" "$work/home" "$work/up" "$work/names"
printf 'hello from the console\n' >"$share/hello.txt"
printf 'keep me\n' >"$share/victim/content.txt"
printf 'raw bytes name\n' >"$share/"$'\xff\xfe'".bin"
head -c 300000 /dev/urandom >"$work/up/photo one.bin"
printf 'second upload\n' >"$work/up/名字.txt"
for n in 'song; live.mp3' 'song; studio.mp3' 'say "hi"; x.txt' '名字 😀 1.txt'; do
  printf 'bytes of %s\n' "$n" >"$work/names/$n"
done

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"

HOME="$work/home" MORVEL_SAVE_DIR="$work/home/save" DISPLAY="$display" \
  "$VEK_BIN" --serve-secs 300 "$share" >"$work/serve.out" 2>"$work/serve.err" &
pids+=($!)
for _ in $(seq 600); do grep -q '^serving ' "$work/serve.out" 2>/dev/null && break; sleep 0.05; done
url=$(sed -n 's/^serving //p' "$work/serve.out")
[ -n "$url" ] || { echo "serve mode did not start:"; cat "$work/serve.err"; exit 1; }
base=${url%%/\?k=*}
port=${base##*:}

cat >"$work/drive.js" <<'JS'
const { chromium } = require('playwright-core');
const fs = require('fs');
const http = require('http');
const [address, share, up, names, shot] = process.argv.slice(2);
const must = (cond, what) => { if (!cond) throw new Error('check failed: ' + what); };
const base = new URL(address).origin;
const port = new URL(address).port;
const key = new URL(address).searchParams.get('k');
must(/^[23456789abcdefghjkmnpqrstuvwxyz]{8}$/.test(key || ''), 'key in the address ' + address);
(async () => {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    // rebind.test stands for another site's name that resolves to this device
    args: ['--no-proxy-server', '--host-resolver-rules=MAP rebind.test 127.0.0.1'],
  });
  // The other site: a second origin on another loopback port.
  const evil = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    if (req.url === '/delete')
      res.end(`<form method=post action="${base}/op?op=delete&p=&name=victim"></form>` +
              '<script>document.forms[0].submit()</script>');
    else
      res.end(`<script>const f = new FormData(); f.append('f', new Blob(['planted']), 'planted.txt');
               fetch('${base}/up?p=', {method: 'POST', mode: 'no-cors', body: f})
                 .then(() => document.title = 'sent', () => document.title = 'failed');</script>`);
  });
  await new Promise(r => evil.listen(0, '127.0.0.1', r));
  const evilBase = 'http://127.0.0.1:' + evil.address().port;
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    page.on('dialog', d => d.accept());
    // The address of the code: the key becomes a cookie and leaves the address bar.
    await page.goto(address);
    must((await page.title()) === 'VEK 传文件', 'title');
    must(page.url() === base + '/', 'key left in the address: ' + page.url());
    const cookies = await context.cookies();
    must(cookies.length === 1, 'one cookie: ' + JSON.stringify(cookies));
    const c = cookies[0];
    must(c.name === 'vek_k' && c.value === key && c.path === '/' && c.httpOnly && c.sameSite === 'Strict' &&
         c.expires === -1, 'cookie attributes ' + JSON.stringify(c));
    must(await page.evaluate(() => document.cookie) === '', 'the page script reads the key');

    await page.setInputFiles('input[name=f]', [up + '/photo one.bin', up + '/名字.txt']);
    await Promise.all([page.waitForURL('**/b?p='), page.click('form[enctype] button')]);
    must(fs.readFileSync(share + '/photo one.bin').equals(fs.readFileSync(up + '/photo one.bin')), 'upload 1');
    must(fs.readFileSync(share + '/名字.txt', 'utf8') === 'second upload\n', 'upload 2');
    must(!fs.readdirSync(share).some(n => n.endsWith('.part')), 'no .part left');
    must(await page.locator('a', { hasText: '名字.txt' }).count() === 1, 'listed');

    // Names the browser has to quote or encode arrive whole, each with its own bytes.
    const tricky = fs.readdirSync(names);
    await page.setInputFiles('input[name=f]', tricky.map(n => names + '/' + n));
    await Promise.all([page.waitForURL('**/b?p='), page.click('form[enctype] button')]);
    for (const n of tricky) {
      must(fs.existsSync(share + '/' + n), 'uploaded name ' + n + ' (folder holds ' + fs.readdirSync(share) + ')');
      must(fs.readFileSync(share + '/' + n, 'utf8') === 'bytes of ' + n + '\n', 'bytes of ' + n);
      must(await page.locator(`a:text-is(${JSON.stringify(n)})`).count() === 1, 'listed ' + n);
    }
    must(!fs.readdirSync(share).some(n => n.endsWith('.part')), 'no .part left after the names');

    await page.fill('input[name=name]', 'new folder');
    await Promise.all([page.waitForURL('**/b?p='), page.click('text=新建')]);
    must(fs.statSync(share + '/new folder').isDirectory(), 'mkdir');

    const row = n => page.locator('tr', { has: page.locator(`a:text-is("${n}")`) });
    await row('名字.txt').locator('input[name=to]').fill('renamed.txt');
    await Promise.all([page.waitForURL('**/b?p='), row('名字.txt').locator('button', { hasText: '改' }).click()]);
    must(!fs.existsSync(share + '/名字.txt') && fs.existsSync(share + '/renamed.txt'), 'rename');

    await Promise.all([page.waitForURL('**/b?p='), row('photo one.bin').locator('button', { hasText: '删' }).click()]);
    must(!fs.existsSync(share + '/photo one.bin'), 'delete');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('a:text-is("hello.txt")')]);
    must(download.suggestedFilename() === 'hello.txt', 'download name');
    must(fs.readFileSync(await download.path(), 'utf8') === 'hello from the console\n', 'download bytes');

    // A name that is not UTF-8: shown with U+FFFD, downloaded and deleted through its row.
    const rawName = Buffer.from([0xff, 0xfe, 0x2e, 0x62, 0x69, 0x6e]);
    const hasRaw = () => fs.readdirSync(share, { encoding: 'buffer' }).some(b => b.equals(rawName));
    const [rawDl] = await Promise.all([page.waitForEvent('download'), page.click('a:text-is("\uFFFD\uFFFD.bin")')]);
    must(fs.readFileSync(await rawDl.path(), 'utf8') === 'raw bytes name\n', 'download of a raw name');
    await page.screenshot({ path: shot, fullPage: true });
    await Promise.all([page.waitForURL('**/b?p='), row('\uFFFD\uFFFD.bin').locator('button', { hasText: '删' }).click()]);
    must(!hasRaw(), 'delete of a raw name');

    // The same page reached as localhost works as well (its own cookie, from the address).
    await page.goto('http://localhost:' + port + '/?k=' + key);
    await page.fill('input[name=name]', 'via localhost');
    await Promise.all([page.waitForURL('**/b?p='), page.click('text=新建')]);
    must(fs.statSync(share + '/via localhost').isDirectory(), 'mkdir via localhost');

    // Another site's form cannot delete, nor its script upload.
    const [refused] = await Promise.all([page.waitForResponse(r => r.url().startsWith(base + '/op')),
                                         page.goto(evilBase + '/delete')]);
    must(refused.status() === 403, 'cross-site delete status ' + refused.status());
    must((await refused.text()).includes('<p>forbidden origin</p>'), 'cross-site delete message');
    must(fs.readFileSync(share + '/victim/content.txt', 'utf8') === 'keep me\n', 'victim kept');
    await page.goto(evilBase + '/upload');
    await page.waitForFunction(() => document.title !== '');
    must(!fs.existsSync(share + '/planted.txt'), 'cross-site upload refused');

    // A page fetched under another host name (rebinding) gets nothing of the folder.
    const rebound = await page.goto('http://rebind.test:' + port + '/');
    must(rebound.status() === 403, 'rebinding status ' + rebound.status());
    const text = await page.content();
    must(text.includes('forbidden host') && !text.includes('hello.txt'), 'rebinding page');

    // A second phone on the network without the key, then with wrong ones: every route is
    // refused, the folder stays as it is.
    const before = fs.readdirSync(share).sort().join('/');
    const other = await (await browser.newContext({ acceptDownloads: true })).newPage();
    const wrong = key.slice(0, 7) + (key[7] === 'a' ? 'b' : 'a');
    for (const suffix of ['', '?k=' + wrong, '?k=' + key.slice(0, 7), '?k=' + key + 'x']) {
      for (const path of ['/', '/b?p=victim', '/dl?p=hello.txt', '/dl?p=victim/content.txt', '/nope']) {
        const target = base + path + (suffix && (path.includes('?') ? '&' : '') + (path.includes('?') ? suffix.slice(1) : suffix));
        const res = await other.goto(target);
        must(res.status() === 403, 'without the key ' + target + ': ' + res.status());
        const body = await res.text();
        must(body.includes('扫描掌机上的二维码') && body.includes('Scan the code shown on the handheld'),
             'the 403 page of ' + target);
        must(!body.includes('hello') && !body.includes('keep me'), 'content leaked by ' + target);
      }
      // The operation routes, sent from this origin's own (403) page by its forms and script.
      const statuses = await other.evaluate(async (suffix) => {
        const q = suffix ? '&' + suffix.slice(1) : '';
        const form = (fields) => { const f = new URLSearchParams(); for (const [k, v] of fields) f.append(k, v); return f; };
        const up = new FormData();
        up.append('f', new Blob(['planted']), 'planted.txt');
        const sends = [
          ['/up?p=' + q, up],
          ['/op?op=delete&p=&name=victim' + q, form([])],
          ['/op?op=mkdir&p=' + q, form([['name', 'made']])],
          ['/op?op=rename&p=&from=hello.txt' + q, form([['to', 'gone.txt']])],
        ];
        const out = [];
        for (const [path, body] of sends) out.push((await fetch(path, { method: 'POST', body })).status);
        return out;
      }, suffix);
      must(statuses.every(s => s === 403), 'operations without the key (' + suffix + '): ' + statuses);
    }
    await other.goto(base + '/');
    await other.screenshot({ path: shot.replace(/\.png$/, '-403.png') });
    must(fs.readdirSync(share).sort().join('/') === before, 'the folder changed: ' + fs.readdirSync(share));
    must(fs.readFileSync(share + '/victim/content.txt', 'utf8') === 'keep me\n', 'victim kept from the second phone');
    must(await other.context().cookies().then(cs => cs.length) === 0, 'a cookie given without the key');
  } finally {
    await browser.close();
    evil.close();
  }
})().catch(e => { console.error(e.message || e); process.exit(1); });
JS

# The project's UI font gives the page's Chinese texts glyphs in the screenshot.
mkdir -p "$work/home/.fonts"
font="${VEK_SOURCE_DIR:-}/assets/fonts/NotoSansSC-Regular.ttf"
[ -f "$font" ] && ln -s "$font" "$work/home/.fonts/"

HOME="$work/home" NODE_PATH="$pw_dir/node_modules" timeout 180 node "$work/drive.js" "$url" "$share" \
  "$work/up" "$work/names" "$VEK_BINARY_DIR/net-browser.png"
echo "browser flow ok on port $port; screenshots $VEK_BINARY_DIR/net-browser.png, net-browser-403.png"
